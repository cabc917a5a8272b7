#pragma once

#include "platform/sqlite_statement.h"

#include <QString>

#include <cstdint>
#include <string_view>

struct sqlite3;

namespace pewmark {

// One SQLite connection, closed when it goes out of scope. Not thread-safe: one thread uses it.
class SqliteConnection {
public:
    // Opens (creating if needed) the file for reading and writing. Throws SqliteError.
    explicit SqliteConnection(const QString& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    SqliteStatement prepare(std::string_view sql) { return SqliteStatement(m_db, sql); }
    // Runs one or more statements that take no parameters.
    void exec(const char* sql);
    // The first column of the first row of a query that takes no parameters.
    std::int64_t queryInt64(std::string_view sql);
    QString queryText(std::string_view sql);

    std::int64_t lastInsertRowId() const;
    bool isReadOnly() const;
    // Whether `table` has a column named `column` (PRAGMA table_info).
    bool columnExists(const QString& table, const QString& column);

    // Adds the SQL function like_any(pattern, a, b, ...): 1 when any of a, b, ... matches `pattern`
    // exactly as `a LIKE pattern OR b LIKE pattern OR ...` would, 0 otherwise (NULLs never match).
    // One call per row instead of one per column makes a scan over several columns much cheaper.
    void addLikeAnyFunction();

    // BEGIN IMMEDIATE on construction; rolls back unless commit() was called.
    class Transaction {
    public:
        explicit Transaction(SqliteConnection& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        SqliteConnection& m_db;
        bool m_done = false;
    };

private:
    sqlite3* m_db = nullptr;
};

} // namespace pewmark
