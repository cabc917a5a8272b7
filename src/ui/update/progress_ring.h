#pragma once

#include <QWidget>

namespace pewmark {

// A circular progress indicator: an arc over a faint track, filled clockwise from the top.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value); // 0 to 1

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
};

} // namespace pewmark
