#include "store/offline_database.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pewmark::test {
namespace {

using ::testing::Contains;

// A Windows user name in Chinese puts the documents folder, and with it the store, under such a
// path; SQLite takes file names as UTF-8 on every system, whatever the local 8-bit encoding is.
TEST(OfflineDatabasePath, AStoreUnderAPathWithChineseCharactersAndSpacesOpensWritesAndReopens) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = temp.filePath(QStringLiteral("用户 张伟/My Documents/教会 门口"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/attendance_offline.sqlite");
    const DateTime scanTime = DateTime::local(2025, 3, 9, 10, 0);

    {
        OfflineDatabase db(path);
        await(db.insertPending(QStringLiteral("key-1"), scanTime, 12,
                               NewPersonSubmission{.chineseName = QStringLiteral("王小明")}));
    }

    // The file is where it was asked for, under exactly that name, and is an SQLite file.
    EXPECT_THAT(QDir(folder).entryList(QDir::Files), Contains(QStringLiteral("attendance_offline.sqlite")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(16), QByteArray("SQLite format 3\0", 16));
    file.close();
    // Nothing was made beside the folder under a garbled name.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("用户 张伟")});

    OfflineDatabase reopened(path);
    const std::vector<PendingAttendance> rows = await(reopened.getPendingRecords());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].idempotencyKey, QStringLiteral("key-1"));
    EXPECT_EQ(rows[0].chineseName, QStringLiteral("王小明"));
}

} // namespace
} // namespace pewmark::test
