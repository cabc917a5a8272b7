#include "store/offline_database.h"

#include "models/attendance_time.h"
#include "platform/serial_worker.h"
#include "platform/sqlite_connection.h"
#include "platform/sqlite_error.h"
#include "platform/trace.h"

#include <QCoroFuture>
#include <QDir>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QStandardPaths>

#include <sqlite3.h>

#include <exception>
#include <map>
#include <numeric>
#include <string>
#include <type_traits>
#include <utility>

namespace pewmark {

namespace {

constexpr const char* kFileName = "attendance_offline.sqlite";
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kSyncedRowLifetimeSeconds = 7 * kSecondsPerDay;
// How long a statement waits for another process holding the file (a backup tool, a second copy
// of the program) before giving up with "database is locked".
constexpr int kBusyTimeoutMs = 5000;

#define PEWMARK_NOW "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))"

constexpr const char* kCreatePendingAttendances = "CREATE TABLE IF NOT EXISTS pending_attendances ("
                                                  "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                                  "idempotency_key TEXT NOT NULL UNIQUE, "
                                                  "submission_type TEXT NOT NULL, "
                                                  "card_number TEXT NULL, "
                                                  "people_id INTEGER NULL, "
                                                  "chinese_name TEXT NULL, "
                                                  "phone_number TEXT NULL, "
                                                  "target_server_id INTEGER NULL, "
                                                  "display_name TEXT NULL, "
                                                  "service_id INTEGER NOT NULL, "
                                                  "scan_time INTEGER NOT NULL, "
                                                  "status TEXT NOT NULL DEFAULT 'pending', "
                                                  "error_message TEXT NULL, "
                                                  "server_record_id INTEGER NULL, "
                                                  "server_response_json TEXT NULL, "
                                                  "created_at INTEGER NOT NULL DEFAULT " PEWMARK_NOW ", "
                                                  "synced_at INTEGER NULL, "
                                                  "retry_count INTEGER NOT NULL DEFAULT 0)";

constexpr const char* kCreateCachedPeople = "CREATE TABLE IF NOT EXISTS cached_people ("
                                            "id INTEGER NOT NULL, "
                                            "chinese_name TEXT NULL, "
                                            "english_name TEXT NULL, "
                                            "identity_number TEXT NULL, "
                                            "identity_type TEXT NULL, "
                                            "sex INTEGER NULL, "
                                            "birth_date TEXT NULL, "
                                            "email TEXT NULL, "
                                            "hp TEXT NULL, "
                                            "religion INTEGER NULL, "
                                            "photo_url TEXT NULL, "
                                            "member_card_json TEXT NULL, "
                                            "nfc_number TEXT NULL, "
                                            "congregation TEXT NULL, "
                                            "cached_at INTEGER NOT NULL DEFAULT " PEWMARK_NOW ")";

constexpr const char* kCreateCachedRegions = "CREATE TABLE IF NOT EXISTS cached_regions ("
                                             "id INTEGER NOT NULL, "
                                             "region_name TEXT NULL, "
                                             "created_at TEXT NULL, "
                                             "updated_at TEXT NULL, "
                                             "cached_at INTEGER NOT NULL DEFAULT " PEWMARK_NOW ")";

constexpr const char* kCreateCachedChurches = "CREATE TABLE IF NOT EXISTS cached_churches ("
                                              "id INTEGER NOT NULL, "
                                              "name TEXT NULL, "
                                              "region_id INTEGER NULL, "
                                              "status INTEGER NULL, "
                                              "created_at TEXT NULL, "
                                              "updated_at TEXT NULL, "
                                              "region_json TEXT NULL, "
                                              "cached_at INTEGER NOT NULL DEFAULT " PEWMARK_NOW ")";

constexpr const char* kCreateCachedServices = "CREATE TABLE IF NOT EXISTS cached_services ("
                                              "id INTEGER NOT NULL, "
                                              "service_name TEXT NULL, "
                                              "congregation_id INTEGER NULL, "
                                              "created_at TEXT NULL, "
                                              "updated_at TEXT NULL, "
                                              "congregation_json TEXT NULL, "
                                              "cached_at INTEGER NOT NULL DEFAULT " PEWMARK_NOW ")";

#undef PEWMARK_NOW

// Where a refresh writes the people directory page by page before it replaces cached_people.
constexpr const char* kPeopleStagingTable = "cached_people_staging";
// PRAGMA auto_vacuum's value for INCREMENTAL.
constexpr std::int64_t kIncrementalVacuum = 2;
constexpr std::int64_t kJournalSizeLimit = 4 * 1024 * 1024;
// Free pages given back per job after a refresh (4 MB at the default page size), so that a card
// lookup waits for one step, not for the whole file to be compacted.
constexpr int kVacuumPagesPerJob = 1024;
constexpr const char* kDropPeopleStaging = "DROP TABLE IF EXISTS cached_people_staging";

// Card lookups run on every scan; without this index each one scans the whole directory.
constexpr const char* kCreateNfcIndex =
    "CREATE INDEX IF NOT EXISTS cached_people_nfc_number ON cached_people (nfc_number)";
// Some readers send a card's letters in lower case; this serves the lookup that ignores case.
constexpr const char* kCreateNfcNoCaseIndex =
    "CREATE INDEX IF NOT EXISTS cached_people_nfc_number_nocase ON cached_people (nfc_number COLLATE NOCASE)";

// Earlier versions searched people through a trigram index kept in the file; searches now run over
// the directory held in memory, so the index and its bookkeeping only cost room and refresh time.
// A SQLite without FTS5 cannot drop the index table itself, and leaves it.
constexpr const char* kDropPeopleSearchBookkeeping = "DROP TRIGGER IF EXISTS cached_people_search_stale_on_insert;"
                                                     "DROP TRIGGER IF EXISTS cached_people_search_stale_on_update;"
                                                     "DROP TABLE IF EXISTS cached_people_search_state;"
                                                     "DROP INDEX IF EXISTS cached_people_birth_date_suffix";
constexpr const char* kDropPeopleSearchIndex = "DROP TABLE IF EXISTS cached_people_search";

// Columns are always named: an upgraded file has its added columns at the end of the table.
constexpr const char* kPendingColumns =
    "id, idempotency_key, submission_type, card_number, people_id, chinese_name, phone_number, target_server_id, "
    "display_name, service_id, scan_time, status, error_message, server_record_id, server_response_json, "
    "created_at, synced_at, retry_count";
constexpr const char* kPeopleColumns =
    "id, chinese_name, english_name, identity_number, identity_type, sex, birth_date, email, hp, religion, "
    "photo_url, member_card_json, nfc_number, congregation, cached_at";
constexpr const char* kRegionColumns = "id, region_name, created_at, updated_at, cached_at";
constexpr const char* kChurchColumns = "id, name, region_id, status, created_at, updated_at, region_json, cached_at";
constexpr const char* kServiceColumns =
    "id, service_name, congregation_id, created_at, updated_at, congregation_json, cached_at";

std::string select(const char* columns, const char* rest) {
    return std::string("SELECT ") + columns + " " + rest;
}

DateTime storedTime(const SqliteStatement& s, int column) {
    return DateTime::fromSecondsSinceEpoch(s.int64(column));
}

std::optional<DateTime> optionalStoredTime(const SqliteStatement& s, int column) {
    if (s.isNull(column)) {
        return std::nullopt;
    }
    return storedTime(s, column);
}

PendingAttendance readPending(const SqliteStatement& s) {
    return PendingAttendance{s.int64(0),
                             s.text(1),
                             s.text(2),
                             s.optionalText(3),
                             s.optionalInt64(4),
                             s.optionalText(5),
                             s.optionalText(6),
                             s.optionalInt64(7),
                             s.optionalText(8),
                             s.int64(9),
                             storedTime(s, 10),
                             s.text(11),
                             s.optionalText(12),
                             s.optionalInt64(13),
                             s.optionalText(14),
                             storedTime(s, 15),
                             optionalStoredTime(s, 16),
                             s.int64(17)};
}

CachedPeopleData readPerson(const SqliteStatement& s) {
    return CachedPeopleData{s.int64(0),         s.optionalText(1),  s.optionalText(2),  s.optionalText(3),
                            s.optionalText(4),  s.optionalInt64(5), s.optionalText(6),  s.optionalText(7),
                            s.optionalText(8),  s.optionalInt64(9), s.optionalText(10), s.optionalText(11),
                            s.optionalText(12), s.optionalText(13), storedTime(s, 14)};
}

CachedRegion readRegion(const SqliteStatement& s) {
    return CachedRegion{s.int64(0), s.optionalText(1), s.optionalText(2), s.optionalText(3), storedTime(s, 4)};
}

CachedChurche readChurch(const SqliteStatement& s) {
    return CachedChurche{s.int64(0),        s.optionalText(1), s.optionalInt64(2), s.optionalInt64(3),
                         s.optionalText(4), s.optionalText(5), s.optionalText(6),  storedTime(s, 7)};
}

CachedService readService(const SqliteStatement& s) {
    return CachedService{s.int64(0),        s.optionalText(1), s.optionalInt64(2), s.optionalText(3),
                         s.optionalText(4), s.optionalText(5), storedTime(s, 6)};
}

template <typename Reader> auto readAll(SqliteStatement& s, Reader read) {
    std::vector<decltype(read(s))> rows;
    while (s.step()) {
        rows.push_back(read(s));
    }
    return rows;
}

void addColumnIfMissing(SqliteConnection& db, const char* table, const char* column, const char* type) {
    if (!db.columnExists(QString::fromLatin1(table), QString::fromLatin1(column))) {
        db.exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + type).c_str());
    }
}

