/*
 * Owns one prepared SQLite statement and converts between its parameters and columns and Qt or
 * standard types. The usual order is to bind the parameters, call step() for each row and read the
 * columns while that row is current, then reset() before binding again. Errors from preparing,
 * binding and stepping all end in fail(), which throws SqliteError. The connection is only
 * borrowed and has to stay open while the statement is in use.
 */
#include "platform/sqlite_statement.h"

#include "platform/sqlite_error.h"

#include <sqlite3.h>

#include <utility>

namespace pewmark {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql)
    : m_db(db) {
    // The size is passed because a string_view need not end in a null character. Only the first
    // statement in the text is compiled, since the pointer to the remainder is not asked for. On
    // an error m_stmt is null, so the throw leaks nothing.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(other.m_db)
    , m_stmt(std::exchange(other.m_stmt, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        // The old statement is finalized before its pointer is overwritten; on self-assignment
        // this would destroy the very statement being kept, hence the check above.
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

// SQLite refuses to bind to a statement that has been stepped and not reset since; that arrives
// here as an exception.
SqliteStatement& SqliteStatement::bind(int index, std::nullptr_t) {
    if (const int rc = sqlite3_bind_null(m_stmt, index); rc != SQLITE_OK) {
        fail(rc);
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    if (const int rc = sqlite3_bind_int64(m_stmt, index, value); rc != SQLITE_OK) {
        fail(rc);
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, which it must because utf8 is gone when this
    // method returns. A null QString is bound as empty text, not as NULL; for NULL, pass nullptr
    // or an empty optional.
    if (const int rc =
            sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        rc != SQLITE_OK) {
        fail(rc);
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const SqliteValue& value) {
    switch (value.kind()) {
    case SqliteValue::Kind::Null:
        return bind(index, nullptr);
    case SqliteValue::Kind::Integer:
        return bind(index, value.integer());
    case SqliteValue::Kind::Text:
        return bind(index, value.text());
    }
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(rc);
}

void SqliteStatement::run() {
    // Rows are discarded, but stepping goes on to the end, because a statement left midway keeps
    // its transaction open.
    while (step()) {
    }
}

void SqliteStatement::reset() {
    // sqlite3_reset leaves the bindings in place, so they are cleared separately; a parameter not
    // bound again is then NULL rather than the previous run's value. The result is ignored because
    // step() has already thrown any error it would repeat.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::int64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

QString SqliteStatement::text(int column) const {
    // The text comes before the byte count, as the conversion to UTF-8 can change the length. A
    // NULL column gives a null pointer and so a null QString.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

std::string_view SqliteStatement::bytes(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (data == nullptr) {
        return {};
    }
    return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::optional<std::int64_t> SqliteStatement::optionalInt64(int column) const {
    // The type is checked before the value is read, because SQLite leaves it undefined after a
    // conversion.
    if (isNull(column)) {
        return std::nullopt;
    }
    return int64(column);
}

std::optional<QString> SqliteStatement::optionalText(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

void SqliteStatement::fail(int rc) const {
    // A failed step leaves the statement needing a reset before it can run again.
    if (m_stmt != nullptr) {
        sqlite3_reset(m_stmt);
    }
    // If the connection reports no error, the caller's rc is used instead, so the exception still
    // carries a failure code.
    const int extended = m_db != nullptr ? sqlite3_extended_errcode(m_db) : rc;
    throw SqliteError(extended != SQLITE_OK ? extended : rc,
                      m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
}

} // namespace pewmark
