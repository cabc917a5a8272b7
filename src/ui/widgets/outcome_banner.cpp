#include "widgets/outcome_banner.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/scan_outcome_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pewmark {

OutcomeBanner::OutcomeBanner(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("outcomeBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(28, 28);
    m_icon->setScaledContents(true);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("outcomeBannerTitle"));
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("outcomeBannerDetail"));
    m_detail->setWordWrap(true);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    hide();
}

QString OutcomeBanner::title() const {
    return m_title->text();
}

QString OutcomeBanner::detail() const {
    return m_detail->text();
}

void OutcomeBanner::setOutcome(const std::optional<ScanOutcome>& outcome) {
    if (!outcome) {
        m_shownSerial = 0;
        hide();
        return;
    }
    if (outcome->serial == m_shownSerial && isVisible()) {
        return;
    }
    m_shownSerial = outcome->serial;
    StatusColours colours;
    QString icon;
    QString title;
    QString detail;
    switch (outcome->kind) {
    case ScanOutcome::Kind::recorded:
        colours = AppTheme::status(StatusKind::success);
        icon = QStringLiteral("check_circle");
        title = QStringLiteral("Attendance Recorded");
        detail = outcome->name;
        break;
    case ScanOutcome::Kind::alreadyRecorded:
        colours = AppTheme::status(StatusKind::info);
        icon = QStringLiteral("how_to_reg");
        title = outcome->message;
        detail = outcome->name;
        break;
    case ScanOutcome::Kind::refused:
        colours = AppTheme::status(StatusKind::error);
        icon = QStringLiteral("error");
        title = outcome->message;
        detail = ScanOutcomeLook::subjectLine(*outcome);
        break;
    }
    m_icon->setPixmap(MaterialIcons::pixmap(icon, colours.main, 28, 2.0));
    m_title->setText(title);
    m_title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px; color: %1;").arg(colours.dark.name()));
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(colours.dark.name()));
    setStyleSheet(QStringLiteral("QFrame#outcomeBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(colours.light.name(), colours.main.name()));
    show();
}

} // namespace pewmark
