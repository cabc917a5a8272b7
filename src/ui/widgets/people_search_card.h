#pragma once

#include "models/attendance.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace pewmark {

class AppState;
class CircularProgress;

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
    };

    PeopleSearchCard(AppState& state, Options options, std::function<void(const Person&)> onCheckIn,
                     QWidget* parent = nullptr);

    // Redraws from the state hub.
    void refresh();

    QLineEdit* searchField() const { return m_field; }
    QList<QWidget*> resultRows() const { return m_rows; }

private:
    void clearSearch();
    void rebuildRows();

    AppState& m_state;
    Options m_options;
    std::function<void(const Person&)> m_onCheckIn;
    QLineEdit* m_field;
    QAction* m_clear;
    QTimer m_searchDebounce;
    QString m_pendingSearch;
    CircularProgress* m_spinner;
    QScrollArea* m_results;
    QVBoxLayout* m_resultsLayout;
    QLabel* m_noMembers;
    QList<QWidget*> m_rows;
    QList<std::int64_t> m_rowIds;
};

} // namespace pewmark
