/*
 * Builds a tinted frame with a fixed icon beside a wrapping, selectable message. setText keeps the
 * message as given for text() and hands the label a copy from breakable(), which has invisible
 * break points added.
 */
#include "theme/error_box.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace pewmark {

ErrorBox::ErrorBox(QWidget* parent)
    : QFrame(parent)
    , m_label(new QLabel(this)) {
    const StatusColours red = AppTheme::status(StatusKind::error);
    setAttribute(Qt::WA_StyledBackground, true);
    // Qt style sheets write the namespace separator `::` as `--` in a type selector.
    setStyleSheet(QStringLiteral("pewmark--ErrorBox { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                 "QLabel { color: %3; font-size: 14px; background: transparent; border: none; }")
                      .arg(red.light.name(), red.main.name(), red.dark.name()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("error"), red.main, 20, devicePixelRatioF()));
    icon->setFixedSize(20, 20);
    // Top alignment keeps the icon by the first line when the message wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_label, 1);
}

void ErrorBox::setText(const QString& text) {
    m_text = text;
    m_label->setText(breakable(text));
    updateGeometry();
}

// Counts UTF-16 units since the last space or break: an unbroken 40-character run gets breaks
// after characters 16 and 32.
QString ErrorBox::breakable(const QString& text) {
    constexpr int kRun = 16;
    QString out;
    out.reserve(text.size() + text.size() / kRun);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        // Not inside a surrogate pair, which must stay whole.
        if (run >= kRun && !c.isHighSurrogate()) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

} // namespace pewmark
