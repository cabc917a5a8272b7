/*
 * Connects the state hub to the portal client, the sync engine and the four slices, and takes
 * those connections down again. The engine reports the fate of a queued row through two callbacks,
 * and the row id links that row to its placeholder in the listing, to the outcome on the scan desk
 * and to a deletion the usher asked for meanwhile. Handlers write the slices first and then call
 * notify(), which does nothing once dispose() has run.
 */
#include "state/app_state.h"

#include "models/attendance_time.h"

#include "models/api_exception.h"
#include "models/auth_exception.h"
#include "platform/trace.h"
#include "portal/auth_http_client.h"
#include "portal/auth_service.h"
#include "store/offline_database.h"
#include "sync/connectivity_service.h"
#include "sync/sync_engine.h"

#include <QRegularExpression>

#include <utility>

namespace pewmark {

// The client's callback copies m_connectivityService, so that member must stay declared before
// m_httpClient. The copy is a QPointer, which makes the callback do nothing once the monitor is
// destroyed.
AppState::AppState(AuthService& authService, ConnectivityService& connectivityService, OfflineDatabase& database,
                   SyncEngine& syncEngine, Preferences& preferences, Options options, const Clock& clock,
                   QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent)
    , m_authService(authService)
    , m_connectivityService(&connectivityService)
    , m_database(database)
    , m_syncEngine(&syncEngine)
    , m_preferences(preferences)
    , m_options(std::move(options))
    , m_clock(clock)
    , m_httpClient(std::make_shared<AuthHttpClient>(authService, manager,
                                                    [connectivity = m_connectivityService] {
                                                        // A listing, search or submission that cannot connect puts the
                                                        // app offline at once.
                                                        if (connectivity) {
                                                            connectivity->reportUnreachable();
                                                        }
                                                    }))
    , m_listing(clock) {
    std::shared_ptr<AuthHttpClient> client = m_httpClient;
    // Guarded so that a request built after the session service is gone gets no token instead of
    // reading a dead object.
    QPointer<AuthService> auth(&authService);
    m_apiService = std::make_unique<ApiService>(
        [client](HttpRequest request) { return client->send(std::move(request)); },
        [auth]() -> std::optional<QString> { return auth ? auth->getValidAccessToken() : std::nullopt; },
        m_options.api);

    m_cardInputTimer.setSingleShot(true);
    m_cardInputTimer.setInterval(m_options.cardInputCompletion);
    connect(&m_cardInputTimer, &QTimer::timeout, this, &AppState::onCardInputTimerFired);
    setUpDoorRefresh();

    // The engine is a separate object that stores these callbacks, so they hold a guarded pointer
    // and not a bare this.
    QPointer<AppState> self(this);
    m_syncEngine->setOnRecordSynced([self](std::int64_t rowId, const AttendanceRecord& record) {
        if (self) {
            self->onRecordSynced(rowId, record);
        }
    });
    m_syncEngine->setOnRowReturned([self](std::int64_t rowId, const std::optional<QString>& refusal) {
        if (self) {
            self->onRowReturned(rowId, refusal);
        }
    });
}

AppState::~AppState() {
    dispose();
}

void AppState::notify() {
    if (m_isDisposed) {
        return;
    }
    m_selection.publish();
    m_scanDesk.publish();
    m_peopleSearch.publish();
    m_listing.publish();
    Q_EMIT changed();
}

// The tasks are deliberately not awaited: a QCoro task runs at once up to its first suspension and
// carries on after its handle is dropped. The user is passed on by value, so the caller's
// reference need not outlive this call.
void AppState::initialize(const std::optional<AuthUser>& user) {
    auto directoryStatus = loadPeopleDirectoryStatus();
    if (!user) {
        // The region load goes first so that its loading flag is already up when the restore
        // looks at it; otherwise a restore whose preference reads finish at once would find no
        // regions, no load under way, and give up.
        auto load = loadRegions();
        auto restore = loadSavedSelections();
        return;
    }
    auto start = initializeFromUserType(*user);
    if (isOnline()) {
        auto people = syncPeopleCacheIfStale();
    }
}

QCoro::Task<> AppState::resetToInitialState() {
    // Lives in the coroutine's frame and not in the object, so it can still be tested after the
    // object is destroyed during the wait.
    QPointer<AppState> self(this);
    m_listing.setFetchedAttendance({});
    m_listing.setSelectedDate(std::nullopt);
    m_selection.setIsRegionLocked(false);
    m_selection.setIsChurchLocked(false);
    co_await clearAllSelections();
    if (!self) {
        co_return;
    }
    notify();
}

QCoro::Task<> AppState::forceSyncNow() {
    QPointer<AppState> self(this);
    if (!m_connectivityService) {
        co_return;
    }
    // The result is not used: the flush is requested even when the probe finds the portal
    // unreachable. The wait only makes sure the online flag is fresh first.
    co_await m_connectivityService->checkConnectivity();
    if (!self) {
        co_return;
    }
    startFlush();
}

void AppState::startFlush() {
    // The engine runs one flush at a time and drops a request made while one runs; nobody waits.
    if (m_syncEngine) {
        auto flush = m_syncEngine->flushQueue();
    }
}

void AppState::onRecordSynced(std::int64_t rowId, const AttendanceRecord& record) {
    // remove() both tests and clears the mark, so the deletion is queued once per row.
    if (m_rowsToDeleteWhenSettled.remove(rowId)) {
        // Deleted by the usher while it was being sent: the portal's new record goes too.
        auto deletion = queuePortalDeletion(record.id());
        return;
    }
    if (m_listing.confirm(rowId, record)) {
        dayCheckIns().add(record);
        // Starting a running timer restarts it, so each confirmation postpones the read. With a
        // 1000 ms interval, confirmations at 0, 400 and 900 ms lead to one read at 1900 ms.
        m_refreshAfterSyncTimer.start();
        notify();
    }
}

void AppState::onRowReturned(std::int64_t rowId, const std::optional<QString>& refusal) {
    // Unlike in onRecordSynced, the portal accepted nothing here, so the queue row is what has to
    // be deleted.
    if (m_rowsToDeleteWhenSettled.remove(rowId)) {
        auto deletion = deleteQueuedRecord(rowId);
    }
    if (!refusal) {
        // Waiting again (a retry asked for from the failed submissions): no longer refused.
        if (m_listing.setRefusal(rowId, std::nullopt)) {
            notify();
        }
        return;
    }
    m_listing.setRefusal(rowId, refusal);
    // Still what the result display tells of the last scan: it turns into what it really was.
    refuseRecordedOutcome(rowId, *refusal);
    // Still needed although refuseRecordedOutcome() notifies: that method returns early when the
    // display shows another outcome, and the listing's new refusal must be published then too.
    notify();
}

QString AppState::refusalReason(const QString& storedMessage) {
    return AttendanceListing::refusalReason(storedMessage);
}

void AppState::tell(ScanOutcome::Kind kind, const QString& card, const QString& name, const QString& message) {
    ScanOutcome outcome;
    outcome.kind = kind;
    outcome.card = card;
    outcome.name = name;
    outcome.message = message;
    setOutcome(std::move(outcome));
}

void AppState::tellRecorded(const QString& label, const QString& name, std::int64_t queueRowId,
                            std::optional<DateTime> stampedAt, std::optional<QString> photoUrl, QString church,
                            QString message) {
    ScanOutcome outcome;
    outcome.kind = ScanOutcome::Kind::recorded;
    outcome.card = label;
    outcome.name = name;
    outcome.message = std::move(message);
    outcome.photoUrl = std::move(photoUrl);
    // A caller's church wins; an empty one falls back to the selected church, and stays empty when
    // none is selected.
    outcome.church = church.isEmpty() && m_selection.selectedChurch() ? m_selection.selectedChurch()->congregationName()
                                                                      : std::move(church);
    // Kept so that a later refusal of this row can find the outcome it has to replace.
    outcome.queueRowId = queueRowId;
    // The online flag at the moment of telling; a later change of connection does not alter this
    // outcome.
    outcome.savedOffline = !isOnline();
    outcome.stampedAt = stampedAt;
    setOutcome(std::move(outcome));
}

void AppState::refuseRecordedOutcome(std::int64_t queueRowId, const QString& message) {
    // Rewrites the display only while it still shows this very row as recorded. If row 12 is shown
    // and row 11 is refused, nothing changes here. Ids of zero or less stand for no queue row and
    // never match.
    if (!m_scanDesk.lastOutcome() || m_scanDesk.lastOutcome()->kind != ScanOutcome::Kind::recorded || queueRowId <= 0 ||
        m_scanDesk.lastOutcome()->queueRowId != queueRowId) {
        return;
    }
    // Built anew so that the photo, church and time stamp of the recording are not carried into
    // the refusal.
    ScanOutcome refusal;
    refusal.kind = ScanOutcome::Kind::refused;
    refusal.card = m_scanDesk.lastOutcome()->card;
    refusal.name = m_scanDesk.lastOutcome()->name;
    refusal.message = message;
    refusal.queueRowId = queueRowId;
    setOutcome(std::move(refusal));
    notify();
}

// Runs once, so an explicit call followed by the destructor is harmless. The timers and engine
// callbacks go first, so neither can start new work while the rest is taken down.
void AppState::dispose() {
    if (m_isDisposed) {
        return;
    }
    m_cardInputTimer.stop();
    m_doorRefreshTimer.stop();
    m_refreshAfterSyncTimer.stop();
    if (m_syncEngine) {
        m_syncEngine->setOnRecordSynced({});
        m_syncEngine->setOnRowReturned({});
    }
    if (m_httpClient) {
        m_httpClient->close();
    }
    m_isDisposed = true;
    // Cuts only changed(), leaving listeners of this object's destroyed() connected. The slices
    // lose all their connections, because their setters and publish() can be reached without going
    // through notify().
    disconnect(this, &AppState::changed, nullptr, nullptr);
    for (QObject* slice : std::initializer_list<QObject*>{&m_selection, &m_scanDesk, &m_peopleSearch, &m_listing}) {
        disconnect(slice, nullptr, nullptr, nullptr);
    }
}

// The engine may be torn down first; this and the three counters below then report an idle, empty
// queue.
bool AppState::isSyncing() const {
    return m_syncEngine && m_syncEngine->isSyncing();
}

std::int64_t AppState::pendingCount() const {
    return m_syncEngine ? m_syncEngine->pendingCount() : 0;
}

int AppState::totalToSync() const {
    return m_syncEngine ? m_syncEngine->totalToSync() : 0;
}

int AppState::syncedCount() const {
    return m_syncEngine ? m_syncEngine->syncedCount() : 0;
}

// A missing monitor counts as offline, so initialize() skips the people download and
// tellRecorded() marks the record as saved offline.
bool AppState::isOnline() const {
    return m_connectivityService && m_connectivityService->isOnline();
}

} // namespace pewmark
