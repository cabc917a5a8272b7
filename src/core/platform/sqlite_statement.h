#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace pewmark {

// One value as SQLite stores it in this program: NULL, an integer or a text.
class SqliteValue {
public:
    enum class Kind { Null, Integer, Text };

    SqliteValue() = default;
    SqliteValue(std::nullptr_t) {}
    SqliteValue(std::int64_t value)
        : m_kind(Kind::Integer)
        , m_integer(value) {}
    SqliteValue(QString value)
        : m_kind(Kind::Text)
        , m_text(std::move(value)) {}

    Kind kind() const { return m_kind; }
    std::int64_t integer() const { return m_integer; }
    const QString& text() const { return m_text; }

private:
    Kind m_kind = Kind::Null;
    std::int64_t m_integer = 0;
    QString m_text;
};

// A prepared statement; finalized when it goes out of scope. Parameters are numbered from 1,
// result columns from 0, as in SQLite.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, std::nullptr_t);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bind(int index, const SqliteValue& value);
    template <typename T> SqliteStatement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // Runs to the next result row: true when a row is ready, false when the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Makes the statement ready to run again with new parameters.
    void reset();

    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    QString text(int column) const;
    // The value as SQLite's UTF-8 text, valid until the next step or reset; empty for NULL.
    std::string_view bytes(int column) const;
    std::optional<std::int64_t> optionalInt64(int column) const;
    std::optional<QString> optionalText(int column) const;

private:
    [[noreturn]] void fail(int rc) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace pewmark
