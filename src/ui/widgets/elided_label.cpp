#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

namespace pewmark {

ElidedLabel::ElidedLabel(QWidget* parent, int maxLines)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines)) {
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
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {0, fm.lineSpacing()};
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const int width = fm.horizontalAdvance(m_fullText);
    const int lines = std::min(m_maxLines, std::max(1, width / std::max(1, this->width()) + 1));
    // The text is cut to the contents rectangle: ask for the frame, margins and padding around it too,
    // and a pixel for rounding, or a text given its full width is still cut.
    const int around = this->width() - contentsRect().width();
    return {width + around + 1, fm.lineSpacing() * (m_maxLines > 1 ? lines : 1)};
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
    setMinimumHeight(fm.lineSpacing() * static_cast<int>(std::max<qsizetype>(1, lines.size())));
}

} // namespace pewmark