void dropPeopleSearchIndex(SqliteConnection& db) {
    db.exec(kDropPeopleSearchBookkeeping);
    try {
        db.exec(kDropPeopleSearchIndex);
    } catch (const SqliteError& e) {
        trace(QStringLiteral("offline store: the old people search index stays (%1)").arg(QString::fromUtf8(e.what())));
    }
}

// Brings a file of schema `version` to the current schema. The whole upgrade is one transaction,
// so a failing step leaves the file exactly as it was.
void migrate(SqliteConnection& db, std::int64_t version) {
    SqliteConnection::Transaction transaction(db);
    if (version == 0) {
        db.exec(kCreatePendingAttendances);
        db.exec(kCreateCachedPeople);
        db.exec(kCreateCachedRegions);
        db.exec(kCreateCachedChurches);
        db.exec(kCreateCachedServices);
    } else {
        if (version < 2) {
            db.exec(kCreateCachedPeople);
        }
        if (version < 3) {
            db.exec(kCreateCachedRegions);
            db.exec(kCreateCachedChurches);
            addColumnIfMissing(db, "cached_people", "nfc_number", "TEXT NULL");
            addColumnIfMissing(db, "cached_people", "congregation", "TEXT NULL");
        }
        if (version < 4) {
            db.exec(kCreateCachedServices);
        }
        if (version < 5) {
            addColumnIfMissing(db, "pending_attendances", "target_server_id", "INTEGER NULL");
            addColumnIfMissing(db, "pending_attendances", "display_name", "TEXT NULL");
        }
    }
    db.exec(kCreateNfcIndex);
    db.exec(kCreateNfcNoCaseIndex);
    dropPeopleSearchIndex(db);
    if (version != OfflineDatabase::schemaVersion) {
        db.exec(("PRAGMA user_version = " + std::to_string(OfflineDatabase::schemaVersion)).c_str());
    }
    transaction.commit();
}

