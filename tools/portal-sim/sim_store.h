#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pewmark::sim {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bound SQL value; std::monostate is NULL.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const SqlValue& value);
    Statement& bindAll(const std::vector<SqlValue>& values);
    // True while a row is available; throws on any error.
    bool step();
    void run();
    void reset();

    std::int64_t int64(int column) const;
    std::optional<std::int64_t> optionalInt64(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// The sim's one SQLite connection. cpp-httplib serves on a thread pool, so every use of the
// connection happens while holding lock(); transactions never interleave. The lock is recursive so
// that an idempotent submission can hold it around a handler that takes it again.
class SimStore {
public:
    explicit SimStore(const std::string& path);
    ~SimStore();
    SimStore(const SimStore&) = delete;
    SimStore& operator=(const SimStore&) = delete;

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(m_mutex); }
    sqlite3* db() const { return m_db; }

    void exec(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    std::int64_t scalar(std::string_view sql, const std::vector<SqlValue>& args = {});

    std::optional<std::string> meta(const std::string& key);
    void setMeta(const std::string& key, const std::string& value);

private:
    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex;
};

// Commits on commit(); rolls back when left any other way.
class Transaction {
public:
    explicit Transaction(SimStore& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    SimStore& m_store;
    bool m_done = false;
};

} // namespace pewmark::sim
