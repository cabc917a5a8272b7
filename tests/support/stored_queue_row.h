#pragma once

#include "models/date_time.h"
#include "models/submission.h"
#include "platform/sqlite_connection.h"
#include "store/offline_database.h"
#include "support/await_task.h"

#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pewmark::test {

// A queue row as stored, read over a second connection so the test sees what is on disk.
struct StoredRow {
    std::string status;
    int retryCount = -1;
    std::optional<std::string> errorMessage;
    std::optional<std::int64_t> serverRecordId;
    std::optional<std::string> serverResponseJson;
};

// NULL is tested first because sqlite3_column_text returns a null pointer for it, which
// std::string cannot take. The text is copied since SQLite's pointer does not outlive the
// statement.
inline std::optional<std::string> textColumn(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
}

inline StoredRow readRow(const QString& path, std::int64_t id) {
    sqlite3* db = nullptr;
    StoredRow row;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        // SQLite usually hands back a handle even when opening fails, and it still has to be
        // closed; closing null does nothing.
        sqlite3_close(db);
        return row;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT status, retry_count, error_message, server_record_id, server_response_json "
                       "FROM pending_attendances WHERE id = ?",
                       -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, id);
    if (sqlite3_step(statement) == SQLITE_ROW) {
        row.status = *textColumn(statement, 0);
        row.retryCount = sqlite3_column_int(statement, 1);
        row.errorMessage = textColumn(statement, 2);
        // sqlite3_column_int64 returns 0 for NULL, so only the type tells an unset id from a
        // stored 0.
        if (sqlite3_column_type(statement, 3) != SQLITE_NULL) {
            row.serverRecordId = sqlite3_column_int64(statement, 3);
        }
        row.serverResponseJson = textColumn(statement, 4);
    } else {
        row.status = "(missing)";
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so the
    // order matters.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return row;
}

// Writes a queue row as another program or an earlier version may have left it, which
// insertPending cannot: any kind name, any column NULL. Returns the row's id.
inline std::int64_t writeQueueRow(OfflineDatabase& database, const QString& key, DateTime scanTime,
                                  std::int64_t serviceId, const SubmissionRow& columns) {
    // The store creates the file and its tables on its first operation.
    await(database.getPendingCount());
    SqliteConnection db(database.path());
    SqliteStatement insert = db.prepare(
        "INSERT INTO pending_attendances (idempotency_key, submission_type, card_number, people_id, chinese_name, "
        "phone_number, target_server_id, display_name, service_id, scan_time) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    insert.bind(1, key)
        .bind(2, columns.submissionType)
        .bind(3, columns.cardNumber)
        .bind(4, columns.peopleId)
        .bind(5, columns.chineseName)
        .bind(6, columns.phoneNumber)
        .bind(7, columns.targetServerId)
        .bind(8, columns.displayName)
        .bind(9, serviceId)
        .bind(10, scanTime.secondsSinceEpoch());
    insert.run();
    return db.lastInsertRowId();
}

} // namespace pewmark::test