std::unique_ptr<SqliteConnection> openStore(const QString& path) {
    auto db = std::make_unique<SqliteConnection>(path);
    db->addLikeAnyFunction();
    db->exec(("PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutMs)).c_str());
    if (db->isReadOnly()) {
        throw OfflineStoreError("the file cannot be written");
    }
    // Reading the header is what tells a non-database file apart; nothing is written before it.
    const std::int64_t version = db->queryInt64("PRAGMA user_version");
    if (version > OfflineDatabase::schemaVersion) {
        throw OfflineStoreError("it was written by a newer version of this program (schema version " +
                                std::to_string(version) + ", this program knows up to " +
                                std::to_string(OfflineDatabase::schemaVersion) + ")");
    }
    if (version > 0) {
        const QString check = db->queryText("PRAGMA quick_check(1)");
        if (check != QLatin1String("ok")) {
            throw OfflineStoreError("the file is damaged: " + check.toStdString() + " (the file was left as it is)");
        }
    }
    // Freed pages are given back to the file system after each people refresh (below); a new file
    // takes the mode before its first table, an older one is rewritten into it once.
    if (version == 0) {
        db->exec("PRAGMA auto_vacuum = INCREMENTAL");
    }
    const QString journal = db->queryText("PRAGMA journal_mode = WAL");
    // The log is cut back to this whenever a checkpoint has emptied it: without a limit it keeps
    // the size of the largest transaction ever written (a refresh's swap) for good.
    db->exec(("PRAGMA journal_size_limit = " + std::to_string(kJournalSizeLimit)).c_str());
    if (journal.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        trace(QStringLiteral("offline store: WAL not available, journal mode is %1").arg(journal));
    }
    // With WAL, FULL syncs the log at every commit: a committed queue row survives a crash or a
    // power cut, not only the process being killed.
    db->exec("PRAGMA synchronous = FULL");
    migrate(*db, version);
    // A refresh that was under way when the program stopped: its rows never replaced the cache.
    db->exec(kDropPeopleStaging);
    if (db->queryInt64("PRAGMA auto_vacuum") != kIncrementalVacuum) {
        try {
            db->exec("PRAGMA auto_vacuum = INCREMENTAL");
            db->exec("VACUUM");
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const SqliteError& e) {
            // Only the file's size is at stake (a full disk, say): the store works as it is.
            trace(QStringLiteral("offline store: not rewritten for page reuse: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    return db;
}

std::string insertSql(const char* table, const std::vector<ColumnValue>& columns) {
    std::string names;
    std::string params;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i == 0 ? "" : ", ") + std::string(columns[i].column);
        params += (i == 0 ? "?" : ", ?") + std::to_string(i + 1);
    }
    return std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + params + ")";
}

// Inserts partial rows; rows with the same present columns share one prepared statement.
template <typename Companion>
void insertRows(SqliteConnection& db, const std::vector<Companion>& rows, const char* table = Companion::table) {
    std::map<std::vector<const char*>, SqliteStatement> statements;
    for (const Companion& row : rows) {
        const std::vector<ColumnValue> columns = row.presentColumns();
        std::vector<const char*> key;
        key.reserve(columns.size());
        for (const ColumnValue& c : columns) {
            key.push_back(c.column);
        }
        auto it = statements.find(key);
        if (it == statements.end()) {
            it = statements.emplace(std::move(key), db.prepare(insertSql(table, columns))).first;
        }
        SqliteStatement& statement = it->second;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            statement.bind(static_cast<int>(i) + 1, columns[i].value);
        }
        statement.run();
        statement.reset();
    }
}

template <typename Companion> void requireInsertColumns(const std::vector<Companion>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const char* missing = rows[i].missingRequiredColumn()) {
            throw std::invalid_argument(std::string(Companion::table) + " row " + std::to_string(i) +
                                        " lacks the required column " + missing);
        }
    }
}

bool startsWithSixDigits(const QString& s) {
    if (s.size() < 6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// "%YY-MM-DD" for a query starting with six digits that make a plausible month and day.
std::optional<QString> birthDatePattern(const QString& query) {
    if (!startsWithSixDigits(query)) {
        return std::nullopt;
    }
    const int month = query.mid(2, 2).toInt();
    const int day = query.mid(4, 2).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    return QStringLiteral("%") + query.mid(0, 2) + u'-' + query.mid(2, 2) + u'-' + query.mid(4, 2);
}

std::string shownPath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}

// Failures that pass once space is freed or the other program lets go of the file. An open that
// fails this way is tried again by the next operation; any other open failure is final.
bool isPassing(int code) {
    return code == SQLITE_FULL || code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_IOERR ||
           code == SQLITE_NOMEM;
}

// SQLite's own words ("database or disk is full") do not tell the usher what became of the
// data; these do, with SQLite's words kept for whoever has to mend the file.
SqliteError explainedAtOpen(const SqliteError& e, const QString& path) {
    std::string message = "Cannot open the offline store " + shownPath(path) + ": " + e.what();
    switch (e.code()) {
    case SQLITE_FULL:
        message += " (the disk is full, nothing was saved)";
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        message += " (another program is using the file, nothing was changed)";
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        message += " (the file was left as it is)";
        break;
    default:
        break;
    }
    return SqliteError(e.extendedCode(), message);
}

SqliteError explainedAtWork(const SqliteError& e, const QString& path) {
    switch (e.code()) {
    case SQLITE_FULL:
        return SqliteError(e.extendedCode(), std::string("The disk is full, nothing was saved (") + e.what() + ")");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SqliteError(e.extendedCode(), "The offline store is in use by another program, nothing was changed (" +
                                                 std::string(e.what()) + ")");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return SqliteError(e.extendedCode(), "The offline store " + shownPath(path) +
                                                 " is damaged and was left as it is (" + e.what() + ")");
    default:
        return e;
    }
}

} // namespace

// Lives on the worker thread only (apart from construction and the final release after join).
struct OfflineDatabase::Session {
    QString path;
    std::unique_ptr<SqliteConnection> db;
    std::exception_ptr openError;
    // The people cache in memory, read on the first search after open and again after every
    // refresh; `peopleVersion` is the file's data_version it was read at, which changes when
    // another connection (another program) commits a write.
    std::shared_ptr<const PeopleDirectory> people;
    std::int64_t peopleVersion = -1;
    // The first failure of the page-by-page refresh under way; none while its pages are whole.
    std::exception_ptr stagingError;

    // The directory as the table holds it now, or none where it cannot be held (past 4 GB).
    std::shared_ptr<const PeopleDirectory> currentPeople(SqliteConnection& db) {
        if (peopleVersion < 0 || db.queryInt64("PRAGMA data_version") != peopleVersion) {
            readPeople(db);
        }
        return people;
    }

    void readPeople(SqliteConnection& db) {
        // The old directory goes first, so that two are held at once only while a result still
        // refers to the old one.
        people.reset();
        peopleVersion = -1;
        SqliteStatement rows = db.prepare(select(kPeopleColumns, "FROM cached_people ORDER BY rowid"));
        people = PeopleDirectory::read(rows);
        peopleVersion = db.queryInt64("PRAGMA data_version");
    }

    // After a refresh has committed: the directory in memory follows the new rows in the same job,
    // so no search sees it out of step with them.
    void rereadPeopleAfterRefresh(SqliteConnection& db) {
        try {
            readPeople(db);
        } catch (const std::exception& e) {
            // The refresh itself is done; the next search reads the directory again.
            trace(QStringLiteral("offline store: people directory not read after the refresh: %1")
                      .arg(QString::fromUtf8(e.what())));
        }
    }

    SqliteConnection& connection() {
        if (db) {
            return *db;
        }
        if (openError) {
            std::rethrow_exception(openError);
        }
        std::exception_ptr failure;
        bool passing = false;
        try {
            db = openStore(path);
        } catch (const SqliteError& e) {
            failure = std::make_exception_ptr(explainedAtOpen(e, path));
            passing = isPassing(e.code());
        } catch (const std::exception& e) {
            failure = std::make_exception_ptr(
                OfflineStoreError("Cannot open the offline store " + shownPath(path) + ": " + e.what()));
        }
        if (failure) {
            db.reset();
            if (!passing) {
                openError = failure;
            }
            std::rethrow_exception(failure);
        }
        return *db;
    }

    // Runs `job` on the open connection; a SQLite failure of the job itself comes back explained.
    template <typename Job> auto use(Job& job) {
        SqliteConnection& open = connection();
        try {
            return job(open);
        } catch (const SqliteError& e) {
            throw explainedAtWork(e, path);
        }
    }
};

// Lives on the thread that created the store; counts reach it as queued calls on `context`.
struct OfflineDatabase::Watchers {
    QObject context;
    int nextId = 0;
    std::map<int, std::function<void(std::int64_t)>> callbacks;

    void deliver(std::int64_t count, std::optional<int> onlyTo) {
        std::vector<int> ids;
        if (onlyTo) {
            ids.push_back(*onlyTo);
        } else {
            for (const auto& entry : callbacks) {
                ids.push_back(entry.first);
            }
        }
        // A callback may unsubscribe itself or another watcher: look each one up again.
        for (int id : ids) {
            const auto it = callbacks.find(id);
            if (it != callbacks.end()) {
                const auto callback = it->second;
                callback(count);
            }
        }
    }
};

QString OfflineDatabase::defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QString::fromLatin1(kFileName));
}

