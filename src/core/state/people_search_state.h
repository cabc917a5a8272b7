#pragma once

#include "models/date_time.h"
#include "store/people_list.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace pewmark {

// Where the offline people directory stands, for the screens that show it.
struct PeopleDirectoryStatus {
    bool isUpdating = false;             // a refresh is running
    std::int64_t received = 0;           // people received so far in this refresh
    std::int64_t total = 0;              // the portal's count for this refresh (0 until known)
    std::int64_t cachedCount = 0;        // people in the offline cache now
    std::optional<DateTime> updatedAt{}; // when the cache was last filled, none if never
};

// The people slice of the state hub: the search's hits and progress, and where the offline people
// directory stands. The hub's searchPeople and syncPeopleCache write it and end in publish(); a
// refresh's pages are told by directoryStatusChanged alone.
class PeopleSearchState final : public QObject {
    Q_OBJECT
public:
    explicit PeopleSearchState(QObject* parent = nullptr)
        : QObject(parent) {}

    const PeopleList& searchResults() const { return m_searchResults; }
    bool isSearching() const { return m_isSearching; }
    const std::optional<QString>& peopleDirectoryError() const { return m_peopleDirectoryError; }

    void setSearchResults(PeopleList value) {
        m_searchResults = std::move(value);
        touch();
    }
    void setIsSearching(bool value) {
        m_isSearching = value;
        touch();
    }
    void setPeopleDirectoryError(std::optional<QString> value) {
        m_peopleDirectoryError = std::move(value);
        touch();
    }

    // Changes during a refresh are told by directoryStatusChanged alone (a page at a time, a few
    // times a second at most); its start and end are told by changed() as well.
    const PeopleDirectoryStatus& peopleDirectoryStatus() const { return m_peopleDirectoryStatus; }
    void setPeopleDirectoryStatus(PeopleDirectoryStatus status) {
        m_peopleDirectoryStatus = status;
        touch();
    }
    // Emits directoryStatusChanged now, without changed(): a refresh's page.
    void tellDirectoryStatus() { Q_EMIT directoryStatusChanged(); }

    void publish() {
        if (std::exchange(m_dirty, false)) {
            Q_EMIT changed();
        }
    }

Q_SIGNALS:
    void changed();
    void directoryStatusChanged();

private:
    void touch() { m_dirty = true; }

    PeopleList m_searchResults;
    bool m_isSearching = false;
    std::optional<QString> m_peopleDirectoryError;

    PeopleDirectoryStatus m_peopleDirectoryStatus;
    bool m_dirty = false;
};

} // namespace pewmark
