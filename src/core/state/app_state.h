#pragma once

#include "models/attendance.h"
#include "models/auth.h"
#include "models/card_number_format.h"
#include "models/church.h"
#include "models/date_time.h"
#include "models/service.h"
#include "models/submission.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "portal/api_service.h"
#include "state/attendance_listing.h"
#include "state/day_check_ins.h"
#include "state/people_search_state.h"
#include "state/scan_desk.h"
#include "state/selection_state.h"
#include "store/offline_database.h"
#include "store/offline_rows.h"
#include "store/people_list.h"
#include "sync/connectivity_service.h"
#include "sync/sync_engine.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTime>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace pewmark {

class AuthHttpClient;
class AuthService;
class OfflineDatabase;
class Preferences;

struct AppStateOptions {
    // Portal address and people-search key for the state hub's own portal client.
    ApiService::Options api{};
    // Card input that is neither complete nor followed by more input is taken after this pause.
    std::chrono::milliseconds cardInputCompletion{300};
    // A card accepted once is refused for this long, so one tap read twice counts once.
    std::chrono::milliseconds cardScanCooldown{3'000};
    // How the people directory writes card numbers (the site's setting); this PC's reader may differ.
    CardNumberFormat directoryCardFormat = CardNumberFormat::hex;
    // How often a selection restore looks again while the region list is still loading.
    std::chrono::milliseconds savedSelectionPoll{100};
    // How often the listing is read again for other doors' scans while the scanner tab is shown.
    std::chrono::milliseconds doorRefreshInterval{15'000};
    // The pause after this station's record is confirmed before the listing is read again, so a
    // flush of many rows costs one read.
    std::chrono::milliseconds refreshAfterSync{1'000};
    // A people cache filled less than this long ago is not downloaded again at start; 0 always is.
    std::chrono::seconds peopleDirectoryMaxAge{std::chrono::hours(6)};
};

// Arrivals at the selected service today, at every door, for the scanner tab's headcount.
struct Headcount {
    int people = 0;           // distinct people checked in (each unnamed visitor counts once)
    int thisStation = 0;      // records this station made today in this session
    std::int64_t waiting = 0; // queue rows not yet uploaded
    QTime firstSlot{};        // start of the first ten-minute slot of `arrivals`
    QList<int> arrivals{};    // people arriving per ten minutes, from `firstSlot` to now
};

// The façade behind the main window: the operations the screens call (selecting, scanning,
// searching, listing), over four slices that hold the values and tell their changes
// (selection(), scanDesk(), peopleSearch(), listing()). Every operation writes the slices and ends
// in notify(), which publishes them and then emits changed().
//
// The operations are coroutines that may still be suspended (waiting for the store, the portal or
// the preferences) when the object is destroyed; each re-checks that the object is alive after
// every wait and then stops without touching it.
//
// One source file per slice: app_state.cpp (construction, reset, sync status), app_state_cards.cpp
// (card input and scans), app_state_selection.cpp (region, church and service), app_state_people.cpp
// (people directory, search, manual check-in and registration, service creation),
// app_state_history.cpp (the attendance listing) and app_state_doors.cpp (other doors' records,
// the headcount).
class AppState final : public QObject {
    Q_OBJECT
public:
    using Options = AppStateOptions;

    static constexpr const char* selectedRegionIdKey = "selected_region_id";
    static constexpr const char* selectedChurchIdKey = "selected_church_id";
    static constexpr const char* selectedServiceIdKey = "selected_service_id";

    // The session service, monitor, store, engine and preferences must outlive this object. The
    // engine's record-synced callback is pointed at onRecordSynced.
    AppState(AuthService& authService, ConnectivityService& connectivityService, OfflineDatabase& database,
             SyncEngine& syncEngine, Preferences& preferences, Options options = {},
             const Clock& clock = SystemClock::instance(), QNetworkAccessManager* manager = nullptr,
             QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // --- Life cycle and sync status -----------------------------------------------------------

    // Starts the loads for the signed-in user (or the restore for nobody) and returns at once.
    void initialize(const std::optional<AuthUser>& user);
    // Forgets the day's listing, releases the locks and clears every selection with its stored id.
    QCoro::Task<> resetToInitialState();
    // Refreshes the online flag, then starts a flush without waiting for it.
    QCoro::Task<> forceSyncNow();
    // Replaces the placeholder of queue row `rowId` by the portal's record, if it is shown.
    void onRecordSynced(std::int64_t rowId, const AttendanceRecord& record);
    // The portal's reason for refusing the record for good, when it is a placeholder whose queue
    // row ended "failed": the list shows it as not recorded and the count leaves it out.
    std::optional<QString> refusalOf(std::int64_t recordId) const { return m_listing.refusalOf(recordId); }
    const QHash<std::int64_t, QString>& refusedRecords() const { return m_listing.refusedRecords(); }
    // The reason in a failed row's stored message ("Failed after 3 attempts: {operation}: {reason}").
    static QString refusalReason(const QString& storedMessage);
    void dispose();
    bool isDisposed() const { return m_isDisposed; }

    bool isSyncing() const;
    std::int64_t pendingCount() const;
    int totalToSync() const;
    int syncedCount() const;
    bool isOnline() const;

    ApiService& apiService() { return *m_apiService; }
    OfflineDatabase& database() { return m_database; }
    SyncEngine& syncEngine() { return *m_syncEngine; }
    ConnectivityService& connectivityService() { return *m_connectivityService; }

    // --- Card input and scans -----------------------------------------------------------------

    // `text` is the whole input so far; it replaces what was buffered.
    void handleCardInput(const QString& text);
    static bool isCardInputComplete(const QString& text);
    static bool isCardInputValid(const QString& text);
    QCoro::Task<> processCardInput(QString cardNumber);
    // A card number the key capture read whole (its burst ended): nothing more can follow, so it is
    // processed at once; card input pending from the card field is dropped.
    void takeCardScan(const QString& cardNumber);
    // Whether the people cache knows the card, in this PC's reader format or another one.
    QCoro::Task<bool> isKnownCard(QString cardNumber);

    // The card's person: looked up as the directory writes it (converted from this PC's reader
    // format); failing that, by the number's other formats, which must match exactly one person.
    struct CardLookup {
        std::optional<CachedPeopleData> person;
        // The other format the number matched in, when it did not match in this PC's.
        std::optional<CardNumberFormat> readAs;
        // Why a number that matches several people in other formats is refused; empty otherwise.
        QString refusal;
        // The row queued for the person in the lookup's own job, when the lookup was asked to.
        std::optional<PendingAttendance> queued{};
    };
    // A row to queue in the same store job as the lookup, for the person found as the directory
    // writes the card: `rowFor` (run on the store's worker) gives its submission, or none to queue nothing.
    struct CardScanQueue {
        QString idempotencyKey;
        DateTime scanTime;
        std::int64_t serviceId = 0;
        OfflineDatabase::CardScanRowFor rowFor;
    };
    QCoro::Task<CardLookup> lookUpCard(QString cardNumber, std::optional<CardScanQueue> queue = std::nullopt);
    // This PC's reader format, a preference the reader test sets from one known card.
    static constexpr const char* readerCardFormatKey = "card_reader_number_format";
    QCoro::Task<CardNumberFormat> readerCardFormat();
    // The formats in which `cardNumber`, as this PC's reader typed it, is a known card.
    QCoro::Task<QList<CardNumberFormat>> readerFormatsOf(QString cardNumber);
    CardNumberFormat directoryCardFormat() const { return m_options.directoryCardFormat; }
    // For the selected service; requires one (std::logic_error otherwise).
    AttendanceRecord createPlaceholderRecord(const QString& checkInMethod, const QString& displayName,
                                             std::int64_t queueRowId, DateTime time,
                                             std::optional<std::int64_t> personId = std::nullopt,
                                             std::optional<QString> photoUrl = std::nullopt) const;
    // For the service the row was queued for, which the selection may have left since.
    static AttendanceRecord createPlaceholderRecord(const Service& service, const QString& checkInMethod,
                                                    const QString& displayName, std::int64_t queueRowId, DateTime time,
                                                    std::optional<std::int64_t> personId = std::nullopt,
                                                    std::optional<QString> photoUrl = std::nullopt);
    // Whether the person already has a record for the selected service on the listing's day (or on
    // `day`'s local date when given): records of other days never count.
    bool hasExistingAttendance(std::int64_t personId, std::optional<DateTime> day = std::nullopt) const;
    // The record that makes hasExistingAttendance true, earliest first.
    std::optional<AttendanceRecord> existingAttendance(std::int64_t personId,
                                                       std::optional<DateTime> day = std::nullopt) const;
    // What existingAttendance reads, copied (Qt's containers share their data until written), so
    // that another thread can answer it for any person as it stands now.
    struct SeenAttendance {
        QList<AttendanceRecord> today;
        QList<AttendanceRecord> fetched;
        QHash<std::int64_t, QString> refused;
        std::optional<DayCheckIns> dayCheckIns;
        LocalDay bounds;
        std::optional<AttendanceRecord> first(std::int64_t personId) const;
    };
    SeenAttendance seenAttendance(std::optional<DateTime> day) const;
    // A reader burst that was held back from the focused field but did not make a card number.
    void reportIncompleteCardRead();
    // The portal refused queue row `queueRowId` for good: when the outcome shown is that row's
    // recording, it becomes a refusal with `message` (told anew, with its own sound).
    void refuseRecordedOutcome(std::int64_t queueRowId, const QString& message);

    // --- Every door's scans (app_state_doors.cpp) ----------------------------------------------

    // While on, the day's listing is read again every doorRefreshInterval (and once at once).
    void setLiveListing(bool on);
    // Reads the newest page of today's listing of the selected service and folds it into the list
    // and the day's check-ins; reads the whole day when the page's count says more changed. Keeps
    // everything as it was when a read fails. One runs at a time.
    QCoro::Task<> refreshDoors();
    bool isRefreshingDoors() const { return m_isRefreshingDoors; }
    // The person's first record today for the selected service, at any door (this one's queued
    // records included), if any.
    std::optional<AttendanceRecord> checkInToday(std::int64_t personId) const;
    Headcount headcount() const;
    // The day's records at every door for the selected service today, emptied when either changed.
    DayCheckIns& dayCheckIns();

    // --- Region, church and service selection -------------------------------------------------

    QCoro::Task<> loadRegions();
    QCoro::Task<> loadChurchesByRegion(std::int64_t regionId);
    QCoro::Task<> loadServices();
    QCoro::Task<> selectRegion(Region region);
    QCoro::Task<> selectChurch(Church church);
    QCoro::Task<> selectService(Service service);
    void searchServices(const QString& query);
    void clearServiceSearch();
    QCoro::Task<> clearServiceSelection();
    QCoro::Task<> clearChurchAndServiceSelection();
    QCoro::Task<> clearAllSelections();
    // Dismiss the load error shown for regions, churches or services.
    void clearRegionError();
    void clearChurchError();
    void clearServiceError();
    QCoro::Task<> loadSavedSelections();
    QCoro::Task<> initializeFromUserType(AuthUser user);
    QCoro::Task<> autoSelectAssignedRegionFromLoginData(AuthUser user);
    QCoro::Task<> autoSelectAssignedRegionAndChurchFromLoginData(AuthUser user);

    // Background refreshes of the reference caches; they change no field and only trace failures.
    QCoro::Task<> syncRegionsCache();
    QCoro::Task<> syncChurchesCache(std::int64_t regionId);
    QCoro::Task<> syncServicesCache(std::int64_t churchId, QList<Service> services);

    // --- People directory and search, manual submissions (app_state_people.cpp) ----------------

    // Replaces the people cache with the portal's directory (online only). A directory the portal
    // cut short leaves the cache as it was and sets peopleDirectoryError; a complete one clears it.
    QCoro::Task<> syncPeopleCache();
    // syncPeopleCache unless the cache holds people filled less than peopleDirectoryMaxAge ago.
    QCoro::Task<> syncPeopleCacheIfStale();
    void clearPeopleDirectoryError();
    // Sets searchResults (and isSearching while it runs); a blank query empties them.
    QCoro::Task<> searchPeople(QString query);
    // The search itself: the portal online, the people cache offline. Changes no field. Offline
    // hits come as places in the store's directory, each built into a Person when it is read.
    QCoro::Task<PeopleList> findPeople(QString query);
    void clearSearchResults();
    static Person cachedPersonToModel(const CachedPeopleData& row);

    // `time` is the moment recorded as the scan time; none means now.
    QCoro::Task<> submitManualAttendance(Person person, std::optional<DateTime> time = std::nullopt);
    QCoro::Task<> submitNewPersonAttendance(QString chineseName, QString phone,
                                            std::optional<DateTime> time = std::nullopt);
    // The created service (also appended to the lists and selected), or none on any failure.
    QCoro::Task<std::optional<Service>> createService(QString name);
    void clearCreateServiceError();

    // --- Attendance listing (app_state_history.cpp) --------------------------------------------

    QCoro::Task<> loadFirstPage(std::optional<DateTime> date, std::optional<QString> searchQuery = std::nullopt);
    QCoro::Task<> fetchAttendancePage(std::optional<DateTime> date, std::optional<QString> search);
    QCoro::Task<> loadNextPage();
    QCoro::Task<> saveAttendanceToCache();
    QCoro::Task<> loadCachedAttendance();
    QCoro::Task<> selectDate(DateTime date);
    QCoro::Task<> searchAttendanceRecords(QString query);
    QCoro::Task<> clearAttendanceSearch();
    void clearTodayAttendance();
    void clearFetchedAttendance();
    QCoro::Task<> rehydrateTodayAttendanceFromQueue();
    // The fetched records and this device's own, merged by id, newest first (built on each call).
    QList<AttendanceRecord> allAttendance() const { return m_listing.allAttendance(); }
    // True when the record is gone (portal, queue, or a deletion queued for later).
    QCoro::Task<bool> deleteAttendance(std::int64_t recordId);
    void clearDeleteAttendanceError();
    void clearAttendanceError();

    // --- The slices and what the screens read of them --------------------------------------------
    //
    // Each slice holds its own values and tells its own changes (see the slice's header); the
    // getters below read through them, so the operations keep the names the screens know.

    SelectionState& selection() { return m_selection; }
    const SelectionState& selection() const { return m_selection; }
    ScanDesk& scanDesk() { return m_scanDesk; }
    const ScanDesk& scanDesk() const { return m_scanDesk; }
    PeopleSearchState& peopleSearch() { return m_peopleSearch; }
    const PeopleSearchState& peopleSearch() const { return m_peopleSearch; }
    AttendanceListing& listing() { return m_listing; }
    const AttendanceListing& listing() const { return m_listing; }

    const QList<Region>& regions() const { return m_selection.regions(); }
    const std::optional<Region>& selectedRegion() const { return m_selection.selectedRegion(); }
    bool isLoadingRegions() const { return m_selection.isLoadingRegions(); }
    const std::optional<QString>& regionsError() const { return m_selection.regionsError(); }
    const QList<Church>& churches() const { return m_selection.churches(); }
    const std::optional<Church>& selectedChurch() const { return m_selection.selectedChurch(); }
    bool isLoadingChurches() const { return m_selection.isLoadingChurches(); }
    const std::optional<QString>& churchesError() const { return m_selection.churchesError(); }
    const QList<Service>& filteredServices() const { return m_selection.filteredServices(); }
    const QList<Service>& services() const { return m_selection.services(); }
    const std::optional<Service>& selectedService() const { return m_selection.selectedService(); }
    bool isLoadingServices() const { return m_selection.isLoadingServices(); }
    const std::optional<QString>& servicesError() const { return m_selection.servicesError(); }
    const QString& serviceSearchQuery() const { return m_selection.serviceSearchQuery(); }
    bool isCreatingService() const { return m_selection.isCreatingService(); }
    const std::optional<QString>& createServiceError() const { return m_selection.createServiceError(); }
    bool isRegionLocked() const { return m_selection.isRegionLocked(); }
    bool isChurchLocked() const { return m_selection.isChurchLocked(); }

    bool isProcessingAttendance() const { return m_scanDesk.isProcessingAttendance(); }
    const std::optional<QString>& attendanceError() const { return m_scanDesk.attendanceError(); }
    const std::optional<QString>& lastScannedCard() const { return m_scanDesk.lastScannedCard(); }
    // The outcome of the last submission; none before the first and after a refusal was dismissed.
    const std::optional<ScanOutcome>& lastOutcome() const { return m_scanDesk.lastOutcome(); }
    const QString& cardInputBuffer() const { return m_scanDesk.cardInputBuffer(); }
    const std::optional<DateTime>& lastCardInputTime() const { return m_scanDesk.lastCardInputTime(); }
    const std::optional<DateTime>& scanTimeOverride() const { return m_scanDesk.scanTimeOverride(); }
    // The one field a screen writes directly: the Record tab's chosen time for card scans.
    void setScanTimeOverride(std::optional<DateTime> time) { m_scanDesk.setScanTimeOverride(time); }
    const QHash<QString, DateTime>& recentCardScans() const { return m_recentCardScans; }

    const QList<AttendanceRecord>& todayAttendance() const { return m_listing.todayAttendance(); }
    const QList<AttendanceRecord>& fetchedAttendance() const { return m_listing.fetchedAttendance(); }
    bool isLoadingAttendance() const { return m_listing.isLoadingAttendance(); }
    const std::optional<DateTime>& selectedDate() const { return m_listing.selectedDate(); }
    int currentPage() const { return m_listing.currentPage(); }
    int totalAttendanceCount() const { return m_listing.totalAttendanceCount(); }
    const std::optional<QString>& nextPageUrl() const { return m_listing.nextPageUrl(); }
    bool hasMorePages() const { return m_listing.hasMorePages(); }
    bool isLoadingMore() const { return m_listing.isLoadingMore(); }
    const std::optional<QString>& attendanceSearchQuery() const { return m_listing.attendanceSearchQuery(); }
    const std::optional<QString>& deleteAttendanceError() const { return m_listing.deleteAttendanceError(); }

    const PeopleList& searchResults() const { return m_peopleSearch.searchResults(); }
    bool isSearching() const { return m_peopleSearch.isSearching(); }
    // Why the offline people directory is older than the portal's, when a refresh could not
    // complete it; card numbers of people it misses are not recognised offline.
    const std::optional<QString>& peopleDirectoryError() const { return m_peopleSearch.peopleDirectoryError(); }
    const PeopleDirectoryStatus& peopleDirectoryStatus() const { return m_peopleSearch.peopleDirectoryStatus(); }

    // Tells every slice's changes (each slice's own signals), then changed(). Every operation ends
    // in it; a test that drove a slice's setters calls it as the operation would.
    void notify();

Q_SIGNALS:
    // Once per operation step, after the slices told theirs: for the window's header, which reads
    // across the slices.
    void changed();

private:
    void startFlush();
    // Reads the cache's count and fill time into the directory status.
    QCoro::Task<> loadPeopleDirectoryStatus();
    // A refresh's page: the people slice tells its directory status alone.
    void emitPeopleDirectoryStatus();
    // The one place an outcome is set (the scan desk numbers it; a refusal's reason becomes
    // attendanceError). The caller notifies.
    void setOutcome(ScanOutcome outcome) { m_scanDesk.tell(std::move(outcome), m_clock.now()); }
    void tell(ScanOutcome::Kind kind, const QString& card, const QString& name, const QString& message);
    void refuse(const QString& card, const QString& message) { tell(ScanOutcome::Kind::refused, card, {}, message); }
    // A recorded outcome for a queued row, with what the result display shows of it. `stampedAt`
    // is the moment on the record when it is not now; `church` defaults to the selected one.
    void tellRecorded(const QString& label, const QString& name, std::int64_t queueRowId,
                      std::optional<DateTime> stampedAt, std::optional<QString> photoUrl = std::nullopt,
                      QString church = {}, QString message = {});
    // Deletes queue row `rowId` unless it is being sent; one being sent is deleted once its outcome is
    // known (a confirmed one through a queued deletion of the portal's record).
    QCoro::Task<> deleteQueuedRecord(std::int64_t rowId);
    QCoro::Task<> queuePortalDeletion(std::int64_t recordId);
    void onRowReturned(std::int64_t rowId, const std::optional<QString>& refusal);
    // The start and end every submission (card, manual, new person) shares: the busy flag, the
    // label of what is being recorded, and the failure shown as `shownAs` (with %1) and traced as
    // `tracedAs` when given.
    void beginSubmission(const QString& label);
    // `label` is the card number or the name of the hand-made submission; a failure is told as refused.
    void finishSubmission(const QString& label, const std::optional<QString>& failure, const QString& shownAs,
                          const std::optional<QString>& tracedAs = std::nullopt);
    // Queues one attendance row for `service` and shows its placeholder (named by the submission's
    // display name, with the check-in method it will be recorded by) at the top of today's list
    // until the portal's record replaces it; a flush starts at once. The placeholder keeps
    // `service` even if the selection moves on while the store works. The store's failure comes
    // back as its text.
    struct Queued {
        std::optional<QString> failure; // the store's failure, as text
        std::int64_t rowId = 0;         // the queue row, when it was written
    };
    QCoro::Task<Queued> queueAttendance(Service service, DateTime scanTime, Submission submission,
                                        std::optional<std::int64_t> personId = std::nullopt,
                                        std::optional<QString> photoUrl = std::nullopt);
    // A queued row's placeholder at the top of today's list, and the flush that sends it.
    void showQueued(const Service& service, const QString& checkInMethod, const QString& displayName,
                    std::int64_t rowId, DateTime scanTime, std::optional<std::int64_t> personId,
                    std::optional<QString> photoUrl);
    void onCardInputTimerFired();
    void setUpDoorRefresh();
    QCoro::Task<QList<AttendanceRecord>> readWholeDay(AttendanceQuery query);
    // Folds the newest page into the shown listing when it shows the same service, day and no search.
    void mergeIntoListing(const AttendanceListResponse& page, const AttendanceQuery& query,
                          const QSet<std::int64_t>& confirmedBefore);
    QCoro::Task<> saveSelectionId(const char* key, std::int64_t id);
    QCoro::Task<> removeSelectionIds(QStringList keys, QString failureTrace);
    // Selects and locks the region the login assigns and loads its churches. None when the login
    // names no region (shown as `missingRegionError`), the churches fail to load (shown), or this
    // object went meanwhile.
    QCoro::Task<std::optional<Region>> lockRegionFromLogin(AuthUser user, QString missingRegionError);
    // The error text as the views show it: the first "ApiException: " taken out.
    static QString withoutApiExceptionPrefix(QString text);

    AuthService& m_authService;
    // Guarded: the main window may tear the engine down before this object.
    QPointer<ConnectivityService> m_connectivityService;
    OfflineDatabase& m_database;
    QPointer<SyncEngine> m_syncEngine;
    Preferences& m_preferences;
    Options m_options;
    const Clock& m_clock;

    // Shared with the portal client's send function, so a request still in flight when the state
    // hub goes keeps its client alive until it is answered or aborted.
    std::shared_ptr<AuthHttpClient> m_httpClient;
    std::unique_ptr<ApiService> m_apiService;

    // The four slices, children of this object (declared after the clock the listing reads).
    SelectionState m_selection;
    ScanDesk m_scanDesk;
    PeopleSearchState m_peopleSearch;
    AttendanceListing m_listing;

    // Bumped by every first-page load, so a late page of an earlier listing is dropped.
    std::uint64_t m_listingGeneration = 0;
    // Queue rows the usher deleted while they were being sent.
    QSet<std::int64_t> m_rowsToDeleteWhenSettled;
    // The refresh running, for a second request to wait on.
    QFuture<void> m_peopleRefreshDone;
    // Bumped when a refresh ends, so a status read begun before it cannot overwrite its result.
    std::uint64_t m_peopleStatusGeneration = 0;
    QTimer m_cardInputTimer;
    QHash<QString, DateTime> m_recentCardScans;
    // What each card of m_recentCardScans came to, so that a second tap of a member just recorded is
    // told as "already checked in", not as an error; cards still being looked up are not in it.
    QHash<QString, ScanOutcome> m_recentCardOutcomes;
    QSet<QString> m_cardsInProgress;
    DayCheckIns m_dayCheckIns;
    QTimer m_doorRefreshTimer;
    QTimer m_refreshAfterSyncTimer;
    bool m_isRefreshingDoors = false;
    // A refresh asked for while one ran: run once more when it ends.
    bool m_doorRefreshAgain = false;

    bool m_isDisposed = false;
};

} // namespace pewmark
