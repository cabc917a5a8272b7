/*
 * Wraps one SQLite handle from opening to closing and turns SQLite's result codes into
 * SqliteError. Queries go through prepare() to a SqliteStatement that borrows the handle, while
 * exec() runs SQL without parameters, including the BEGIN and COMMIT of Transaction. likeAny() is
 * a callback that SQLite can call from a query once addLikeAnyFunction() has registered it on the
 * connection.
 */
#include "platform/sqlite_connection.h"

#include "platform/sqlite_error.h"

#include <QFile>

#include <sqlite3.h>

namespace pewmark {

SqliteConnection::SqliteConnection(const QString& path) {
    // The connection never leaves its one thread, so SQLite's own mutexes would only cost time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the message belongs to
        // that handle, so message and code are copied before it is closed. The destructor does not
        // run when a constructor throws, so the handle has to be closed here.
        const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        const int extended = m_db != nullptr ? sqlite3_extended_errcode(m_db) : rc;
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw SqliteError(extended, message);
    }
    // Later calls then return codes such as 2067 (SQLITE_CONSTRAINT_UNIQUE), from which
    // SqliteError::code() gets 2067 & 0xff = 19, SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(m_db, 1);
}

SqliteConnection::~SqliteConnection() {
    sqlite3_close_v2(m_db);
}

void SqliteConnection::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw SqliteError(sqlite3_extended_errcode(m_db), message);
    }
}

std::int64_t SqliteConnection::queryInt64(std::string_view sql) {
    SqliteStatement statement = prepare(sql);
    // A query without rows and a NULL in the first column both give 0.
    return statement.step() ? statement.int64(0) : 0;
}

QString SqliteConnection::queryText(std::string_view sql) {
    SqliteStatement statement = prepare(sql);
    return statement.step() ? statement.text(0) : QString();
}

std::int64_t SqliteConnection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

bool SqliteConnection::isReadOnly() const {
    // SQLite can open a write-protected file read-only even though the constructor asks for write
    // access, so a successful open does not prove that writes will work.
    return sqlite3_db_readonly(m_db, "main") == 1;
}

namespace {

// sqlite3_strlike is SQLite's own LIKE matcher (ASCII letters in either case, % and _ as wildcards);
// the checks around it are those the LIKE operator makes before matching.
void likeAny(sqlite3_context* context, int argc, sqlite3_value** argv) {
    static const bool blobsNeverMatch = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") == 1;
    if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        (blobsNeverMatch && sqlite3_value_type(argv[0]) == SQLITE_BLOB)) {
        sqlite3_result_int(context, 0);
        return;
    }
    // The text is fetched before its length because this call converts the value to UTF-8;
    // sqlite3_value_bytes() then counts the bytes of that converted text.
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (sqlite3_value_bytes(argv[0]) >
        sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    if (pattern == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    for (int i = 1; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        if (type == SQLITE_NULL || (blobsNeverMatch && type == SQLITE_BLOB)) {
            continue;
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        // sqlite3_strlike returns 0 for a match. With the pattern %ab% and the values NULL and
        // xABy, the NULL is skipped, xABy matches and the result is 1.
        if (text != nullptr && sqlite3_strlike(pattern, text, 0) == 0) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

} // namespace

void SqliteConnection::addLikeAnyFunction() {
    // The -1 accepts any number of arguments. The registration belongs to this connection alone,
    // so each connection that uses like_any needs its own call.
    const int rc = sqlite3_create_function(m_db, "like_any", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                           nullptr, likeAny, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw SqliteError(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
    }
}

bool SqliteConnection::columnExists(const QString& table, const QString& column) {
    // The table-valued form of PRAGMA table_info takes the table name as a bound parameter.
    SqliteStatement statement = prepare("SELECT name FROM pragma_table_info(?1)");
    statement.bind(1, table);
    while (statement.step()) {
        if (statement.text(0) == column) {
            return true;
        }
    }
    return false;
}

SqliteConnection::Transaction::Transaction(SqliteConnection& db)
    : m_db(db) {
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
    // through the work. SQLite does not nest BEGIN: a second Transaction on the same connection
    // throws while the first is open.
    m_db.exec("BEGIN IMMEDIATE");
}

// The rollback calls sqlite3_exec directly because exec() throws, and an exception leaving a
// destructor would end the program.
SqliteConnection::Transaction::~Transaction() {
    if (!m_done) {
        // Nothing useful can be done if the rollback itself fails; SQLite then rolls back on close.
        sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void SqliteConnection::Transaction::commit() {
    // If COMMIT throws, m_done stays false and the destructor still rolls back.
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace pewmark
