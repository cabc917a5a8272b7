#pragma once

#include <stdexcept>
#include <string>

namespace pewmark {

// A failure reported by SQLite. what() is SQLite's own message, so callers can show it as it stands.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int extendedCode, const std::string& message)
        : std::runtime_error(message)
        , m_extendedCode(extendedCode) {}

    // The primary result code (SQLITE_CONSTRAINT, SQLITE_NOTADB, ...).
    int code() const { return m_extendedCode & 0xff; }
    // The extended result code (SQLITE_CONSTRAINT_UNIQUE, ...).
    int extendedCode() const { return m_extendedCode; }

private:
    int m_extendedCode;
};

} // namespace pewmark
