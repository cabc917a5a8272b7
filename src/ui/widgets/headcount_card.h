#pragma once

#include <QWidget>

class QLabel;

namespace pewmark {

class AppState;
class ArrivalsChart;

// "Headcount": the people checked in to the selected service today at every door, this station's
// own records, the uploads still waiting, and the arrivals per ten minutes. It reads the state
// hub's headcount on each refresh and keeps no figures of its own.
class HeadcountCard : public QWidget {
    Q_OBJECT
public:
    explicit HeadcountCard(AppState& state, QWidget* parent = nullptr);

    // Redraws from the state hub; a figure that did not change costs nothing.
    void refresh();

    QLabel* peopleLabel() const { return m_people; }
    QLabel* thisStationLabel() const { return m_thisStation; }
    QLabel* waitingLabel() const { return m_waiting; }
    ArrivalsChart* chart() const { return m_chart; }

private:
    AppState& m_state;
    QLabel* m_people;
    QLabel* m_thisStation;
    QLabel* m_waiting;
    ArrivalsChart* m_chart;
};

} // namespace pewmark