OfflineDatabase::OfflineDatabase(QString path, const Clock& clock)
    : m_path(std::move(path))
    , m_clock(clock)
    , m_session(std::make_shared<Session>())
    , m_pendingWatchers(std::make_shared<Watchers>())
    , m_worker(std::make_unique<SerialWorker>()) {
    m_session->path = m_path;
}

OfflineDatabase::~OfflineDatabase() {
    close();
}

void OfflineDatabase::close() {
    m_worker->stop();
    // Every job has run and released its reference: the connection closes here.
    m_session.reset();
}

// Posts `job` to the worker and returns the future of its result; the job's exception, if any,
// is rethrown where the future is awaited. Callers keep the future in a local and co_await that:
// g++ 12 mishandles the captures of a lambda made inside a co_await expression (double free).
template <typename Job> auto OfflineDatabase::run(Job job) {
    using Result = std::invoke_result_t<Job&, SqliteConnection&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    const bool posted = m_session && m_worker->post([promise, session = m_session, job = std::move(job)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                session->use(job);
            } else {
                promise->addResult(session->use(job));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if (!posted) {
        promise->setException(std::make_exception_ptr(OfflineStoreError("The offline store is closed")));
        promise->finish();
    }
    return future;
}

QCoro::Task<bool> OfflineDatabase::columnExists(QString table, QString column) {
    auto result = run([table, column](SqliteConnection& db) { return db.columnExists(table, column); });
    co_return co_await result;
}

// --- Submission queue -------------------------------------------------------------------------

namespace {

std::int64_t countPending(SqliteConnection& db) {
    return db.queryInt64("SELECT COUNT(*) FROM pending_attendances WHERE status = 'pending'");
}

} // namespace

Subscription OfflineDatabase::watchPendingCount(std::function<void(std::int64_t)> onCount) {
    const int id = m_pendingWatchers->nextId++;
    m_pendingWatchers->callbacks.emplace(id, std::move(onCount));
    postPendingCount(id);
    return Subscription([weak = std::weak_ptr<Watchers>(m_pendingWatchers), id] {
        if (const auto watchers = weak.lock()) {
            watchers->callbacks.erase(id);
        }
    });
}

// Called right after a queue change is posted, so the count runs next on the worker and sees it.
void OfflineDatabase::pendingAttendancesChanged() {
    if (!m_pendingWatchers->callbacks.empty()) {
        postPendingCount(std::nullopt);
    }
}

// The count is handed over as a queued call from the worker, so counts arrive in the order the
// worker took them and never inside the call that caused them.
void OfflineDatabase::postPendingCount(std::optional<int> onlyTo) {
    if (!m_session) {
        return;
    }
    QObject* context = &m_pendingWatchers->context;
    m_worker->post([session = m_session, weak = std::weak_ptr<Watchers>(m_pendingWatchers), context, onlyTo] {
        std::int64_t count = 0;
        try {
            count = countPending(session->connection());
        } catch (const std::exception& e) {
            trace(QStringLiteral("offline store: pending count failed: %1").arg(QString::fromUtf8(e.what())));
            return;
        }
        // The context outlives every job: the store joins the worker before releasing it.
        QMetaObject::invokeMethod(
            context,
            [weak, count, onlyTo] {
                if (const auto watchers = weak.lock()) {
                    watchers->deliver(count, onlyTo);
                }
            },
            Qt::QueuedConnection);
    });
}

namespace {

PendingAttendancesCompanion pendingRow(const QString& idempotencyKey, DateTime scanTime, std::int64_t serviceId,
                                       const Submission& submission, DateTime createdAt) {
    SubmissionRow columns = toRow(submission);
    return PendingAttendancesCompanion{
        .idempotencyKey = idempotencyKey,
        .submissionType = std::move(columns.submissionType),
        .cardNumber = std::move(columns.cardNumber),
        .peopleId = columns.peopleId,
        .chineseName = std::move(columns.chineseName),
        .phoneNumber = std::move(columns.phoneNumber),
        .targetServerId = columns.targetServerId,
        .displayName = std::move(columns.displayName),
        .serviceId = serviceId,
        .scanTime = scanTime,
        .createdAt = createdAt,
    };
}

PendingAttendance insertPendingRow(SqliteConnection& db, const PendingAttendancesCompanion& row) {
    const std::vector<ColumnValue> columns = row.presentColumns();
    SqliteStatement insert = db.prepare(insertSql(PendingAttendancesCompanion::table, columns));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        insert.bind(static_cast<int>(i) + 1, columns[i].value);
    }
    insert.run();
    SqliteStatement read = db.prepare(select(kPendingColumns, "FROM pending_attendances WHERE id = ?1"));
    read.bind(1, db.lastInsertRowId());
    if (!read.step()) {
        throw OfflineStoreError("The inserted queue row could not be read back");
    }
    return readPending(read);
}

std::optional<CachedPeopleData> personByNfcNumber(SqliteConnection& db, const QString& cardNumber);

} // namespace

QCoro::Task<PendingAttendance> OfflineDatabase::insertPending(QString idempotencyKey, DateTime scanTime,
                                                              std::int64_t serviceId, Submission submission) {
    // Stamped by the injected clock like every other time of the store, not by SQLite's own.
    const PendingAttendancesCompanion row = pendingRow(idempotencyKey, scanTime, serviceId, submission, m_clock.now());
    auto inserted = run([row](SqliteConnection& db) { return insertPendingRow(db, row); });
    pendingAttendancesChanged();
    const std::shared_ptr<int> inFlight = m_queueWritesInFlight;
    ++*inFlight;
    try {
        PendingAttendance stored = co_await inserted;
        --*inFlight;
        co_return stored;
    } catch (...) {
        --*inFlight;
        throw;
    }
}

QCoro::Task<OfflineDatabase::CardScan> OfflineDatabase::lookUpAndQueueCard(QStringList spellings,
                                                                           QString idempotencyKey, DateTime scanTime,
                                                                           std::int64_t serviceId,
                                                                           CardScanRowFor rowFor) {
    const DateTime createdAt = m_clock.now();
    const bool mayQueue = static_cast<bool>(rowFor);
    auto scanned = run([spellings, idempotencyKey, scanTime, serviceId, createdAt,
                        rowFor = std::move(rowFor)](SqliteConnection& db) {
        CardScan scan;
        for (const QString& spelling : spellings) {
            scan.person = personByNfcNumber(db, spelling);
            if (scan.person) {
                break;
            }
        }
        if (scan.person && rowFor) {
            if (const std::optional<CardSubmission> card = rowFor(*scan.person)) {
                scan.queued = insertPendingRow(db, pendingRow(idempotencyKey, scanTime, serviceId, *card, createdAt));
            }
        }
        return scan;
    });
    if (!mayQueue) {
        co_return co_await scanned;
    }
    pendingAttendancesChanged();
    const std::shared_ptr<int> inFlight = m_queueWritesInFlight;
    ++*inFlight;
    try {
        CardScan scan = co_await scanned;
        --*inFlight;
        co_return scan;
    } catch (...) {
        --*inFlight;
        throw;
    }
}

QCoro::Task<> OfflineDatabase::changeQueue(const char* sql, std::vector<SqliteValue> params) {
    auto done = run([sql, params = std::move(params)](SqliteConnection& db) {
        SqliteStatement statement = db.prepare(sql);
        for (std::size_t i = 0; i < params.size(); ++i) {
            statement.bind(static_cast<int>(i) + 1, params[i]);
        }
        statement.run();
    });
    pendingAttendancesChanged();
    co_await done;
}

QCoro::Task<> OfflineDatabase::markSyncing(std::int64_t id) {
    return changeQueue("UPDATE pending_attendances SET status = 'syncing' WHERE id = ?1", {id});
}

QCoro::Task<> OfflineDatabase::markSynced(std::int64_t id, std::int64_t serverRecordId, QString serverResponseJson) {
    return changeQueue("UPDATE pending_attendances SET status = 'synced', server_record_id = ?2, "
                       "server_response_json = ?3, synced_at = ?4 WHERE id = ?1",
                       {id, serverRecordId, serverResponseJson, m_clock.now().secondsSinceEpoch()});
}

QCoro::Task<> OfflineDatabase::markFailed(std::int64_t id, QString errorMessage) {
    return changeQueue("UPDATE pending_attendances SET status = 'failed', error_message = ?2 WHERE id = ?1",
                       {id, errorMessage});
}

QCoro::Task<> OfflineDatabase::resetToPending(std::int64_t id) {
    return changeQueue("UPDATE pending_attendances SET status = 'pending', error_message = NULL WHERE id = ?1", {id});
}

QCoro::Task<> OfflineDatabase::resetToRetry(std::int64_t id) {
    // The read and the write run as one job, so nothing can slip between them.
    auto done = run([id](SqliteConnection& db) {
        SqliteStatement read = db.prepare("SELECT retry_count FROM pending_attendances WHERE id = ?1");
        read.bind(1, id);
        if (!read.step()) {
            throw OfflineStoreError("No queue row with id " + std::to_string(id));
        }
        const std::int64_t retries = read.int64(0);
        SqliteStatement write = db.prepare("UPDATE pending_attendances SET status = 'pending', error_message = NULL, "
                                           "retry_count = ?2 WHERE id = ?1");
        write.bind(1, id).bind(2, retries + 1).run();
    });
    pendingAttendancesChanged();
    co_await done;
}

QCoro::Task<> OfflineDatabase::resetStuckSyncingRecords() {
    return changeQueue("UPDATE pending_attendances SET status = 'pending' WHERE status = 'syncing'", {});
}

QCoro::Task<> OfflineDatabase::deleteOldSynced() {
    const std::int64_t cutoff = m_clock.now().secondsSinceEpoch() - kSyncedRowLifetimeSeconds;
    return changeQueue("DELETE FROM pending_attendances WHERE status = 'synced' AND synced_at < ?1", {cutoff});
}

QCoro::Task<std::vector<PendingAttendance>> OfflineDatabase::getPendingRecords() {
    auto result = run([](SqliteConnection& db) {
        // id only orders rows created within the same second, oldest insert first.
        SqliteStatement s = db.prepare(
            select(kPendingColumns, "FROM pending_attendances WHERE status = 'pending' ORDER BY created_at, id"));
        return readAll(s, readPending);
    });
    co_return co_await result;
}

QCoro::Task<std::int64_t> OfflineDatabase::getPendingCount() {
    auto result = run(countPending);
    co_return co_await result;
}

QCoro::Task<std::vector<PendingAttendance>> OfflineDatabase::getUnsyncedRecordsForService(std::int64_t serviceId,
                                                                                          DateTime day) {
    const LocalDay bounds = portalDay(portalDate(day));
    const std::int64_t from = bounds.start.secondsSinceEpoch();
    const std::int64_t to = bounds.end.secondsSinceEpoch();
    // A deletion's kind name as toRow stores it, so the name lives in one place.
    const QString deletion = toRow(DeletionSubmission{}).submissionType;
    auto result = run([serviceId, from, to, deletion](SqliteConnection& db) {
        SqliteStatement s = db.prepare(select(
            kPendingColumns, "FROM pending_attendances WHERE service_id = ?1 AND submission_type <> ?4 "
                             "AND status IN ('pending', 'syncing', 'failed') AND scan_time >= ?2 AND scan_time < ?3 "
                             "ORDER BY scan_time DESC"));
        s.bind(1, serviceId).bind(2, from).bind(3, to).bind(4, deletion);
        return readAll(s, readPending);
    });
    co_return co_await result;
}

QCoro::Task<> OfflineDatabase::deleteRecord(std::int64_t id) {
    return changeQueue("DELETE FROM pending_attendances WHERE id = ?1", {id});
}

QCoro::Task<OfflineDatabase::UnsentDeletion> OfflineDatabase::deleteUnsentRecord(std::int64_t id) {
    // The read and the delete run as one job, so the sync engine cannot mark the row between them.
    auto done = run([id](SqliteConnection& db) {
        SqliteStatement read = db.prepare("SELECT status, server_record_id FROM pending_attendances WHERE id = ?1");
        read.bind(1, id);
        UnsentDeletion result;
        if (!read.step()) {
            return result;
        }
        const std::string status = read.text(0).toStdString();
        if (status == "syncing") {
            result.outcome = UnsentDeletion::Outcome::sending;
            return result;
        }
        if (status == "synced") {
            result.outcome = UnsentDeletion::Outcome::confirmed;
            if (!read.isNull(1)) {
                result.serverRecordId = read.int64(1);
            }
            return result;
        }
        SqliteStatement remove = db.prepare("DELETE FROM pending_attendances WHERE id = ?1");
        remove.bind(1, id).run();
        return result;
    });
    pendingAttendancesChanged();
    co_return co_await done;
}

QCoro::Task<std::vector<PendingAttendance>> OfflineDatabase::getFailedRecords() {
    auto result = run([](SqliteConnection& db) {
        SqliteStatement s = db.prepare(select(
            kPendingColumns, "FROM pending_attendances WHERE status = 'failed' ORDER BY scan_time DESC, id DESC"));
        return readAll(s, readPending);
    });
    co_return co_await result;
}

QCoro::Task<> OfflineDatabase::retryFailed(std::int64_t id) {
    auto done = run([id](SqliteConnection& db) {
        SqliteStatement write = db.prepare("UPDATE pending_attendances SET status = 'pending', error_message = NULL, "
                                           "retry_count = 0 WHERE id = ?1 AND status = 'failed'");
        write.bind(1, id);
        write.run();
        if (db.queryInt64("SELECT changes()") == 0) {
            throw OfflineStoreError("No failed queue row with id " + std::to_string(id));
        }
    });
    pendingAttendancesChanged();
    co_await done;
}

QCoro::Task<std::vector<QueueStatusCount>> OfflineDatabase::getQueueCountsByStatus() {
    auto result = run([](SqliteConnection& db) {
        SqliteStatement s =
            db.prepare("SELECT status, COUNT(*) FROM pending_attendances GROUP BY status ORDER BY status");
        std::vector<QueueStatusCount> counts;
        while (s.step()) {
            counts.push_back({s.text(0), s.int64(1)});
        }
        return counts;
    });
    co_return co_await result;
}

QCoro::Task<std::optional<DateTime>> OfflineDatabase::getPeopleCachedAt() {
    auto result = run([](SqliteConnection& db) -> std::optional<DateTime> {
        SqliteStatement s = db.prepare("SELECT MAX(cached_at) FROM cached_people");
        if (!s.step() || s.isNull(0)) {
            return std::nullopt;
        }
        return DateTime::fromSecondsSinceEpoch(s.int64(0));
    });
    co_return co_await result;
}

// --- Reference and people caches --------------------------------------------------------------

template <typename Companion>
QCoro::Task<> OfflineDatabase::replaceCacheSet(std::vector<Companion> rows, const char* deleteSql,
                                               std::optional<std::int64_t> scope) {
    requireInsertColumns(rows);
    auto done = run([rows = std::move(rows), deleteSql, scope](SqliteConnection& db) {
        // Delete and insert commit together: a failed insert keeps the old set, and no reader on
        // another connection ever sees the set empty.
        SqliteConnection::Transaction transaction(db);
        SqliteStatement remove = db.prepare(deleteSql);
        if (scope) {
            remove.bind(1, *scope);
        }
        remove.run();
        insertRows(db, rows);
        transaction.commit();
    });
    co_await done;
}

QCoro::Task<> OfflineDatabase::cacheRegions(std::vector<CachedRegionsCompanion> regions) {
    return replaceCacheSet(std::move(regions), "DELETE FROM cached_regions", std::nullopt);
}

QCoro::Task<> OfflineDatabase::cacheChurchesForRegion(std::int64_t regionId,
                                                      std::vector<CachedChurchesCompanion> churches) {
    return replaceCacheSet(std::move(churches), "DELETE FROM cached_churches WHERE region_id = ?1", regionId);
}

QCoro::Task<> OfflineDatabase::cacheServicesForCongregation(std::int64_t churchId,
                                                            std::vector<CachedServicesCompanion> services) {
    return replaceCacheSet(std::move(services), "DELETE FROM cached_services WHERE congregation_id = ?1", churchId);
}

QCoro::Task<> OfflineDatabase::cachePeople(std::vector<CachedPeopleCompanion> people) {
    requireInsertColumns(people);
    auto done = run([people = std::move(people), session = m_session](SqliteConnection& db) mutable {
        // As replaceCacheSet; the directory in memory is read again in the same job, so no search
        // ever sees it out of step with the rows.
        SqliteConnection::Transaction transaction(db);
        db.exec("DELETE FROM cached_people");
        insertRows(db, people);
        transaction.commit();
        // The rows are in the file: let them go first, so that they and the directory read from
        // them are never held at once (about 800 MB and 160 MB at a million people).
        std::vector<CachedPeopleCompanion>().swap(people);
        session->rereadPeopleAfterRefresh(db);
    });
    co_await done;
}

namespace {

std::string stagingTableSql() {
    std::string sql = kCreateCachedPeople;
    const std::string live = "cached_people (";
    sql.replace(sql.find(live), live.size(), std::string(kPeopleStagingTable) + " (");
    return sql;
}

} // namespace

QCoro::Task<> OfflineDatabase::beginPeopleStaging() {
    auto done = run([session = m_session](SqliteConnection& db) {
        session->stagingError = nullptr;
        db.exec(kDropPeopleStaging);
        // No index until the swap: building one over the whole table at the end costs less than
        // keeping it in order through a million inserts.
        db.exec(stagingTableSql().c_str());
    });
    co_await done;
}

QCoro::Task<> OfflineDatabase::stagePeople(std::vector<CachedPeopleCompanion> people) {
    auto done = run([people = std::move(people), session = m_session](SqliteConnection& db) {
        if (session->stagingError) {
            return;
        }
        try {
            // Checked in the job, so that a refused page, too, keeps the staged rows from the cache.
            requireInsertColumns(people);
            // A staged page is worth nothing until the swap, whose commit syncs the log with every
            // page before it; syncing each page as well would only slow the download down.
            db.exec("PRAGMA synchronous = NORMAL");
            try {
                SqliteConnection::Transaction transaction(db);
                insertRows(db, people, kPeopleStagingTable);
                transaction.commit();
            } catch (...) {
                db.exec("PRAGMA synchronous = FULL");
                throw;
            }
            db.exec("PRAGMA synchronous = FULL");
        } catch (...) {
            session->stagingError = std::current_exception();
            throw;
        }
    });
    co_await done;
}

QCoro::Task<> OfflineDatabase::commitPeopleStaging() {
    auto done = run([session = m_session, worker = m_worker.get()](SqliteConnection& db) {
        if (const std::exception_ptr failure = std::exchange(session->stagingError, nullptr)) {
            db.exec(kDropPeopleStaging);
            std::rethrow_exception(failure);
        }
        if (!db.columnExists(QString::fromLatin1(kPeopleStagingTable), QStringLiteral("id"))) {
            throw OfflineStoreError("No people directory refresh was under way");
        }
        {
            // Readers on another connection see the old table or the new one, never neither. The
            // old table's pages go to the file's free list (and from there back to the file system).
            SqliteConnection::Transaction transaction(db);
            db.exec("DROP TABLE cached_people");
            db.exec("ALTER TABLE cached_people_staging RENAME TO cached_people");
            db.exec(kCreateNfcIndex);
            db.exec(kCreateNfcNoCaseIndex);
            transaction.commit();
        }
        session->rereadPeopleAfterRefresh(db);
        // The old table's pages go back to the file system in steps, with other jobs between them,
        // and then the log the swap filled is emptied and cut back; the commit does not wait for
        // that. Posted from here: the worker outlives every job it runs, the store may not.
        worker->post([worker, session] { releaseFreePages(*worker, session); });
    });
    co_await done;
}

void OfflineDatabase::releaseFreePages(SerialWorker& worker, const std::shared_ptr<Session>& session) {
    try {
        SqliteConnection& db = session->connection();
        if (db.queryInt64("PRAGMA auto_vacuum") == kIncrementalVacuum && db.queryInt64("PRAGMA freelist_count") > 0) {
            db.exec(("PRAGMA incremental_vacuum(" + std::to_string(kVacuumPagesPerJob) + ")").c_str());
            // The next step queues behind whatever was asked for meanwhile. Refused once the store
            // is closing, when the log is emptied now instead.
            if (worker.post([worker = &worker, session] { releaseFreePages(*worker, session); })) {
                return;
            }
        }
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception& e) {
        // The refresh has committed; what is left is only the file's size.
        trace(QStringLiteral("offline store: free pages not released: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> OfflineDatabase::discardPeopleStaging() {
    auto done = run([session = m_session](SqliteConnection& db) {
        session->stagingError = nullptr;
        db.exec(kDropPeopleStaging);
    });
    co_await done;
}

QCoro::Task<std::vector<CachedRegion>> OfflineDatabase::getAllCachedRegions() {
    auto result = run([](SqliteConnection& db) {
        SqliteStatement s = db.prepare(select(kRegionColumns, "FROM cached_regions ORDER BY region_name"));
        return readAll(s, readRegion);
    });
    co_return co_await result;
}

QCoro::Task<std::vector<CachedChurche>> OfflineDatabase::getCachedChurchesByRegion(std::int64_t regionId) {
    auto result = run([regionId](SqliteConnection& db) {
        SqliteStatement s =
            db.prepare(select(kChurchColumns, "FROM cached_churches WHERE region_id = ?1 ORDER BY name"));
        s.bind(1, regionId);
        return readAll(s, readChurch);
    });
    co_return co_await result;
}

QCoro::Task<std::vector<CachedService>> OfflineDatabase::getCachedServicesByCongregation(std::int64_t churchId) {
    auto result = run([churchId](SqliteConnection& db) {
        SqliteStatement s = db.prepare(
            select(kServiceColumns, "FROM cached_services WHERE congregation_id = ?1 ORDER BY service_name"));
        s.bind(1, churchId);
        return readAll(s, readService);
    });
    co_return co_await result;
}

QCoro::Task<std::int64_t> OfflineDatabase::getCachedPeopleCount() {
    auto result = run([](SqliteConnection& db) { return db.queryInt64("SELECT COUNT(*) FROM cached_people"); });
    co_return co_await result;
}

namespace {

std::optional<CachedPeopleData> personByNfcNumber(SqliteConnection& db, const QString& cardNumber) {
    SqliteStatement exact = db.prepare(select(kPeopleColumns, "FROM cached_people WHERE nfc_number = ?1 LIMIT 1"));
    exact.bind(1, cardNumber);
    if (exact.step()) {
        return readPerson(exact);
    }
    // Only a card that no other person's card also matches ignoring case: a guess between two
    // people would record the wrong one.
    SqliteStatement anyCase = db.prepare(
        select(kPeopleColumns, "FROM cached_people WHERE nfc_number = ?1 COLLATE NOCASE ORDER BY id LIMIT 2"));
    anyCase.bind(1, cardNumber);
    if (!anyCase.step()) {
        return std::nullopt;
    }
    CachedPeopleData person = readPerson(anyCase);
    if (anyCase.step() && readPerson(anyCase).id != person.id) {
        return std::nullopt;
    }
    return person;
}

} // namespace

QCoro::Task<std::optional<CachedPeopleData>> OfflineDatabase::getPersonByNfcNumber(QString cardNumber) {
    auto result = run([cardNumber](SqliteConnection& db) { return personByNfcNumber(db, cardNumber); });
    co_return co_await result;
}

QCoro::Task<std::optional<CachedPeopleData>> OfflineDatabase::getPeopleById(std::int64_t personId) {
    auto result = run([personId](SqliteConnection& db) -> std::optional<CachedPeopleData> {
        SqliteStatement s = db.prepare(select(kPeopleColumns, "FROM cached_people WHERE id = ?1 LIMIT 2"));
        s.bind(1, personId);
        if (!s.step()) {
            return std::nullopt;
        }
        CachedPeopleData person = readPerson(s);
        if (s.step()) {
            throw OfflineStoreError("Several cached people have id " + std::to_string(personId));
        }
        return person;
    });
    co_return co_await result;
}

QCoro::Task<PeopleDirectory::Hits> OfflineDatabase::findCachedPeople(QString query) {
    const std::optional<QString> birthDate = birthDatePattern(query);
    auto result = run([session = m_session, query, birthDate](SqliteConnection& db) {
        if (const std::shared_ptr<const PeopleDirectory> people = session->currentPeople(db)) {
            const std::optional<QByteArray> suffix =
                birthDate ? std::optional(birthDate->mid(1).toLatin1()) : std::nullopt;
            if (std::optional<std::vector<std::uint32_t>> rows = people->search(query.toUtf8(), suffix)) {
                return PeopleDirectory::Hits{people, std::move(*rows)};
            }
        }
        // The plain scan, for what the directory in memory cannot answer exactly. LIKE on each of
        // the four columns, in one function call per row.
        std::string where = "FROM cached_people WHERE like_any(?1, chinese_name, english_name, hp, nfc_number)";
        if (birthDate) {
            where += " OR birth_date LIKE ?2";
        }
        where += " ORDER BY rowid";
        SqliteStatement s = db.prepare(select(kPeopleColumns, where.c_str()));
        s.bind(1, QStringLiteral("%") + query + QStringLiteral("%"));
        if (birthDate) {
            s.bind(2, *birthDate);
        }
        const std::vector<CachedPeopleData> found = readAll(s, readPerson);
        PeopleDirectory::Hits hits{PeopleDirectory::of(found), std::vector<std::uint32_t>(found.size())};
        std::iota(hits.rows.begin(), hits.rows.end(), 0U);
        return hits;
    });
    co_return co_await result;
}

QCoro::Task<std::vector<CachedPeopleData>> OfflineDatabase::searchPeopleCache(QString query) {
    const PeopleDirectory::Hits hits = co_await findCachedPeople(std::move(query));
    std::vector<CachedPeopleData> rows;
    rows.reserve(hits.rows.size());
    for (const std::uint32_t row : hits.rows) {
        rows.push_back(hits.directory->row(row));
    }
    co_return rows;
}

} // namespace pewmark
