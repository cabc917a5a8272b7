#pragma once

#include "models/attendance.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListView;

namespace pewmark {

class AppState;
class CircularProgress;
class PeopleSearchDelegate;
class PeopleSearchModel;

// "Search & Check In": a people search with a result list whose rows check a person in with one
// click. Shared by the scanner and record tabs; the tab decides what a check-in records.
class PeopleSearchCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int listMaxHeight = 160;
        int photoSize = 30;
        int buttonHeight = 26;
        std::chrono::milliseconds searchDebounce{300};
        // Mark the people already checked in to the selected service today ("In at 10:03").
        bool marksCheckedIn = false;
    };

    PeopleSearchCard(AppState& state, Options options, std::function<void(const Person&)> onCheckIn,
                     QWidget* parent = nullptr);

    // Redraws from the state hub.
    void refresh();

    QLineEdit* searchField() const { return m_field; }
    QListView* resultsView() const { return m_results; }
    PeopleSearchModel* resultsModel() const { return m_model; }
    PeopleSearchDelegate* resultsDelegate() const { return m_delegate; }

private:
    void clearSearch();
    void checkIn(int row);

    AppState& m_state;
    Options m_options;
    std::function<void(const Person&)> m_onCheckIn;
    QLineEdit* m_field;
    QAction* m_clear;
    QTimer m_searchDebounce;
    QString m_pendingSearch;
    // The query of the last search asked for: the one whose hits are on their way or shown.
    QString m_searchedQuery;
    CircularProgress* m_spinner;
    PeopleSearchModel* m_model;
    PeopleSearchDelegate* m_delegate;
    QListView* m_results;
    QLabel* m_noMembers;
};

} // namespace pewmark
