// The store on a full disk and over a file damaged while the program runs: each failing operation
// says plainly what happened, and nothing stored before it is lost or changed.

#include "platform/sqlite_error.h"
#include "support/full_disk.h"
#include "support/offline_store_fixture.h"
#include "support/store_snapshot.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace pewmark::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Compared for equality, so any change to the wording of this error must be made here too.
const std::string kDiskFull = "The disk is full, nothing was saved (database or disk is full)";

class StoreFaultsTest : public OfflineStoreFixture {
protected:
    // GoogleTest calls SetUp() before the test body, so the hook is in place before the body's
    // first store call.
    void SetUp() override { FullDisk::install(); }

    // Scan times on one fixed day that differ only by the minute, which must be 0 to 59.
    DateTime at(int minute) { return DateTime::local(2025, 3, 9, 10, minute); }

    // A queue with a row in each state and a filled cache, as a busy Sunday leaves it.
    struct Queue {
        std::int64_t pending, syncing, synced;
    };
    // Returns the row ids so that tests can address each state. Space must be available while it
    // runs.
    Queue fill() {
        // Braced initialisers are evaluated from left to right, so the rows are inserted in the
        // order pending, syncing, synced, and q.synced is the last id handed out.
        const Queue q{await(db().insertPending("k-pending", at(1), 7, CardSubmission{.cardNumber = "CARD0001"})).id,
                      await(db().insertPending("k-syncing", at(2), 7, ManualSubmission{.peopleId = 3})).id,
                      await(db().insertPending("k-synced", at(3), 7, NewPersonSubmission{.chineseName = "新"})).id};
        // New rows start as pending, so two of them are moved on here and "k-pending" stays as
        // inserted. That leaves a pending count of 1, which the tests rely on.
        await(db().markSyncing(q.syncing));
        await(db().markSynced(q.synced, 900, R"({"id":900})"));
        std::vector<CachedPeopleCompanion> people;
        // The card number is the id in decimal, so a lookup of "42" must find person 42.
        for (int i = 1; i <= 300; ++i) {
            people.push_back(
                {.id = i, .chineseName = QStringLiteral("成員%1").arg(i), .nfcNumber = QString::number(i)});
        }
        await(db().cachePeople(std::move(people)));
        await(db().cacheRegions({{.id = 1, .regionName = QStringLiteral("North")}}));
        await(db().cacheChurchesForRegion(1, {{.id = 2, .name = QStringLiteral("Grace"), .regionId = 1}}));
        await(db().cacheServicesForCongregation(2, {{.id = 7, .serviceName = QStringLiteral("Sunday")}}));
        return q;
    }
};

TEST_F(StoreFaultsTest, OnAFullDiskEveryWriteFailsPlainlyAndEarlierRowsStayAsTheyWere) {
    const Queue q = fill();
    // Taken while there is still room, to be compared after all the failed writes.
    const auto before = storeSnapshot(m_path);

    struct Case {
        const char* name;
        // A callable rather than a task, so that the store call itself is made inside the loop,
        // when the disk is already full.
        std::function<QCoro::Task<>()> write;
    };
    // Gives inserts the same result type as the other writes. The task is taken by value so that
    // it lives in the coroutine's frame, and an exception from it passes through co_await to the
    // caller.
    const auto discard = [](QCoro::Task<PendingAttendance> task) -> QCoro::Task<> { co_await std::move(task); };
    const Case cases[] = {
        {"card scan",
         [&] { return discard(db().insertPending("k1", at(5), 7, CardSubmission{.cardNumber = "CARD0002"})); }},
        {"manual check-in",
         [&] { return discard(db().insertPending("k2", at(5), 7, ManualSubmission{.peopleId = 4})); }},
        {"registration",
         [&] { return discard(db().insertPending("k3", at(5), 7, NewPersonSubmission{.chineseName = "王"})); }},
        {"deletion",
         [&] { return discard(db().insertPending("k4", at(5), 7, DeletionSubmission{.targetServerId = 900})); }},
        {"sync takes a row", [&] { return db().markSyncing(q.pending); }},
        {"sync records the portal's answer", [&] { return db().markSynced(q.syncing, 901, R"({"id":901})"); }},
        {"sync puts a row back", [&] { return db().resetToPending(q.syncing); }},
        {"sync counts a refusal", [&] { return db().resetToRetry(q.syncing); }},
        {"sync gives a row up", [&] { return db().markFailed(q.syncing, "Failed after 3 attempts: 400"); }},
        {"sync start", [&] { return db().resetStuckSyncingRecords(); }},
        {"usher deletes a local row", [&] { return db().deleteRecord(q.pending); }},
        {"people refresh", [&] { return db().cachePeople({{.id = 1, .chineseName = QStringLiteral("新名")}}); }},
        {"regions refresh", [&] { return db().cacheRegions({{.id = 5}}); }},
        {"churches refresh", [&] { return db().cacheChurchesForRegion(1, {{.id = 6, .regionId = 1}}); }},
        {"services refresh", [&] { return db().cacheServicesForCongregation(2, {{.id = 8}}); }},
    };

    // Starts only after fill() and the snapshot, which both need a working store.
    ScopedFullDisk disk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.write()), kDiskFull);
    }
    // Reads go on working, so cards are still recognised and the history still shows.
    EXPECT_EQ(await(db().getPendingCount()), 1);
    // The failed people refresh offered only person 1, so finding person 42 shows that the old
    // cache is still being served.
    EXPECT_EQ(await(db().getPersonByNfcNumber("42"))->id, 42);
    EXPECT_EQ(await(db().getAllCachedRegions()).size(), 1U);
    // Called while the object is still in scope, so the comparison and the writes below run with
    // room again.
    disk.spaceComesBack();

    EXPECT_EQ(storeSnapshot(m_path), before);
    // The same store takes writes again as soon as there is room: no restart, no reopen.
    const PendingAttendance later = await(db().insertPending("k1", at(6), 7, CardSubmission{.cardNumber = "CARD0002"}));
    // The new row must get an id above the ones fill() created, although it reuses the key of the
    // card scan that failed.
    EXPECT_GT(later.id, q.synced);
    await(db().markSynced(q.syncing, 901, R"({"id":901})"));
    await(db().cachePeople({{.id = 1, .chineseName = QStringLiteral("新名")}}));
    // The two are "k-pending" and the new "k1"; "k-syncing" has just been marked synced.
    EXPECT_EQ(await(db().getPendingRecords()).size(), 2U);
    // A refresh replaces the cached people rather than adding to them, so the 300 become 1.
    EXPECT_EQ(await(db().getCachedPeopleCount()), 1);
}

