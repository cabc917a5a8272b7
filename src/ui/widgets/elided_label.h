#pragma once

#include <QLabel>

namespace pewmark {

// A label that keeps to its lines and cuts what does not fit with an ellipsis, instead of growing.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, int maxLines = 1);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }

    // `text` broken into at most `maxLines` lines of `width` pixels, the last one cut with an ellipsis.
    static QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QString m_fullText;
    int m_maxLines;
};

} // namespace pewmark
