#include "sync/sync_engine.h"

#include "models/submission.h"
#include "platform/sqlite_error.h"
#include "platform/trace.h"
#include "store/offline_database.h"

#include <QPointer>
#include <QRegularExpression>

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace pewmark {

namespace {

struct CaughtFailure {
    SyncFailure facts;
    QString message;
    // What the usher is told if the row fails for good: the portal's words, or the row's fault.
    QString reason;
};

// Who a row is about, as the notices name them. A row that holds no submission is named by what
// it carries.
QString rowSubject(const PendingAttendance& row) {
    std::optional<Submission> submission;
    try {
        submission = fromRow(row.submissionColumns());
    } catch (const UnreadableSubmission&) {
    }
    if (const auto* deletion = submission ? std::get_if<DeletionSubmission>(&*submission) : nullptr) {
        return QStringLiteral("The deletion of record %1").arg(deletion->targetServerId);
    }
    if (row.displayName && !row.displayName->isEmpty()) {
        return *row.displayName;
    }
    if (row.chineseName && !row.chineseName->isEmpty()) {
        return *row.chineseName;
    }
    if (row.cardNumber) {
        return QStringLiteral("Card: %1").arg(*row.cardNumber);
    }
    return QStringLiteral("A record");
}

// What the portal made of a sent row: the record it holds now (none for a deletion), and the id
// and reply the queue row keeps.
struct Sent {
    std::optional<AttendanceRecord> record;
    std::int64_t serverRecordId = 0;
    QString responseJson;
};

QCoro::Task<Sent> recorded(QCoro::Task<AttendanceRecord> request) {
    AttendanceRecord record = co_await std::move(request);
    const std::int64_t id = record.id();
    QString json = QString::fromStdString(record.toJson().dump());
    co_return Sent{std::move(record), id, std::move(json)};
}

QCoro::Task<Sent> deleted(QCoro::Task<> request, std::int64_t target) {
    co_await std::move(request);
    co_return Sent{std::nullopt, target, QStringLiteral("{}")};
}

// Names what a row's submission threw; what to do about it is classifySyncFailure's.
CaughtFailure describeFailure(const std::exception_ptr& caught, const PendingAttendance& row) {
    using Caught = SyncFailure::Caught;
    CaughtFailure failure;
    failure.facts.retryCount = row.retryCount;
    const auto take = [&failure](Caught kind, QString message) {
        failure.facts.caught = kind;
        failure.reason = message;
        failure.message = std::move(message);
    };
    try {
        std::rethrow_exception(caught);
    } catch (const ApiTransportException& e) {
        // Its message carries the transport error's text, whose digits are no status.
        take(Caught::portalUnreached, e.message());
    } catch (const ApiException& e) {
        take(Caught::portalAnswer, e.message());
        failure.reason = e.reason();
        failure.facts.status = e.status() ? e.status() : SyncEngine::statusInMessage(e.message());
    } catch (const UnreadableSubmission& e) {
        // Never sendable as stored: it counts toward the attempt limit, so it ends "failed"
        // instead of holding up every row queued after it.
        take(Caught::malformedRow, QString::fromUtf8(e.what()));
    } catch (const SqliteError& e) {
        take(Caught::store, QString::fromUtf8(e.what()));
    } catch (const OfflineStoreError& e) {
        take(Caught::store, QString::fromUtf8(e.what()));
    } catch (const HttpException& e) {
        take(Caught::transport, e.toString());
        failure.facts.untrustedCertificate = e.isUntrustedCertificate();
    } catch (const std::exception& e) {
        take(Caught::other, QString::fromUtf8(e.what()));
    }
    return failure;
}

} // namespace

SyncEngine::SyncEngine(ApiService& apiService, AccessTokenSource accessToken, IsOnline isOnline,
                       OfflineDatabase& database, Options options, QObject* parent)
    : QObject(parent)
    , m_apiService(apiService)
    , m_accessToken(std::move(accessToken))
    , m_isOnline(std::move(isOnline))
    , m_database(database)
    , m_options(options) {
    m_periodicTimer.setInterval(m_options.periodicInterval);
    connect(&m_periodicTimer, &QTimer::timeout, this, &SyncEngine::flushInBackground);
}

SyncEngine::~SyncEngine() {
    dispose();
}

std::optional<int> SyncEngine::statusInMessage(const QString& message) {
    static const QRegularExpression threeDigits(QStringLiteral("[0-9]{3}"));
    const QRegularExpressionMatch match = threeDigits.match(message);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(0).toInt();
}

QCoro::Task<> SyncEngine::start() {
    QPointer<SyncEngine> self(this);
    // A store that fails now (a full disk, a file held by another program) may work again in a
    // minute: the engine is wired up all the same, so the periodic flush finds it working and the
    // usher hears of the failure through the flush's notice. The caller still gets the error.
    std::exception_ptr failure;
    try {
        co_await m_database.resetStuckSyncingRecords();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!self || m_isDisposed) {
        co_return;
    }
    if (failure) {
        m_resetStuckRowsFirst = true;
    }
    m_pendingCountSubscription = m_database.watchPendingCount([self](std::int64_t count) {
        if (self && !self->m_isDisposed) {
            self->m_pendingCount = count;
            self->notify();
        }
    });
    m_isStarted = true;
    m_periodicTimer.start();
    try {
        const std::int64_t count = co_await m_database.getPendingCount();
        if (!self || m_isDisposed) {
            co_return;
        }
        m_pendingCount = count;
        notify();
    } catch (const std::exception&) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (!self || m_isDisposed) {
        co_return;
    }
    flushInBackground();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SyncEngine::onConnectivityChanged(bool online) {
    if (online && m_isStarted && !m_isDisposed) {
        flushInBackground();
    }
}

void SyncEngine::flushInBackground() {
    // flushQueue catches every error of its own, so nothing is lost by not waiting for it.
    [](QCoro::Task<> flush) -> QCoro::Task<> {
        try {
            co_await std::move(flush);
        } catch (const std::exception& e) {
            trace(QStringLiteral("Sync flush ended with an error: ") + QString::fromUtf8(e.what()));
        }
    }(flushQueue());
}

void SyncEngine::dispose() {
    m_isDisposed = true;
    m_isStarted = false;
    m_periodicTimer.stop();
    m_pendingCountSubscription.unsubscribe();
    m_onRecordSynced = nullptr;
    m_onRowReturned = nullptr;
    m_onSyncNotification = nullptr;
    disconnect(this, &SyncEngine::changed, nullptr, nullptr);
}

void SyncEngine::notify() {
    if (!m_isDisposed) {
        Q_EMIT changed();
    }
}

void SyncEngine::report(bool success, const std::optional<QString>& message) {
    if (!m_isDisposed && m_onSyncNotification) {
        m_onSyncNotification(success, message);
    }
}

QCoro::Task<> SyncEngine::flushQueue() {
    if (m_isDisposed || m_isSyncing || !m_isOnline()) {
        co_return;
    }
    QPointer<SyncEngine> self(this);
    m_isSyncing = true;
    m_syncedCount = 0;
    m_failedCount = 0;
    m_refused.clear();
    m_lastError.reset();
    notify();

    try {
        if (m_resetStuckRowsFirst) {
            // An earlier flush could not record a row's outcome, so the row may still read
            // "syncing". No other flush runs now, so every such row is one of those.
            co_await m_database.resetStuckSyncingRecords();
            if (!self) {
                co_return;
            }
            m_resetStuckRowsFirst = false;
        }
        const std::vector<PendingAttendance> rows = co_await m_database.getPendingRecords();
        if (!self) {
            co_return;
        }
        std::optional<QString> token;
        if (!rows.empty()) {
            token = m_accessToken();
            if (!token) {
                m_lastError = QStringLiteral("Please log in to sync attendance records");
                report(false, m_lastError);
            }
        }
        if (!rows.empty() && token) {
            m_totalToSync = static_cast<int>(rows.size());
            notify();
            std::optional<QString> storeFailure;
            for (const PendingAttendance& row : rows) {
                if (m_isDisposed) {
                    break;
                }
                co_await m_database.markSyncing(row.id);
                if (!self) {
                    co_return;
                }

                // co_await is not allowed in a handler, so the failure is taken out of it first.
                std::exception_ptr caught;
                try {
                    co_await submitRow(row);
                } catch (...) {
                    caught = std::current_exception();
                }
                if (!self) {
                    co_return;
                }
                if (!caught) {
                    ++m_syncedCount;
                    notify();
                    continue;
                }

                const CaughtFailure failure = describeFailure(caught, row);
                const SyncDecision decision = classifySyncFailure(failure.facts);
                trace(QStringLiteral("Sync of queue row %1 failed: %2").arg(row.id).arg(failure.message));
                co_await recordFailure(row, failure.message, decision.row);
                if (!self) {
                    co_return;
                }
                std::optional<QString> refusal;
                if (decision.row == SyncDecision::Row::fail) {
                    ++m_failedCount;
                    refusal = failure.reason;
                    m_refused.append({rowSubject(row), failure.reason});
                }
                if (m_onRowReturned) {
                    m_onRowReturned(row.id, refusal);
                }
                notify();
                if (decision.flush == SyncDecision::Flush::stopOnStore) {
                    storeFailure = failure.message;
                    break;
                }
                if (decision.flush == SyncDecision::Flush::stop) {
                    m_lastError = decision.lastError;
                    break;
                }
            }

            if (storeFailure) {
                // Not a success notice, even after confirmed rows: the usher must hear that the
                // store is failing, since it fails their scans too.
                m_lastError = storeFailure;
                report(false, m_lastError);
            } else {
                co_await m_database.deleteOldSynced();
                if (!self) {
                    co_return;
                }
                if (m_failedCount > 0) {
                    report(false, refusalNotice(m_refused));
                } else if (m_syncedCount > 0) {
                    report(true, std::nullopt);
                }
            }
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // A store write that failed here may have left the row being sent as "syncing".
        m_resetStuckRowsFirst = true;
        m_lastError = QString::fromUtf8(e.what());
        report(false, m_lastError);
    }

    if (!self) {
        co_return;
    }
    m_isSyncing = false;
    m_syncedCount = 0;
    m_failedCount = 0;
    m_refused.clear();
    m_totalToSync = 0;
    notify();
}

QString SyncEngine::refusalNotice(const QList<std::pair<QString, QString>>& refused) {
    constexpr qsizetype kNamed = 3;
    QStringList lines;
    for (qsizetype i = 0; i < refused.size() && i < kNamed; ++i) {
        lines << QStringLiteral("%1 was not recorded: %2").arg(refused[i].first, refused[i].second);
    }
    if (refused.size() > kNamed) {
        lines << QStringLiteral("%1 more were not recorded.").arg(refused.size() - kNamed);
    }
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> SyncEngine::submitRow(const PendingAttendance& row) {
    // Everything used after the first wait is copied or bound first: the engine may be destroyed
    // meanwhile, but the row's outcome is still recorded (the service and the store outlive it).
    const PendingAttendance r = row;
    QPointer<SyncEngine> self(this);
    ApiService& api = m_apiService;
    OfflineDatabase& database = m_database;
    const Submission submission = fromRow(r.submissionColumns());
    const Sent sent = co_await std::visit(
        Overloaded{
            [&](const CardSubmission& s) {
                return recorded(api.submitCardAttendance(CardAttendanceRequest(s.cardNumber, r.serviceId, r.scanTime),
                                                         r.idempotencyKey));
            },
            [&](const ManualSubmission& s) {
                return recorded(api.submitManualAttendance(s.peopleId, r.serviceId, r.idempotencyKey, r.scanTime));
            },
            [&](const NewPersonSubmission& s) {
                return recorded(api.submitNewPersonAttendance(
                    NewPersonAttendanceRequest(s.chineseName, r.serviceId, r.scanTime, s.phoneNumber),
                    r.idempotencyKey));
            },
            [&](const DeletionSubmission& s) {
                return deleted(api.deleteAttendance(s.targetServerId, r.idempotencyKey), s.targetServerId);
            },
        },
        submission);
    co_await database.markSynced(r.id, sent.serverRecordId, sent.responseJson);
    if (sent.record && self && !self->m_isDisposed && self->m_onRecordSynced) {
        self->m_onRecordSynced(r.id, *sent.record);
    }
}

QCoro::Task<> SyncEngine::recordFailure(const PendingAttendance& row, QString message, SyncDecision::Row outcome) {
    OfflineDatabase& database = m_database;
    const std::int64_t id = row.id;
    switch (outcome) {
    case SyncDecision::Row::retry:
        co_await database.resetToPending(id);
        break;
    case SyncDecision::Row::countAttempt:
        co_await database.resetToRetry(id);
        break;
    case SyncDecision::Row::fail:
        co_await database.markFailed(id,
                                     QStringLiteral("Failed after %1 attempts: ").arg(row.retryCount + 1) + message);
        break;
    }
}

} // namespace pewmark
