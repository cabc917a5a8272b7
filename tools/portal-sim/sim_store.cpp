/*
 * Wraps one SQLite connection so that failures surface as StoreError and resources are released by
 * destructors. Opening a store sets up the connection and creates the tables that don't exist yet.
 * A query is then prepared as a Statement, bound, stepped and read row by row, while a Transaction
 * groups several of them and rolls back unless committed. All of it shares the store's connection,
 * so the transaction state, the last insert id and the change count belong to the connection, not
 * to one caller.
 */
#include "sim_store.h"

#include <sqlite3.h>

namespace pewmark::sim {

namespace {

// Run at every open, so each statement has IF NOT EXISTS. A table that already exists is left as
// it is, so a column added here doesn't reach an older data file. SQLite treats NULLs as distinct
// under UNIQUE, so many cards may lack a card_nfc_number. The index on attendances.idempotency_key
// isn't unique; the primary key of idempotency_keys is what keeps keys single.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  user_type TEXT NOT NULL,
  region_id INTEGER,
  congregation_id INTEGER);
CREATE TABLE IF NOT EXISTS regions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  region_name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS congregations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  congregation_name TEXT NOT NULL,
  region_id INTEGER NOT NULL REFERENCES regions(id),
  status INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS services (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  service_name TEXT NOT NULL,
  congregation_id INTEGER NOT NULL REFERENCES congregations(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS services_congregation ON services(congregation_id);
CREATE TABLE IF NOT EXISTS people (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  chinese_name TEXT,
  english_name TEXT,
  email TEXT,
  hp TEXT,
  identity_number TEXT,
  identity_type TEXT,
  sex INTEGER,
  birth_date TEXT,
  religion INTEGER,
  is_trashed INTEGER NOT NULL DEFAULT 0,
  congregation_id INTEGER,
  service_id INTEGER,
  has_photo INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS people_congregation ON people(congregation_id);
CREATE TABLE IF NOT EXISTS member_cards (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  people_id INTEGER NOT NULL REFERENCES people(id),
  card_number TEXT NOT NULL,
  card_nfc_number TEXT UNIQUE,
  old_card_number TEXT,
  date TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS member_cards_people ON member_cards(people_id);
CREATE TABLE IF NOT EXISTS attendances (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  people_id INTEGER NOT NULL REFERENCES people(id),
  service_id INTEGER NOT NULL REFERENCES services(id),
  time_us INTEGER NOT NULL,
  check_in_method TEXT NOT NULL,
  idempotency_key TEXT,
  created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS attendances_service_time ON attendances(service_id, time_us);
CREATE INDEX IF NOT EXISTS attendances_key ON attendances(idempotency_key);
CREATE INDEX IF NOT EXISTS attendances_people ON attendances(people_id);
CREATE TABLE IF NOT EXISTS idempotency_keys (
  key TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL,
  status INTEGER NOT NULL,
  body TEXT NOT NULL,
  content_type TEXT NOT NULL);
)sql";

} // namespace

// Compiles just the first statement in sql. The length is passed, so the view needn't end in a
// zero byte. When this throws the destructor doesn't run, but a failed prepare leaves no statement
// to finalize.
Statement::Statement(sqlite3* db, std::string_view sql)
    : m_db(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        throw StoreError(std::string("prepare failed: ") + sqlite3_errmsg(db));
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

// Indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the text, so value may be a temporary.
// Binding to a statement that has been stepped fails until reset is called.
Statement& Statement::bind(int index, const SqlValue& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value))
        rc = sqlite3_bind_null(m_stmt, index);
    else if (const auto* i = std::get_if<std::int64_t>(&value))
        rc = sqlite3_bind_int64(m_stmt, index, *i);
    else {
        const auto& s = std::get<std::string>(value);
        rc = sqlite3_bind_text(m_stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        throw StoreError(std::string("bind failed: ") + sqlite3_errmsg(m_db));
    return *this;
}

// values[0] goes to parameter 1. Parameters beyond the list stay NULL on a fresh statement.
Statement& Statement::bindAll(const std::vector<SqlValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i) + 1, values[i]);
    return *this;
}

// True means a row is ready to read, false that the statement is finished. Anything else throws,
// including a lock still held after the busy timeout.
bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw StoreError(std::string("step failed: ") + sqlite3_errmsg(m_db));
}

// Steps to the end and discards rows; outside a transaction, a write is committed when its
// statement finishes.
void Statement::run() {
    while (step()) {
    }
}

// sqlite3_reset keeps the old bindings, so without the second call a parameter left unbound would
// reuse its previous value. The ignored return code repeats an error that step has already thrown.
void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

// Columns count from 0, unlike parameters. NULL reads as 0, so use optionalInt64 where the
// difference matters.
std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<std::int64_t> Statement::optionalInt64(int column) const {
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return int64(column);
}

// The text call comes first because it may convert the value, and the byte count must describe the
// converted form. The result is copied since SQLite's pointer dies with the next step.
std::string Statement::text(int column) const {
    const auto* p = sqlite3_column_text(m_stmt, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
             : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return text(column);
}

SimStore::SimStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle that carries the message, so it is read
        // before the close.
        std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(m_db, 5000);
    // A cache that holds a large directory keeps deep pages from rereading the file on every request.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-65536;");
    exec(kSchema);
}

// Statements must be destroyed first, because sqlite3_close refuses while one is still open.
SimStore::~SimStore() {
    sqlite3_close(m_db);
}

// Can run several statements; those before a failing one keep their effect unless a transaction is
// rolled back. The copy supplies the ending zero byte that sqlite3_exec needs.
void SimStore::exec(std::string_view sql) {
    char* error = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError(message);
    }
}

// Read this before anything else inserts on the connection, another thread included.
std::int64_t SimStore::lastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int SimStore::changes() const {
    return sqlite3_changes(m_db);
}

// Returns the first column of the first row. No row and NULL both give 0, the same as a stored 0.
std::int64_t SimStore::scalar(std::string_view sql, const std::vector<SqlValue>& args) {
    Statement st(m_db, sql);
    st.bindAll(args);
    return st.step() ? st.int64(0) : 0;
}

std::optional<std::string> SimStore::meta(const std::string& key) {
    Statement st(m_db, "SELECT value FROM meta WHERE key = ?");
    st.bind(1, key);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

// Inserts or overwrites in a single statement; excluded is the row that met the conflict.
void SimStore::setMeta(const std::string& key, const std::string& value) {
    Statement st(m_db,
                 "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.bind(1, key).bind(2, value).run();
}

// IMMEDIATE takes the write lock now, so waiting for another writer happens here and not halfway
// through the work. Transactions can't nest: a second BEGIN on the connection throws. Statements
// from other threads on the same store join the open transaction.
Transaction::Transaction(SimStore& store)
    : m_store(store) {
    m_store.exec("BEGIN IMMEDIATE");
}

// Exceptions are caught because one leaving a destructor would end the program.
Transaction::~Transaction() {
    if (!m_done) {
        try {
            m_store.exec("ROLLBACK");
        } catch (const StoreError&) {
            // Nothing more can be done: the connection reports the failure on its next use.
        }
    }
}

// m_done is set after COMMIT succeeds, so a commit that throws is still rolled back by the
// destructor.
void Transaction::commit() {
    m_store.exec("COMMIT");
    m_done = true;
}

} // namespace pewmark::sim
