#pragma once

#include "await_task.h"

#include "platform/clock.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "portal/api_service.h"
#include "portal/auth_service.h"
#include "state/app_state.h"
#include "state/session.h"
#include "store/offline_database.h"
#include "sync/connectivity_service.h"
#include "sync/sync_engine.h"

#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace pewmark {

// Reaches the fields that only later operations write (the portal's listing, the selection), so a
// test can put the state hub where a scan or a selection step starts.
struct AppStateTestAccess {
    // Tells an outcome the way every source in the hub does, then notifies.
    static void tellOutcome(AppState& state, ScanOutcome outcome) {
        state.setOutcome(std::move(outcome));
        state.notify();
    }
    static void setSelection(AppState& state, std::optional<Church> church, std::optional<Service> service) {
        state.m_selectedChurch = std::move(church);
        state.m_selectedService = std::move(service);
    }
    static void setFetchedAttendance(AppState& state, QList<AttendanceRecord> records) {
        state.m_fetchedAttendance = std::move(records);
    }
    static void setTodayAttendance(AppState& state, QList<AttendanceRecord> records) {
        state.m_todayAttendance = std::move(records);
    }
    static void setAttendanceSearchQuery(AppState& state, std::optional<QString> query) {
        state.m_attendanceSearchQuery = std::move(query);
    }
    // The paging fields of a listing, as a fetched page leaves them.
    static void setListing(AppState& state, std::optional<DateTime> date, int page, int total, bool hasMore,
                           std::optional<QString> search) {
        state.m_selectedDate = date;
        state.m_currentPage = page;
        state.m_portalAttendanceCount = total;
        state.m_hasMorePages = hasMore;
        state.m_attendanceSearchQuery = std::move(search);
    }
    // The fields the screens read, for putting a screen in a given state.
    static void setLastScan(AppState& state, std::optional<QString> card, std::optional<QString> error) {
        state.m_lastScannedCard = std::move(card);
        state.m_attendanceError = std::move(error);
    }
    static void setProcessing(AppState& state, bool processing) { state.m_isProcessingAttendance = processing; }
    static void setListingFlags(AppState& state, bool isLoading, bool hasMorePages, bool isLoadingMore, int total) {
        state.m_isLoadingAttendance = isLoading;
        state.m_hasMorePages = hasMorePages;
        state.m_isLoadingMore = isLoadingMore;
        state.m_portalAttendanceCount = total;
    }
    static void setDeleteError(AppState& state, std::optional<QString> error) {
        state.m_deleteAttendanceError = std::move(error);
    }
    static void setSearchResults(AppState& state, QList<Person> people, bool isSearching = false) {
        state.m_searchResults = std::move(people);
        state.m_isSearching = isSearching;
    }
    static void notify(AppState& state) { state.notify(); }
    // As a refresh tells a page: the status and its own signal, without changed().
    static void setPeopleDirectory(AppState& state, PeopleDirectoryStatus status,
                                   std::optional<QString> error = std::nullopt) {
        state.m_peopleDirectoryStatus = status;
        state.m_peopleDirectoryError = std::move(error);
        Q_EMIT state.peopleDirectoryStatusChanged();
    }
    static void setNextPageUrl(AppState& state, std::optional<QString> url) { state.m_nextPageUrl = std::move(url); }
    // The day's records at every door, as a refresh of the selected service today leaves them.
    static void setDayCheckIns(AppState& state, QList<AttendanceRecord> records) {
        state.dayCheckIns().replace(std::move(records));
    }
};

namespace test {

// A state hub over a real store in a scratch dir, a session service with an in-memory secure store,
// a connectivity monitor and a sync engine, all pointed at `portalUrl`. With the default address
// nothing listens, so the hub is offline until a probe says otherwise.
class AppStateHarness {
public:
    explicit AppStateHarness(QUrl portalUrl = QUrl(QStringLiteral("http://127.0.0.1:9")),
                             const QString& dataDir = QString(), AppState::Options options = {})
        : m_portalUrl(std::move(portalUrl))
        , m_database(std::make_unique<OfflineDatabase>(
              (dataDir.isEmpty() ? m_dir.path() : dataDir) + QStringLiteral("/attendance_offline.sqlite"), clock))
        , m_auth(std::make_unique<AuthService>(std::make_shared<InMemorySecureStore>(), m_portalUrl))
        , m_connectivity(std::make_unique<ConnectivityService>(m_portalUrl, nullptr, quietConnectivity())) {
        Session::Options sessionOptions;
        sessionOptions.state = std::move(options);
        sessionOptions.state.api.baseUrl = m_portalUrl;
        m_session = std::make_unique<Session>(*m_auth, *m_connectivity, *m_database, preferences,
                                              std::move(sessionOptions), clock);
    }

    ~AppStateHarness() {
        m_session.reset();
        m_connectivity->dispose();
        m_auth->dispose();
    }

    static ConnectivityService::Options quietConnectivity() {
        ConnectivityService::Options options;
        options.watchPlatformNotifications = false;
        return options;
    }

    AppState& state() { return m_session->state(); }
    OfflineDatabase& database() { return *m_database; }
    AuthService& auth() { return *m_auth; }
    ConnectivityService& connectivity() { return *m_connectivity; }
    SyncEngine& engine() { return m_session->syncEngine(); }
    // Ends the session early, as a logout in the middle of its work would.
    void destroyState() { m_session.reset(); }

    ManualClock clock{DateTime::local(2025, 3, 9, 10, 0)};
    InMemoryPreferences preferences;

private:
    QTemporaryDir m_dir;
    QUrl m_portalUrl;
    std::unique_ptr<OfflineDatabase> m_database;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<ConnectivityService> m_connectivity;
    std::unique_ptr<Session> m_session;
};

} // namespace test
} // namespace pewmark
