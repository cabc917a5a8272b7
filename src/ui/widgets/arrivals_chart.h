#pragma once

#include <QList>
#include <QTime>
#include <QWidget>

namespace pewmark {

// Arrivals per ten minutes as a row of bars, the tallest filling the height, with the first slot's
// start time under the first bar and "now" under the last. Painted, so a redraw costs no widgets.
class ArrivalsChart : public QWidget {
    Q_OBJECT
public:
    explicit ArrivalsChart(QWidget* parent = nullptr);

    // `arrivals[i]` people in the ten minutes from `firstSlot` + 10 i minutes. Repaints only on a change.
    void setArrivals(const QList<int>& arrivals, QTime firstSlot);
    const QList<int>& arrivals() const { return m_arrivals; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<int> m_arrivals;
    QTime m_firstSlot;
};

} // namespace pewmark
