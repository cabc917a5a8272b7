#pragma once

#include "platform/sqlite_connection.h"
#include "store/offline_database.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace pewmark::test {

// Returns once the store has answered every operation issued before the call and what waited on
// them has run: the store runs its jobs in order, so an answer to a later one means all of them.
inline void waitForStore(OfflineDatabase& database) {
    await(database.getPendingCount());
    QCoreApplication::processEvents();
}

// A fresh store file in its own temporary directory, with a pinned clock and a second, raw
// connection for arranging and inspecting rows the way another program would see them.
class OfflineStoreFixture : public ::testing::Test {
protected:
    OfflineStoreFixture() {
        EXPECT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("attendance_offline.sqlite"));
    }

    OfflineDatabase& db() {
        if (!m_db) {
            m_db = std::make_unique<OfflineDatabase>(m_path, m_clock);
        }
        return *m_db;
    }
    void closeDb() { m_db.reset(); }

    // A connection of its own to the store file; open it after the store has created the file.
    SqliteConnection raw() { return SqliteConnection(m_path); }

    QTemporaryDir m_dir;
    QString m_path;
    ManualClock m_clock{DateTime::local(2025, 3, 9, 10, 0)};
    std::unique_ptr<OfflineDatabase> m_db;
};

} // namespace pewmark::test
