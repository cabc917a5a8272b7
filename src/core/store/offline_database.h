#pragma once

#include "models/date_time.h"
#include "models/submission.h"
#include "platform/clock.h"
#include "platform/subscription.h"
#include "store/offline_companions.h"
#include "store/offline_rows.h"
#include "store/people_directory.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pewmark {

class SerialWorker;
class SqliteConnection;

// A store failure that is not SQLite's own: a file written by a newer program, a read-only file,
// a closed store, a lookup that found nothing. SQLite's failures arrive as SqliteError.
class OfflineStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct QueueStatusCount {
    QString status;
    std::int64_t count = 0;

    friend bool operator==(const QueueStatusCount&, const QueueStatusCount&) = default;
};

// The offline store: the submission queue and the reference and people caches, in one SQLite file.
//
// One connection lives on one background thread, which runs the statements one at a time in the
// order the operations were called. Every operation is a task to co_await on the calling thread;
// SQLite's failures come back from it as SqliteError carrying SQLite's message, led for a full
// disk, a damaged file or a file held by another program by a sentence saying what became of the
// data. The file is opened and brought to the current schema by the first operation; if that fails
// for good (not a database, damaged, written by a newer version, not writable) the first and every
// later operation fail with that error and the file is left as it was. An open that fails on a
// full disk or a file held by another program is tried again by the next operation.
//
// Durability: the file runs in WAL mode with synchronous=FULL, so a queue row whose insert has
// returned is on disk even if the process is killed the next moment.
class OfflineDatabase {
public:
    static constexpr int schemaVersion = 5;

    // "attendance_offline.sqlite" in the user's documents directory.
    static QString defaultPath();

    explicit OfflineDatabase(QString path, const Clock& clock = SystemClock::instance());
    // Finishes the operations already issued, then closes the file.
    ~OfflineDatabase();
    OfflineDatabase(const OfflineDatabase&) = delete;
    OfflineDatabase& operator=(const OfflineDatabase&) = delete;

    // Finishes the operations already issued and closes the file; operations called afterwards fail.
    void close();
    const QString& path() const { return m_path; }

    QCoro::Task<bool> columnExists(QString table, QString column);

    // --- Submission queue -------------------------------------------------------------------

    // Stores a new "pending" row of the submission (its columns as toRow writes them) and returns it
    // as stored. A repeated idempotency key fails with SQLite's UNIQUE constraint error and writes
    // nothing.
    QCoro::Task<PendingAttendance> insertPending(QString idempotencyKey, DateTime scanTime, std::int64_t serviceId,
                                                 Submission submission);
    QCoro::Task<> markSyncing(std::int64_t id);
    QCoro::Task<> markSynced(std::int64_t id, std::int64_t serverRecordId, QString serverResponseJson);
    QCoro::Task<> markFailed(std::int64_t id, QString errorMessage);
    QCoro::Task<> resetToPending(std::int64_t id);
    // Back to "pending" with one more counted attempt; fails with OfflineStoreError if the row is gone.
    QCoro::Task<> resetToRetry(std::int64_t id);
    QCoro::Task<> resetStuckSyncingRecords();
    // Removes "synced" rows whose synced_at is more than seven days old.
    QCoro::Task<> deleteOldSynced();
    // Every "pending" row, oldest created_at first.
    QCoro::Task<std::vector<PendingAttendance>> getPendingRecords();
    QCoro::Task<std::int64_t> getPendingCount();
    // Unsynced non-delete rows of the service whose scan_time lies in the 24 hours from local
    // midnight at the start of `day`'s date; latest first.
    QCoro::Task<std::vector<PendingAttendance>> getUnsyncedRecordsForService(std::int64_t serviceId, DateTime day);
    QCoro::Task<> deleteRecord(std::int64_t id);
    // What deleteUnsentRecord found. A row being sent (or already confirmed) is left alone: its
    // submission may reach or has reached the portal, so deleting the row would lose the only link
    // to the portal's record.
    struct UnsentDeletion {
        enum class Outcome { deleted, sending, confirmed };
        Outcome outcome = Outcome::deleted;
        // The portal's record, for a confirmed row.
        std::optional<std::int64_t> serverRecordId;
    };
    // Deletes the row if it is "pending" or "failed" (or gone already), in one job.
    QCoro::Task<UnsentDeletion> deleteUnsentRecord(std::int64_t id);
    // Every "failed" row, of any date and service, latest scan first.
    QCoro::Task<std::vector<PendingAttendance>> getFailedRecords();
    // Back to "pending" with its error cleared and its attempts counted afresh, for a row support
    // chose to send again. Fails with OfflineStoreError if the row is gone or no longer "failed".
    QCoro::Task<> retryFailed(std::int64_t id);
    // How many queue rows have each status, statuses in name order; statuses without rows are absent.
    QCoro::Task<std::vector<QueueStatusCount>> getQueueCountsByStatus();
    // When the people cache was last filled; none while it is empty.
    QCoro::Task<std::optional<DateTime>> getPeopleCachedAt();

    // Calls `onCount` with the number of "pending" rows once soon after subscribing and again after
    // every change this store makes to the queue. Calls come from the event loop of the thread that
    // created the store, never from inside a store call. Keep the handle: destroying it ends the
    // subscription.
    [[nodiscard]] Subscription watchPendingCount(std::function<void(std::int64_t)> onCount);

