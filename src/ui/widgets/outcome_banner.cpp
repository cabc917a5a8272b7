/*
 * Shows the latest scan outcome as an icon, a title and a detail line, all coloured by one status
 * kind. setOutcome does the work: it maps the outcome to its kind and texts, restyles the existing
 * labels and shows the frame, or hides it when there is no outcome. The serial of the outcome on
 * display is remembered, so repeated calls with the same one cost nothing.
 */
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
    // The pixmap set later is made for a fixed ratio of 2.0, not the screen's own, so the label
    // scales it to its 28 pixel square.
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
        // Forgets the serial along with the outcome, so the next one is compared with a fresh
        // start.
        m_shownSerial = 0;
        hide();
        return;
    }
    // Visibility is part of the test because a remembered serial doesn't prove the banner is on
    // screen: while it or a parent is hidden, the same outcome is applied again.
    if (outcome->serial == m_shownSerial && isVisible()) {
        return;
    }
    m_shownSerial = outcome->serial;
    StatusKind kind = StatusKind::success;
    QString icon;
    QString title;
    QString detail;
    // A recorded outcome has a fixed title, while the other two take theirs from the outcome's
    // message. The detail is the person's name except for a refusal, where
    // ScanOutcomeLook::subjectLine composes it.
    switch (outcome->kind) {
    case ScanOutcome::Kind::recorded:
        kind = StatusKind::success;
        icon = QStringLiteral("check_circle");
        title = QStringLiteral("Attendance Recorded");
        detail = outcome->name;
        break;
    case ScanOutcome::Kind::alreadyRecorded:
        kind = StatusKind::info;
        icon = QStringLiteral("how_to_reg");
        title = outcome->message;
        detail = outcome->name;
        break;
    case ScanOutcome::Kind::refused:
        kind = StatusKind::error;
        icon = QStringLiteral("error");
        title = outcome->message;
        detail = ScanOutcomeLook::subjectLine(*outcome);
        break;
    }
    // Pairs the background tint with the text tone for the kind, so the two can't be chosen apart.
    // The struct has no name, so decltype(look) names its type inside its own initialiser.
    const struct {
        Tint tint;
        TextTone tone;
    } look = kind == StatusKind::success ? decltype(look){Tint::success, TextTone::successDark}
             : kind == StatusKind::info  ? decltype(look){Tint::info, TextTone::infoDark}
                                         : decltype(look){Tint::error, TextTone::errorDark};
    m_icon->setPixmap(MaterialIcons::pixmap(icon, AppTheme::status(kind).main, 28, 2.0));
    m_title->setText(title);
    AppTheme::setFontWeight(m_title, 700);
    AppTheme::setTextTone(m_title, look.tone);
    m_detail->setText(detail);
    // An empty detail hides its label, so the title doesn't sit above a blank line.
    m_detail->setVisible(!detail.isEmpty());
    AppTheme::setTextTone(m_detail, look.tone);
    AppTheme::setTint(this, look.tint);
    show();
}

} // namespace pewmark
