#include "widgets/scanner_landing_pad.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace pewmark {

namespace {

constexpr QRgb kGreen = 0x388E3C;

} // namespace

ScannerLandingPad::ScannerLandingPad(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("landingPad"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("cardInput"));
    m_input->setPlaceholderText(QString());
    m_input->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_input->setStyleSheet(QStringLiteral("QLineEdit#cardInput, QLineEdit#cardInput:focus { border: none; "
                                          "background: transparent; color: #212121; padding: 4px 10px; }"));

    // The content lies over the field and lets the pointer through, so a click anywhere on the pad
    // lands in the field.
    m_content = new QWidget(this);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 4, 12, 4);
    column->setSpacing(2);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    m_icon = new QLabel(m_content);
    m_icon->setScaledContents(true);
    row->addWidget(m_icon);
    m_title = new QLabel(m_content);
    m_title->setObjectName(QStringLiteral("landingPadTitle"));
    row->addWidget(m_title, 0);
    row->addStretch(1);
    column->addLayout(row);
    m_subtitle = new QLabel(QStringLiteral("NFC Scanning Active"), m_content);
    m_subtitle->setObjectName(QStringLiteral("landingPadSubtitle"));
    m_subtitle->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
    column->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    column->addStretch(1);

    m_glow = new QGraphicsDropShadowEffect(this);
    m_glow->setBlurRadius(20);
    m_glow->setOffset(0, 0);
    setGraphicsEffect(m_glow);
    setLook(false, false, 0.2);
}

void ScannerLandingPad::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    m_input->setGeometry(rect());
    m_content->setGeometry(rect());
}

QString ScannerLandingPad::title() const {
    return m_title->text();
}

bool ScannerLandingPad::isSubtitleShown() const {
    return !m_subtitle->isHidden();
}

void ScannerLandingPad::setLook(bool compact, bool success, qreal glowOpacity) {
    const bool focused = m_input->hasFocus();
    const QColor primary(AppTheme::kBrandIndigo);
    if (compact != m_compact || success != m_success || m_title->text().isEmpty()) {
        m_compact = compact;
        m_success = success;
        setFixedHeight(compact ? 100 : 120);
        const int iconSide = compact ? 28 : 48;
        m_icon->setFixedSize(iconSide, iconSide);
        m_icon->setPixmap(
            MaterialIcons::pixmap(success ? QStringLiteral("check_circle") : QStringLiteral("contactless"),
                                  success ? QColor(kGreen) : primary, iconSide, 2.0));
        m_title->setText(success ? QStringLiteral("Scan Successful!") : QStringLiteral("Place card on reader"));
        m_title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                                   .arg(compact ? 18 : 22)
                                   .arg(success ? QStringLiteral("#388E3C") : QStringLiteral("#1A237E")));
        m_title->setMinimumWidth(0);
        m_subtitle->setVisible(!success && !compact);
    }
    // Cut the title with an ellipsis when the pad is narrow.
    const int room = std::max(40, width() - m_icon->width() - 48);
    const QString full = success ? QStringLiteral("Scan Successful!") : QStringLiteral("Place card on reader");
    m_title->setText(m_title->fontMetrics().elidedText(full, Qt::ElideRight, room));
    m_title->setMaximumWidth(room);

    m_focusLook = focused;
    const QString style =
        QStringLiteral("QFrame#landingPad { border: %1px solid %2; border-radius: 16px; "
                       "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %3, stop:1 white); }")
            .arg(focused ? 3 : 2)
            .arg(focused ? QStringLiteral("#1A237E") : QStringLiteral("#E0E0E0"))
            .arg(success ? QStringLiteral("#C8E6C9") : QStringLiteral("#C5CAE9"));
    if (style != m_appliedStyle) {
        m_appliedStyle = style;
        setStyleSheet(style);
    }
    if (glowOpacity != m_glowOpacity) {
        m_glowOpacity = glowOpacity;
        QColor glow = primary;
        glow.setAlphaF(static_cast<float>(glowOpacity));
        m_glow->setColor(glow);
    }
}

} // namespace pewmark
