#pragma once

#include <QFrame>

class QLabel;

namespace pewmark {

// A full-width box tinted light red with a red border, an error icon and the message in dark red.
class ErrorBox : public QFrame {
    Q_OBJECT
public:
    explicit ErrorBox(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};

} // namespace pewmark
