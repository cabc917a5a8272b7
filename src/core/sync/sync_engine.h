#pragma once

#include "models/attendance.h"
#include "platform/subscription.h"
#include "portal/api_service.h"
#include "store/offline_rows.h"
#include "sync/sync_failure.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace pewmark {

class OfflineDatabase;

// Drains the submission queue: submits the pending rows one at a time, oldest first, and records
// each outcome in the row. Client errors (4xx) count toward three attempts, after which a row is
// failed for good; server errors and network trouble are retried without limit and end the flush,
// leaving the later rows for the next one.
//
// Flushes run at start, every `periodicInterval`, when connectivity returns (connect the monitor's
// change signal to onConnectivityChanged), and whenever flushQueue is called; one at a time.
// changed() notifies observers of the counters.
class SyncEngine final : public QObject {
    Q_OBJECT
public:
    using AccessTokenSource = ApiService::AccessTokenSource;
    using IsOnline = std::function<bool()>;
    using RecordSyncedCallback = std::function<void(std::int64_t rowId, const AttendanceRecord& record)>;
    // `refusal` is the portal's reason when the row is now "failed" for good; none when it waits again.
    using RowReturnedCallback = std::function<void(std::int64_t rowId, const std::optional<QString>& refusal)>;
    using SyncNotificationCallback = std::function<void(bool success, const std::optional<QString>& message)>;

    struct Options {
        std::chrono::milliseconds periodicInterval{120'000};
    };

    // `accessToken` is the session's current token (none: nobody can sync); `isOnline` is the
    // connectivity monitor's flag. The service and the store must outlive the engine.
    SyncEngine(ApiService& apiService, AccessTokenSource accessToken, IsOnline isOnline, OfflineDatabase& database,
               Options options, QObject* parent = nullptr);
    SyncEngine(ApiService& apiService, AccessTokenSource accessToken, IsOnline isOnline, OfflineDatabase& database)
        : SyncEngine(apiService, std::move(accessToken), std::move(isOnline), database, Options{}) {}
    ~SyncEngine() override;

    // Completes once the initial pending count is read; the first flush it starts runs on.
    QCoro::Task<> start();
    // Completes when the flush has finished, or at once when it may not run (disposed, already
    // flushing, offline). A call that returns at once is not remembered.
    QCoro::Task<> flushQueue();
    // Stops timers and subscriptions and silences callbacks and notifications. A flush under way
    // finishes its current row, skips the rest and tidies up.
    void dispose();

    void setOnRecordSynced(RecordSyncedCallback callback) { m_onRecordSynced = std::move(callback); }
    // Called when a row that was being sent is back in the queue ("pending" or "failed") because
    // its submission did not go through.
    void setOnRowReturned(RowReturnedCallback callback) { m_onRowReturned = std::move(callback); }
    void setOnSyncNotification(SyncNotificationCallback callback) { m_onSyncNotification = std::move(callback); }

    bool isSyncing() const { return m_isSyncing; }
    std::int64_t pendingCount() const { return m_pendingCount; }
    int syncedCount() const { return m_syncedCount; }
    // Rows the current flush failed for good; the end-of-flush notice is about them when above 0.
    int failedCount() const { return m_failedCount; }
    int totalToSync() const { return m_totalToSync; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    bool isDisposed() const { return m_isDisposed; }

    // The status of a failure message: its first run of three ASCII digits, if any.
    static std::optional<int> statusInMessage(const QString& message);

public Q_SLOTS:
    // Connect the connectivity monitor's change signal here; coming online starts a flush.
    void onConnectivityChanged(bool online);

Q_SIGNALS:
    void changed();

public:
    // The notice of a flush that failed rows for good, "{name} was not recorded: {reason}" for each
    // (the first three, then how many more).
    static QString refusalNotice(const QList<std::pair<QString, QString>>& refused);

private:
    QCoro::Task<> submitRow(const PendingAttendance& row);
    // Puts the row where the classifier's decision says; a failed row keeps the attempts and message.
    QCoro::Task<> recordFailure(const PendingAttendance& row, QString message, SyncDecision::Row outcome);
    void flushInBackground();
    void notify();
    void report(bool success, const std::optional<QString>& message);

    ApiService& m_apiService;
    AccessTokenSource m_accessToken;
    IsOnline m_isOnline;
    OfflineDatabase& m_database;
    Options m_options;

    RecordSyncedCallback m_onRecordSynced;
    RowReturnedCallback m_onRowReturned;
    SyncNotificationCallback m_onSyncNotification;

    bool m_isSyncing = false;
    std::int64_t m_pendingCount = 0;
    int m_syncedCount = 0;
    int m_failedCount = 0;
    // Rows of this flush failed for good: the name shown for each and the portal's reason.
    QList<std::pair<QString, QString>> m_refused;
    int m_totalToSync = 0;
    std::optional<QString> m_lastError;
    bool m_isDisposed = false;
    bool m_isStarted = false;
    // A store failure may have left a row "syncing"; the next flush puts such rows back first.
    bool m_resetStuckRowsFirst = false;

    QTimer m_periodicTimer;
    Subscription m_pendingCountSubscription;
};

} // namespace pewmark
