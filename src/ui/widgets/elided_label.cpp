#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

#include <cmath>

namespace pewmark {

namespace {

// The height a line of the text takes as drawn: a character that another font supplies (Chinese
// beside Latin letters) can make it taller than the label font's own line spacing, and a box of that
// spacing then lets it spill onto the line below.
int drawnLineHeight(const QString& text, const QFont& font) {
    const int spacing = QFontMetrics(font).lineSpacing();
    if (text.isEmpty()) {
        return spacing;
    }
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return std::max(spacing, line.isValid() ? static_cast<int>(std::ceil(line.height())) : 0);
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent, int maxLines)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines)) {
    // An ignored horizontal hint lets a layout make the label narrower than its text, which is
    // what makes cutting possible. Plain text keeps a name containing markup characters from being
    // read as rich text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == m_fullText && !this->text().isEmpty()) {
        return;
    }
    m_fullText = text;
    setToolTip(QString());
    relayout();
    // sizeHint depends on the full text, so the layout has to ask for it again.
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, drawnLineHeight(m_fullText, font())};
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const int width = fm.horizontalAdvance(m_fullText);
    const int lines = std::min(m_maxLines, std::max(1, width / std::max(1, this->width()) + 1));
    // The text is cut to the contents rectangle: ask for the frame, margins and padding around it too,
    // and a pixel for rounding, or a text given its full width is still cut.
    const int around = this->width() - contentsRect().width();
    return {width + around + 1, drawnLineHeight(m_fullText, font()) * (m_maxLines > 1 ? lines : 1)};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        relayout();
    }
}

QStringList ElidedLabel::elidedLines(const QString& text, const QFont& font, int width, int maxLines) {
    const QFontMetrics fm(font);
    // Break into lines as a wrapped label would, and cut the last one allowed.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes all the remaining text, not just what fits, so
            // elidedText can see that something is left over and add the ellipsis. A remainder
            // that fits comes back whole.
            lines << fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void ElidedLabel::relayout() {
    const QFontMetrics fm(font());
    const int width = std::max(1, contentsRect().width());
    if (m_maxLines == 1) {
        const QString shown = fm.elidedText(m_fullText, Qt::ElideRight, width);
        QLabel::setText(shown);
        // Cut only when the room runs out, and then the whole text is a hover away.
        setToolTip(shown == m_fullText ? QString() : m_fullText);
        return;
    }
    const QStringList lines = elidedLines(m_fullText, font(), width, m_maxLines);
    QLabel::setText(lines.join(QLatin1Char('\n')));
    const bool cut = !lines.isEmpty() && lines.last().endsWith(QChar(0x2026));
    setToolTip(cut ? m_fullText : QString());
    int height = 0;
    for (const QString& line : lines) {
        height += drawnLineHeight(line, font());
    }
    setMinimumHeight(std::max(height, fm.lineSpacing()));
}

} // namespace pewmark
