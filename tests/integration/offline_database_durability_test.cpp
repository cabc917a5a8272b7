/*
 * Checks that a queued row is on disk by the time its insert returns, by killing a process right
 * after its last insert. The parent test runs this same executable again, with a filter that picks
 * the disabled child test, and passes the database path in an environment variable. The child's
 * printed lines tell the parent which inserts returned; the parent then opens the same file and
 * expects those rows.
 */
#include "store/offline_database.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace pewmark::test {
namespace {

constexpr const char* kStoreVariable = "PEWMARK_KILLED_STORE";
constexpr int kRows = 20;

// Runs only inside the child process started below: queues rows, reports each one whose insert has
// returned, and is then killed outright, with no chance to flush or close anything.
TEST(OfflineDatabaseDurability, DISABLED_ChildQueuesRowsAndIsKilled) {
    const QString path = qEnvironmentVariable(kStoreVariable);
    ASSERT_FALSE(path.isEmpty());
    OfflineDatabase db(path);
    for (int i = 0; i < kRows; ++i) {
        const PendingAttendance row = await(db.insertPending(QStringLiteral("key-%1").arg(i),
                                                             DateTime::local(2025, 3, 9, 10, 0), 12, CardSubmission{}));
        std::printf("queued %s\n", row.idempotencyKey.toUtf8().constData());
        // Standard output is a pipe here and so is buffered; SIGKILL would discard lines not yet
        // flushed.
        std::fflush(stdout);
    }
#ifdef Q_OS_UNIX
    std::raise(SIGKILL);
#endif
}

#ifdef Q_OS_UNIX
TEST(OfflineDatabaseDurability, AQueuedRowSurvivesTheProcessBeingKilled) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("attendance_offline.sqlite"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kStoreVariable), path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=OfflineDatabaseDurability.DISABLED_ChildQueuesRowsAndIsKilled"});
    ASSERT_TRUE(child.waitForFinished(60'000));
    // A failed assertion in the child would be a normal exit, so this shows that the signal ended
    // it.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QStringList reported = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n').filter("queued ");
    ASSERT_EQ(reported.size(), kRows) << child.readAllStandardError().toStdString();

    OfflineDatabase db(path);
    const std::vector<PendingAttendance> rows = await(db.getPendingRecords());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
    // All rows carry the same time, so they must come back in insertion order.
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].idempotencyKey, QStringLiteral("key-%1").arg(i));
    }
}
#endif

} // namespace
} // namespace pewmark::test