    // --- Reference and people caches ----------------------------------------------------------
    // A refresh replaces the whole set (all regions, one region's churches, one church's services,
    // all people) in one transaction: readers see the old set or the new one, never an empty one,
    // and a failed refresh keeps the old set. A row without `id` is refused before any SQL runs.

    QCoro::Task<> cacheRegions(std::vector<CachedRegionsCompanion> regions);
    QCoro::Task<> cacheChurchesForRegion(std::int64_t regionId, std::vector<CachedChurchesCompanion> churches);
    QCoro::Task<> cacheServicesForCongregation(std::int64_t churchId, std::vector<CachedServicesCompanion> services);
    QCoro::Task<> cachePeople(std::vector<CachedPeopleCompanion> people);

    // A people refresh too large to hold in memory, written a page at a time: the pages go into a
    // staging table as they arrive, and only a download that came whole replaces the cache, in one
    // transaction. Until then searches and card lookups see the old cache. Staging rows left by a
    // refresh that failed, or by a program stopped mid-refresh, are dropped by the next begin, by
    // discardPeopleStaging and when the file is opened.
    //
    // Starts an empty staging table.
    QCoro::Task<> beginPeopleStaging();
    // Appends rows to the staging table in one transaction. After a failure the later pages are
    // not written, and commitPeopleStaging fails with the first failure.
    QCoro::Task<> stagePeople(std::vector<CachedPeopleCompanion> people);
    // Puts the staged rows in place of the cache, then reads the directory in memory from them;
    // then the old rows' pages are given back to the file system and the log emptied, in small jobs
    // of their own that it does not wait for.
    // Fails, leaving the cache as it was, if no staging was begun or a page could not be written.
    QCoro::Task<> commitPeopleStaging();
    QCoro::Task<> discardPeopleStaging();

    QCoro::Task<std::vector<CachedRegion>> getAllCachedRegions();
    QCoro::Task<std::vector<CachedChurche>> getCachedChurchesByRegion(std::int64_t regionId);
    QCoro::Task<std::vector<CachedService>> getCachedServicesByCongregation(std::int64_t churchId);
    QCoro::Task<std::int64_t> getCachedPeopleCount();
    // The exact match on nfc_number first (the first such row if several share the number); failing
    // that, the one person whose card matches ignoring ASCII case (readers that send lower case).
    QCoro::Task<std::optional<CachedPeopleData>> getPersonByNfcNumber(QString cardNumber);
    // A card scan in one job on the worker, so that a scan waits for it once rather than once to
    // look the card up and once to queue: the person the first of `spellings` finds (each looked
    // up as getPersonByNfcNumber looks one up) and, when `rowFor` gives details for that person,
    // the "pending" row inserted with them, as insertPending inserts one (on disk once this
    // returns). `rowFor` runs on the worker; an empty one only looks up.
    struct CardScan {
        std::optional<CachedPeopleData> person;
        std::optional<PendingAttendance> queued;
    };
    using CardScanRowFor = std::function<std::optional<CardSubmission>(const CachedPeopleData&)>;
    // Whether a queue row's insert (insertPending, or lookUpAndQueueCard asked to queue) has been
    // posted and not yet handed back to its caller: a caller deciding from what it shows of the
    // queue must then wait for those first.
    bool queueWriteInFlight() const { return *m_queueWritesInFlight > 0; }
    QCoro::Task<CardScan> lookUpAndQueueCard(QStringList spellings, QString idempotencyKey, DateTime scanTime,
                                             std::int64_t serviceId, CardScanRowFor rowFor);
    // Fails with OfflineStoreError if several rows share the id.
    QCoro::Task<std::optional<CachedPeopleData>> getPeopleById(std::int64_t personId);
    // Rows whose Chinese name, English name, phone or card number contains `query` (SQL LIKE: ASCII
    // letters match in either case; % and _ are wildcards), and, when the query starts with six
    // digits YYMMDD forming a plausible month and day, rows whose birth_date ends in "YY-MM-DD".
    QCoro::Task<std::vector<CachedPeopleData>> searchPeopleCache(QString query);
    // The same rows, as places in the store's in-memory copy of the directory that the caller may
    // keep: nothing is copied per hit, so a search with tens of thousands of hits costs no more to
    // hand over than one with a few.
    QCoro::Task<PeopleDirectory::Hits> findCachedPeople(QString query);

private:
    struct Session;
    struct Watchers;

    template <typename Job> auto run(Job job);
    // On the worker: frees some of the file's free pages and posts itself again while any are left,
    // then truncates the log; failures are only traced.
    static void releaseFreePages(SerialWorker& worker, const std::shared_ptr<Session>& session);
    template <typename Companion>
    QCoro::Task<> replaceCacheSet(std::vector<Companion> rows, const char* deleteSql,
                                  std::optional<std::int64_t> scope);
    QCoro::Task<> changeQueue(const char* sql, std::vector<SqliteValue> params);
    void pendingAttendancesChanged();
    void postPendingCount(std::optional<int> onlyTo);

    QString m_path;
    const Clock& m_clock;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<Watchers> m_pendingWatchers;
    // Shared with the tasks that count in it: one may end after the store.
    std::shared_ptr<int> m_queueWritesInFlight = std::make_shared<int>(0);
    std::unique_ptr<SerialWorker> m_worker;
};

} // namespace pewmark
