/*
 * Lays an icon, a title and a subtitle over a text field of the same size and restyles them to
 * match the last scan. The constructor builds both layers and calls setLook() once, so the pad
 * starts idle. From then on setLook() compares its arguments with the ones kept from the last
 * call, renews the height, icon and style properties if one differs, and fits the texts to the
 * present width every time. Focus and glow are compared separately.
 */
#include "widgets/scanner_landing_pad.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace pewmark {

ScannerLandingPad::ScannerLandingPad(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("landingPad"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("cardInput"));
    m_input->setPlaceholderText(QString());
    m_input->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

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
    column->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // With no offset the shadow spreads evenly around the pad as a halo. Its colour is set in
    // setLook().
    m_glow = new QGraphicsDropShadowEffect(this);
    m_glow->setBlurRadius(20);
    m_glow->setOffset(0, 0);
    setGraphicsEffect(m_glow);
    // The arguments equal the members' defaults, so it is the still empty title that makes this
    // first call apply the whole look.
    setLook(false, Look::idle, 0.2);
}

// No layout manages these two children, so they are stretched over the pad here. The texts are not
// measured again; they follow a new width at the next setLook() call.
void ScannerLandingPad::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    m_input->setGeometry(rect());
    m_content->setGeometry(rect());
}

QString ScannerLandingPad::title() const {
    return m_title->text();
}

QString ScannerLandingPad::subtitle() const {
    return m_subtitle->text();
}

// Asks whether the subtitle was hidden explicitly, so the answer does not depend on the pad itself
// being on screen, as isVisible() would.
bool ScannerLandingPad::isSubtitleShown() const {
    return !m_subtitle->isHidden();
}

void ScannerLandingPad::setLook(bool compact, Look look, qreal glowOpacity, const QString& text,
                                const QString& detail) {
    const bool focused = m_input->hasFocus();
    bool styleChanged = false;
    const QColor primary(AppTheme::kBrandIndigo);
    // A scan result takes its colours from the theme's status sets; idle builds a set from the
    // brand colours instead.
    const StatusColours colours = look == Look::success   ? AppTheme::status(StatusKind::success)
                                  : look == Look::failure ? AppTheme::status(StatusKind::error)
                                  : look == Look::alreadyRecorded
                                      ? AppTheme::status(StatusKind::info)
                                      : StatusColours{primary, QColor(AppTheme::kLightIndigo), primary};
    QString full;
    QString below;
    switch (look) {
    case Look::idle:
        full = QStringLiteral("Place card on reader");
        below = compact ? QString() : QStringLiteral("NFC Scanning Active");
        break;
    case Look::success:
        full = QStringLiteral("Scan Successful!");
        break;
    case Look::alreadyRecorded:
        full = QStringLiteral("Already checked in");
        // With a text of "Ann" and a detail of "09:30" this reads "Ann · 09:30"; without a detail
        // it is the name alone.
        below = detail.isEmpty() ? text : QStringLiteral("%1 \u00b7 %2").arg(text, detail);
        break;
    case Look::failure:
        full = text;
        below = detail;
        break;
    }
    if (compact != m_compact || look != m_look || text != m_text || detail != m_detail || m_title->text().isEmpty()) {
        m_compact = compact;
        m_look = look;
        m_text = text;
        m_detail = detail;
        setFixedHeight(compact ? 100 : 120);
        const int iconSide = compact ? 28 : 48;
        m_icon->setFixedSize(iconSide, iconSide);
        const QString icon = look == Look::success           ? QStringLiteral("check_circle")
                             : look == Look::failure         ? QStringLiteral("error")
                             : look == Look::alreadyRecorded ? QStringLiteral("how_to_reg")
                                                             : QStringLiteral("contactless");
        m_icon->setPixmap(MaterialIcons::pixmap(icon, colours.main, iconSide, 2.0));
        // The sizes and colours are the style sheet's; the title's size is kept to measure it below.
        const char* lookName = look == Look::success           ? "success"
                               : look == Look::failure         ? "failure"
                               : look == Look::alreadyRecorded ? "already"
                                                               : "idle";
        for (QWidget* part :
             {static_cast<QWidget*>(this), static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_subtitle)}) {
            part->setProperty("look", QString::fromLatin1(lookName));
            part->setProperty("compact", compact);
        }
        // Qt does not match property selectors again when a dynamic property changes, so each
        // label has to be repolished. The pad itself is done once near the end, together with a
        // possible focus change.
        AppTheme::repolish(m_title);
        AppTheme::repolish(m_subtitle);
        // A failure gets the smaller size because its reason may be long: 15 against 18 pixels
        // when compact, 18 against 22 otherwise.
        m_titleSize = look == Look::failure ? (compact ? 15 : 18) : (compact ? 18 : 22);
        styleChanged = true;
        m_subtitle->setVisible(!below.isEmpty());
    }
    // A reason is wrapped onto a second line rather than cut, so "wait 2 more seconds" is read;
    // the other titles are one line, cut with an ellipsis when the pad is narrow. The full texts
    // stay in the tooltip.
    const int room = std::max(40, width() - m_icon->width() - 48);
    m_title->setWordWrap(look == Look::failure);
    m_title->setText(look == Look::failure ? full : m_title->fontMetrics().elidedText(full, Qt::ElideRight, room));
    m_title->setMaximumWidth(room);
    // A wrapped label asks for little width of its own: give it what its text needs, up to the room.
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(m_titleSize);
    titleFont.setBold(true);
    // With a room of 304, a reason 200 pixels wide asks for 204 and stays on one line, while one
    // of 500 is held to 304 and wraps. The other looks go back to 0 so that an earlier failure
    // does not keep the title wide.
    m_title->setMinimumWidth(look == Look::failure ? std::min(room, QFontMetrics(titleFont).horizontalAdvance(full) + 4)
                                                   : 0);
    const int belowRoom = std::max(40, width() - 32);
    m_subtitle->setText(m_subtitle->fontMetrics().elidedText(below, Qt::ElideRight, belowRoom));
    setToolTip(below.isEmpty() ? full : full + QLatin1Char('\n') + below);

    // Focus can change while the look stays the same, so it has its own check and restyles the
    // frame without touching the icon or labels.
    if (focused != m_focusLook) {
        m_focusLook = focused;
        setProperty("focused", focused);
        styleChanged = true;
    }
    if (styleChanged) {
        AppTheme::repolish(this);
    }
    // The stored opacity starts at -1, which no real opacity equals, so the first call sets the
    // glow's colour.
    if (glowOpacity != m_glowOpacity) {
        m_glowOpacity = glowOpacity;
        QColor glow = primary;
        glow.setAlphaF(static_cast<float>(glowOpacity));
        m_glow->setColor(glow);
    }
}

} // namespace pewmark
