#pragma once

#include <QFrame>

class QLabel;

namespace pewmark {

// A full-width box tinted light red with a red border, an error icon and the message in dark red.
// The message wraps, and a run of characters too long for a line (an address, a code) may break
// anywhere, so the box grows to the whole text instead of cutting it off.
class ErrorBox : public QFrame {
    Q_OBJECT
public:
    explicit ErrorBox(QWidget* parent = nullptr);

    void setText(const QString& text);
    // The message as given.
    QString text() const { return m_text; }
    QLabel* label() const { return m_label; }

    // `text` with a zero-width space after every 16 characters of each run longer than that without a
    // space, so that a wrapping label can break it.
    static QString breakable(const QString& text);

private:
    QLabel* m_label;
    QString m_text;
};

} // namespace pewmark