TEST_F(StoreFaultsTest, AFirstOpenOnAFullDiskIsTriedAgainOnceThereIsRoom) {
    {
        ScopedFullDisk disk;
        // Nothing has used the store yet, so this read is what opens it and meets the full disk.
        // The message is therefore the one for opening, which names the file, and not kDiskFull.
        const std::string error = errorOf(db().getPendingCount());
        EXPECT_EQ(error, "Cannot open the offline store " + QDir::toNativeSeparators(m_path).toStdString() +
                             ": database or disk is full (the disk is full, nothing was saved)");
        // A second call must give the same full message, not a vaguer one caused by the first
        // failure.
        EXPECT_EQ(errorOf(db().insertPending("k1", at(1), 7, CardSubmission{.cardNumber = "CARD0001"})), error);
    }
    const PendingAttendance row = await(db().insertPending("k1", at(1), 7, CardSubmission{.cardNumber = "CARD0001"}));
    EXPECT_EQ(row.status, "pending");
    EXPECT_EQ(await(db().getPendingCount()), 1);
}

TEST_F(StoreFaultsTest, DamageFoundWhileWorkingIsReportedAndTheRestOfTheFileStillServes) {
    const Queue q = fill();
    // Closing makes the next call open the file afresh, so the opening check runs on a file that
    // is still whole.
    closeDb();
    EXPECT_EQ(await(db().getPendingCount()), 1); // opened and checked while still whole

    // Another program damages the people pages behind the store's back, then writes to the
    // file, which makes the store drop what it had read and read the pages again.
    QByteArray bytes;
    {
        QFile f(m_path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    SqliteConnection other = raw();
    const std::int64_t pageSize = other.queryInt64("PRAGMA page_size");
    // SQLite numbers pages from 1, so page n starts at byte (n - 1) * pageSize.
    const std::int64_t peopleRoot = other.queryInt64("SELECT rootpage FROM sqlite_master WHERE name = 'cached_people'");
    // Ensures that the overwritten page lies wholly inside the bytes read, so the replacement
    // cannot lengthen the file.
    ASSERT_GT(bytes.size(), (peopleRoot + 1) * pageSize);
    // Replaces exactly one page with the same number of bytes. With 4096-byte pages and root page
    // 5, that would be bytes 16384 to 20479.
    bytes.replace(static_cast<qsizetype>((peopleRoot - 1) * pageSize), static_cast<qsizetype>(pageSize),
                  QByteArray(static_cast<qsizetype>(pageSize), '\xAB'));
    {
        QFile f(m_path);
        // ReadWrite does not empty the file on opening, as WriteOnly alone would.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(bytes);
    }
    // Besides changing the file, this adds a pending row, which is why the count below is 2 and no
    // longer 1.
    other.exec("INSERT INTO pending_attendances (idempotency_key, submission_type, service_id, scan_time) "
               "VALUES ('k-other', 'card', 7, 1741510000)");

    const std::string error = errorOf(db().getPersonByNfcNumber("42"));
    // Only the start is compared, because the text in the brackets is SQLite's detail.
    EXPECT_THAT(error, StartsWith("The offline store " + QDir::toNativeSeparators(m_path).toStdString() +
                                  " is damaged and was left as it is ("));
    // A lookup by id reads the same table and must report the damage in the same words.
    EXPECT_EQ(errorOf(db().getPeopleById(42)), error);

    // The queue lives on other pages: its rows are all there and it still takes new ones.
    EXPECT_EQ(await(db().getPendingCount()), 2);
    await(db().insertPending("k-new", at(7), 7, CardSubmission{.cardNumber = "CARD0009"}));
    await(db().markSynced(q.syncing, 901, R"({"id":901})"));
    const auto rows = await(db().getPendingRecords());
    // The three are "k-pending", "k-other" and "k-new"; "k-syncing" has left the list by being
    // marked synced.
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].id, q.pending);
    EXPECT_EQ(rows[0].cardNumber, QStringLiteral("CARD0001"));
    EXPECT_TRUE(QFile::exists(m_path));
}

} // namespace
} // namespace pewmark::test
