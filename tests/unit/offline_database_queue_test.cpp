/*
 * Exercises the queue of attendance rows that the offline store keeps in an SQLite file: inserts,
 * moves between pending, syncing, synced and failed, clean-up by age, the day query and the
 * subscription to the pending count. Changes go in through the store's awaited tasks. Results come
 * back through its queries or through a second, raw connection to the same file, which checks
 * stored values apart from the store's own reading code. Row stamps come from m_clock, so a test
 * sets the clock before the call whose stamp it checks. After closeDb, the next db() call works on
 * the same file again.
 */
#include "platform/sqlite_error.h"
#include "support/offline_store_fixture.h"
#include "support/scoped_time_zone.h"

#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

namespace pewmark::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The helpers split the work: insertCard goes through the store, while rowById and rowCount read
// the file directly and so also see rows that the pending queries leave out.
class QueueTest : public OfflineStoreFixture {
protected:
    // The card and name are fixed because the tests that use this vary just the key, the scan time
    // and the status. The creation time is not a parameter; it comes from m_clock at the moment of
    // the call.
    PendingAttendance insertCard(const QString& key, DateTime scanTime, std::int64_t serviceId = 12) {
        return await(db().insertPending(
            key, scanTime, serviceId,
            CardSubmission{.cardNumber = QStringLiteral("04A1B2C3"), .displayName = QStringLiteral("Ann")}));
    }
    // Fills in the id and the six selected columns and leaves the other members at their defaults.
    // Compare single fields of the result, not the whole row with one that insertPending returned.
    PendingAttendance rowById(std::int64_t id) {
        // Every status, so read through the day query's sibling: the raw file.
        SqliteConnection c = raw();
        SqliteStatement s = c.prepare("SELECT status, retry_count, error_message, server_record_id, "
                                      "server_response_json, synced_at FROM pending_attendances WHERE id = ?1");
        s.bind(1, id);
        // EXPECT and not ASSERT, because the fatal GoogleTest assertions can be used only in
        // functions that return void.
        EXPECT_TRUE(s.step());
        PendingAttendance row;
        row.id = id;
        row.status = s.text(0);
        row.retryCount = s.int64(1);
        row.errorMessage = s.optionalText(2);
        row.serverRecordId = s.optionalInt64(3);
        row.serverResponseJson = s.optionalText(4);
        // A NULL synced_at must stay an empty optional; converting it as a number would turn "not
        // synced yet" into a real point in time.
        if (!s.isNull(5)) {
            row.syncedAt = DateTime::fromSecondsSinceEpoch(s.int64(5));
        }
        return row;
    }
    // Counts rows of every status, so it can show that a row is gone and not merely no longer
    // pending.
    std::int64_t rowCount() { return raw().queryInt64("SELECT COUNT(*) FROM pending_attendances"); }
};

// The columns each kind is stored under are the file format: stores written by earlier versions
// hold these very names and columns, and must read the same.
TEST_F(QueueTest, InsertStoresEachSubmissionKindWithDefaultsAndWholeSecondTimes) {
    // The fraction lies close to the next second on purpose: rounding would store 10:15:31, while
    // the expected row below has 10:15:30, so this tells cutting off from rounding.
    const DateTime scan = DateTime::local(2025, 3, 9, 10, 15, 30, 900'000);
    // Pairs a submission with the columns it must fill. Columns not named in `stored` stay empty
    // and are compared too, so a value written to the wrong column fails the test.
    struct Case {
        Submission submission;
        SubmissionRow stored;
    };
    const Case cases[] = {
        {CardSubmission{.cardNumber = "04A1B2C3", .displayName = "Ann"},
         {.submissionType = "card", .cardNumber = "04A1B2C3", .displayName = "Ann"}},
        {ManualSubmission{.peopleId = 77, .displayName = "Bo"},
         {.submissionType = "manual", .peopleId = 77, .displayName = "Bo"}},
        {NewPersonSubmission{.chineseName = QString::fromUtf8("陳大文"), .displayName = "Chan"},
         {.submissionType = "new_person", .chineseName = QString::fromUtf8("陳大文"), .displayName = "Chan"}},
        {NewPersonSubmission{.chineseName = "Li", .phoneNumber = "0912345678", .displayName = "Li"},
         {.submissionType = "new_person", .chineseName = "Li", .phoneNumber = "0912345678", .displayName = "Li"}},
        {DeletionSubmission{.targetServerId = 9001}, {.submissionType = "delete", .targetServerId = 9001}},
    };
    // Drives both the key and the clock: the first case is key-1 created at 10:00:01, the second
    // key-2 at 10:00:02. The rising creation times also fix the order in which the rows are read
    // back at the end.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.submissionType.toStdString());
        const QString key = QStringLiteral("key-%1").arg(++n);
        // The store's clock stamps the row, to the whole second.
        m_clock.set(DateTime::local(2025, 3, 9, 10, 0, n, 250'000));
        const PendingAttendance row = await(db().insertPending(key, scan, 12, c.submission));

        // Built from the case and not from the returned row, except for the id, which the database
        // assigns.
        PendingAttendance expected{.id = row.id,
                                   .idempotencyKey = key,
                                   .submissionType = c.stored.submissionType,
                                   .cardNumber = c.stored.cardNumber,
                                   .peopleId = c.stored.peopleId,
                                   .chineseName = c.stored.chineseName,
                                   .phoneNumber = c.stored.phoneNumber,
                                   .targetServerId = c.stored.targetServerId,
                                   .displayName = c.stored.displayName,
                                   .serviceId = 12,
                                   .scanTime = DateTime::local(2025, 3, 9, 10, 15, 30),
                                   .status = "pending",
                                   .errorMessage = std::nullopt,
                                   .serverRecordId = std::nullopt,
                                   .serverResponseJson = std::nullopt,
                                   .createdAt = DateTime::local(2025, 3, 9, 10, 0, n),
                                   .syncedAt = std::nullopt,
                                   .retryCount = 0};
        EXPECT_EQ(row, expected);
        // The way back: the stored columns must rebuild the very submission that went in,
        // including which optional fields were empty.
        EXPECT_EQ(fromRow(row.submissionColumns()), c.submission);
        // Checked separately from the comparison above, so that the times are known to come back
        // as local times and not just as the right instant.
        EXPECT_FALSE(row.scanTime.isUtc());
        EXPECT_FALSE(row.createdAt.isUtc());
    }
    const std::vector<PendingAttendance> pending = await(db().getPendingRecords());
    ASSERT_EQ(pending.size(), std::size(cases));
    // Index 0 is the card and index 2 the first new person, since rows come oldest created first.
    // The Chinese name shows that non-ASCII text survives the trip through the file.
    EXPECT_EQ(pending[0].idempotencyKey, "key-1");
    EXPECT_EQ(pending[2].chineseName, QString::fromUtf8("陳大文"));
}

// The second insert differs in scan time, service and kind, so the key alone must cause the
// refusal.
TEST_F(QueueTest, RepeatedIdempotencyKeyFailsWithConstraintErrorAndWritesNothing) {
    const PendingAttendance first = insertCard("same-key", DateTime::local(2025, 3, 9, 10, 0));
    // Caught by hand because both the code and the text of the error are checked. FAIL() records a
    // failure and returns without throwing, so the handler below does not swallow it.
    try {
        await(db().insertPending("same-key", DateTime::local(2025, 3, 9, 11, 0), 99, ManualSubmission{.peopleId = 5}));
        FAIL() << "a repeated key was accepted";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
        EXPECT_THAT(e.what(), HasSubstr("UNIQUE constraint failed: pending_attendances.idempotency_key"));
    }
    EXPECT_EQ(rowCount(), 1);
    // The count alone would miss an insert that replaced the old row, so the surviving row is
    // compared with the first one in full.
    EXPECT_THAT(await(db().getPendingRecords()), ElementsAre(first));
}

// Takes one row through two counted retries, one uncounted reset and the final failure. The retry
// count goes 0, 1, 1, 2 and stays 2 when the row is marked failed.
TEST_F(QueueTest, RowWalksThroughItsLifeCycle) {
    const PendingAttendance row = insertCard("k", DateTime::local(2025, 3, 9, 10, 0));
    EXPECT_EQ(await(db().getPendingCount()), 1);

    await(db().markSyncing(row.id));
    EXPECT_EQ(rowById(row.id).status, "syncing");
    // A row being sent is in neither the count nor the list of pending rows, so a second pass over
    // the queue would not pick it up again.
    EXPECT_EQ(await(db().getPendingCount()), 0);
    EXPECT_TRUE(await(db().getPendingRecords()).empty());

    await(db().resetToRetry(row.id)); // a counted client error
    EXPECT_EQ(rowById(row.id).status, "pending");
    EXPECT_EQ(rowById(row.id).retryCount, 1);

    await(db().markSyncing(row.id));
    await(db().resetToPending(row.id)); // a network error: not counted
    EXPECT_EQ(rowById(row.id).status, "pending");
    // Still 1 from the earlier resetToRetry: resetToPending changes the status without touching
    // the count.
    EXPECT_EQ(rowById(row.id).retryCount, 1);

    await(db().markSyncing(row.id));
    await(db().resetToRetry(row.id));
    EXPECT_EQ(rowById(row.id).retryCount, 2);

    await(db().markSyncing(row.id));
    await(db().markFailed(row.id, "Failed after 3 attempts: 400 - bad"));
    const PendingAttendance failed = rowById(row.id);
    EXPECT_EQ(failed.status, "failed");
    EXPECT_EQ(failed.errorMessage, "Failed after 3 attempts: 400 - bad");
    // Marking as failed does not add to the count. The number 3 in the message is just text handed
    // in by the test.
    EXPECT_EQ(failed.retryCount, 2);

    // Nothing that the engine's start or cleanup runs brings a failed row back or removes it.
    m_clock.set(m_clock.now().addSeconds(30 * 86400));
    await(db().resetStuckSyncingRecords());
    await(db().deleteOldSynced());
    EXPECT_EQ(rowById(row.id).status, "failed");
    EXPECT_TRUE(await(db().getPendingRecords()).empty());
    EXPECT_EQ(await(db().getPendingCount()), 0);
}

// The clock is moved between insert and markSynced, so synced_at can be told from the creation
// time. Its fraction is cut off: 10:00:05.7 is stored as 10:00:05.
TEST_F(QueueTest, MarkSyncedRecordsThePortalAnswerAndTheTime) {
    const PendingAttendance row = insertCard("k", DateTime::local(2025, 3, 9, 10, 0));
    await(db().markSyncing(row.id));
    m_clock.set(DateTime::local(2025, 3, 9, 10, 0, 5, 700'000));
    await(db().markSynced(row.id, 4711, R"({"id":4711})"));
    const PendingAttendance synced = rowById(row.id);
    EXPECT_EQ(synced.status, "synced");
    EXPECT_EQ(synced.serverRecordId, 4711);
    EXPECT_EQ(synced.serverResponseJson, R"({"id":4711})");
    EXPECT_EQ(synced.syncedAt, DateTime::local(2025, 3, 9, 10, 0, 5));
}

TEST_F(QueueTest, RetryErrorClearsTheMessageAndCountsFromTheStoredValue) {
    const PendingAttendance row = insertCard("k", DateTime::local(2025, 3, 9, 10, 0));
    // Sets up a state directly that would otherwise take five retries. The statement has no WHERE
    // clause because the table holds a single row here.
    raw().exec("UPDATE pending_attendances SET retry_count = 5, error_message = 'old', status = 'syncing'");
    await(db().resetToRetry(row.id));
    const PendingAttendance after = rowById(row.id);
    // 5 + 1 = 6 shows that the new value is worked out from the column in the file. Counting from
    // the row returned by insertCard, whose count is 0, would give 1.
    EXPECT_EQ(after.retryCount, 6);
    EXPECT_EQ(after.errorMessage, std::nullopt);
    EXPECT_EQ(after.status, "pending");
}

// A row may be deleted while work on it is under way, so most changes treat a missing id as
// nothing to do. resetToRetry reports it instead, and none of the calls may create the row anew.
TEST_F(QueueTest, ChangesToAVanishedRowSucceedExceptRetry) {
    const PendingAttendance row = insertCard("k", DateTime::local(2025, 3, 9, 10, 0));
    await(db().deleteRecord(row.id));
    EXPECT_EQ(rowCount(), 0);

    EXPECT_NO_THROW(await(db().markSyncing(row.id)));
    EXPECT_NO_THROW(await(db().markSynced(row.id, 1, "{}")));
    EXPECT_NO_THROW(await(db().markFailed(row.id, "x")));
    EXPECT_NO_THROW(await(db().resetToPending(row.id)));
    EXPECT_NO_THROW(await(db().deleteRecord(row.id)));
    EXPECT_THAT(errorOf(db().resetToRetry(row.id)), HasSubstr("No queue row with id"));
    EXPECT_EQ(rowCount(), 0);
}

// Brings the four rows to syncing, synced, failed and syncing before the store is closed. The
// reset must move a and d back to pending and leave the two finished rows alone.
TEST_F(QueueTest, StuckSyncingRowsArePendingAgainAfterARestart) {
    const PendingAttendance a = insertCard("a", DateTime::local(2025, 3, 9, 10, 0));
    const PendingAttendance b = insertCard("b", DateTime::local(2025, 3, 9, 10, 1));
    const PendingAttendance c = insertCard("c", DateTime::local(2025, 3, 9, 10, 2));
    const PendingAttendance d = insertCard("d", DateTime::local(2025, 3, 9, 10, 3));
    await(db().markSyncing(a.id));
    await(db().markSyncing(b.id));
    await(db().markSynced(b.id, 1, "{}"));
    await(db().markSyncing(c.id));
    await(db().markFailed(c.id, "gone"));
    await(db().markSyncing(d.id));
    closeDb(); // the program ends during a flush

    await(db().resetStuckSyncingRecords());
    EXPECT_EQ(rowById(a.id).status, "pending");
    EXPECT_EQ(rowById(b.id).status, "synced");
    EXPECT_EQ(rowById(c.id).status, "failed");
    EXPECT_EQ(rowById(d.id).status, "pending");
    EXPECT_EQ(await(db().getPendingCount()), 2);
}

// The limit is strict: 7 days are 604800 seconds, and a row synced exactly that long ago stays
// while one synced 604801 seconds ago goes. Failed and pending rows stay whatever their age.
TEST_F(QueueTest, OnlySyncedRowsOlderThanSevenDaysAreDeleted) {
    const DateTime now = DateTime::local(2025, 3, 20, 9, 0);
    struct Case {
        const char* key;
        std::int64_t ageSeconds; // how long before now the row got its final state
        bool synced;
        bool kept;
    };
    const Case cases[] = {
        {"synced 8 days ago", 8 * 86400, true, false},        {"synced 7 days and 1 s ago", 7 * 86400 + 1, true, false},
        {"synced exactly 7 days ago", 7 * 86400, true, true}, {"synced 6 days ago", 6 * 86400, true, true},
        {"failed 30 days ago", 30 * 86400, false, true},
    };
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) {
        const PendingAttendance row = insertCard(c.key, DateTime::local(2025, 2, 1, 10, 0));
        // The clock must be set before markSynced, which takes the row's synced_at from it. The
        // row for "synced 8 days ago" is thus stamped 691200 seconds before now.
        m_clock.set(now.addSeconds(-c.ageSeconds));
        await(db().markSyncing(row.id));
        if (c.synced) {
            await(db().markSynced(row.id, 1, "{}"));
        } else {
            await(db().markFailed(row.id, "x"));
        }
        ids.push_back(row.id);
    }
    // The clock still stands where the last case left it, 30 days before now, so this row is old
    // as well and survives because of its status.
    const PendingAttendance pending = insertCard("pending", DateTime::local(2025, 2, 1, 10, 0));

    // Back to the present before the clean-up, whose age limit is measured from the store's clock.
    m_clock.set(now);
    await(db().deleteOldSynced());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].key);
        SqliteConnection c = raw();
        SqliteStatement s = c.prepare("SELECT COUNT(*) FROM pending_attendances WHERE id = ?1");
        s.bind(1, ids[i]);
        ASSERT_TRUE(s.step());
        // The count for one id is 0 or 1, so comparing it with 1 gives "kept" directly.
        EXPECT_EQ(s.int64(0) == 1, cases[i].kept);
    }
    EXPECT_EQ(await(db().getPendingCount()), 1);
    EXPECT_EQ(await(db().getPendingRecords()).front().id, pending.id);
}

TEST_F(QueueTest, PendingRecordsComeOldestCreatedFirstAndOnlyPending) {
    const PendingAttendance a = insertCard("a", DateTime::local(2025, 3, 9, 10, 0));
    const PendingAttendance b = insertCard("b", DateTime::local(2025, 3, 9, 10, 1));
    const PendingAttendance c = insertCard("c", DateTime::local(2025, 3, 9, 10, 2));
    const PendingAttendance d = insertCard("d", DateTime::local(2025, 3, 9, 10, 3));
    // Creation times out of insertion order; scan times play no part.
    SqliteConnection conn = raw();
    // By creation time the order becomes d, b, c, a, which differs from the order of insertion and
    // of the ids.
    conn.exec("UPDATE pending_attendances SET created_at = 1700000300 WHERE idempotency_key = 'a';"
              "UPDATE pending_attendances SET created_at = 1700000100 WHERE idempotency_key = 'b';"
              "UPDATE pending_attendances SET created_at = 1700000200 WHERE idempotency_key = 'c';"
              "UPDATE pending_attendances SET created_at = 1700000000 WHERE idempotency_key = 'd';");
    // Row d is now the oldest but no longer pending, so it must be missing from the list instead
    // of leading it: b, c, a remain.
    await(db().markSyncing(d.id));

    std::vector<std::int64_t> order;
    for (const PendingAttendance& row : await(db().getPendingRecords())) {
        order.push_back(row.id);
    }
    EXPECT_THAT(order, ElementsAre(b.id, c.id, a.id));
}

// The service's pending, syncing and failed rows are shown; synced rows and deletions are not. The
// day runs from local midnight up to, but not including, the next one.
TEST_F(QueueTest, UnsyncedRecordsOfAServiceCoverOneLocalDayLatestFirst) {
    // Ahead of UTC, so a local day is not a UTC day.
    ScopedTimeZone zone("HKT-8");
    struct Row {
        const char* key;
        std::int64_t service;
        Submission submission;
        const char* status;
        DateTime scan;
        bool shown;
    };
    // In POSIX zone strings the sign is reversed, so HKT-8 is eight hours ahead of UTC. Local
    // midnight on 9 March is 16:00 UTC on 8 March, and a query by UTC day would lose the
    // "midnight" row.
    const Row rows[] = {
        {"last second", 12, CardSubmission{}, "pending", DateTime::local(2025, 3, 9, 23, 59, 59), true},
        {"next midnight", 12, CardSubmission{}, "pending", DateTime::local(2025, 3, 10, 0, 0, 0), false},
        {"midnight", 12, CardSubmission{}, "pending", DateTime::local(2025, 3, 9, 0, 0, 0), true},
        {"day before", 12, CardSubmission{}, "pending", DateTime::local(2025, 3, 8, 23, 59, 59), false},
        {"syncing", 12, ManualSubmission{}, "syncing", DateTime::local(2025, 3, 9, 12, 0), true},
        {"failed", 12, NewPersonSubmission{}, "failed", DateTime::local(2025, 3, 9, 13, 0), true},
        {"synced", 12, CardSubmission{}, "synced", DateTime::local(2025, 3, 9, 14, 0), false},
        {"delete pending", 12, DeletionSubmission{}, "pending", DateTime::local(2025, 3, 9, 15, 0), false},
        {"delete failed", 12, DeletionSubmission{}, "failed", DateTime::local(2025, 3, 9, 15, 30), false},
        {"other service", 13, CardSubmission{}, "pending", DateTime::local(2025, 3, 9, 16, 0), false},
    };
    for (const Row& r : rows) {
        const PendingAttendance row = await(db().insertPending(r.key, r.scan, r.service, r.submission));
        const QString status = QString::fromLatin1(r.status);
        // Statuses are reached through the store's own calls, passing through syncing on the way
        // to synced or failed.
        if (status != "pending") {
            await(db().markSyncing(row.id));
        }
        if (status == "synced") {
            await(db().markSynced(row.id, 1, "{}"));
        } else if (status == "failed") {
            await(db().markFailed(row.id, "x"));
        }
    }

    // The query is given 18:30, but that time of day just picks the date: the row at 23:59:59 is
    // later and still shown.
    std::vector<QString> shown;
    for (const PendingAttendance& row :
         await(db().getUnsyncedRecordsForService(12, DateTime::local(2025, 3, 9, 18, 30)))) {
        shown.push_back(row.idempotencyKey);
    }
    EXPECT_THAT(shown, ElementsAre("last second", "failed", "syncing", "midnight"));
}

TEST_F(QueueTest, OperationsRunInTheOrderTheyWereIssued) {
    // Neither task is awaited before the next is issued.
    auto insert = db().insertPending("k", DateTime::local(2025, 3, 9, 10, 0), 12, CardSubmission{});
    auto count = db().getPendingCount();
    // The id is written out because the insert has not been awaited yet; the first row of a new
    // file gets id 1, which is checked below.
    auto remove = db().deleteRecord(1);
    auto countAfter = db().getPendingCount();
    EXPECT_EQ(await(std::move(insert)).id, 1);
    // The count of 1 places this operation after the insert and before the delete, although the
    // delete was issued before any result was awaited.
    EXPECT_EQ(await(std::move(count)), 1);
    await(std::move(remove));
    EXPECT_EQ(await(std::move(countAfter)), 0);
}

TEST_F(QueueTest, CloseFinishesIssuedWritesAndLaterOperationsFail) {
    std::vector<QCoro::Task<PendingAttendance>> inserts;
    // Many writes are issued at once, so that some can be expected to be waiting still when close
    // is called.
    for (int i = 0; i < 50; ++i) {
        inserts.push_back(
            db().insertPending(QStringLiteral("k%1").arg(i), DateTime::local(2025, 3, 9, 10, 0), 12, CardSubmission{}));
    }
    db().close();
    EXPECT_THAT(errorOf(db().getPendingCount()), HasSubstr("closed"));
    // The tasks issued before close still complete with their rows.
    EXPECT_EQ(await(std::move(inserts.back())).idempotencyKey, "k49");
    // Drops the task handles before the store itself is closed. Of the 50 tasks one was awaited,
    // yet the count below must include the rows of the others too.
    inserts.clear();
    closeDb();
    EXPECT_EQ(rowCount(), 50);
}

// Deliveries arrive through the event loop, so a test has to let the loop run before it looks at
// what its callback collected.
class PendingCountWatch : public QueueTest {
protected:
    // Waits for the next delivery and returns it.
    std::int64_t next(const std::vector<std::int64_t>& seen, std::size_t before) {
        // `before` is the number of deliveries already accounted for, so the wait ends when the
        // vector grows past it. With 0 it waits for the first delivery and returns element 0.
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() > before; }, 5000));
        // After a timeout there is no such element; -1 cannot be a real count, so the caller's
        // comparison fails as well.
        return seen.size() > before ? seen[before] : -1;
    }
};

TEST_F(PendingCountWatch, DeliversOnSubscribeAndAfterEveryQueueChange) {
    const PendingAttendance a = insertCard("a", DateTime::local(2025, 3, 9, 10, 0));
    insertCard("b", DateTime::local(2025, 3, 9, 10, 1));

    // Declared before the subscription, so it is destroyed after it; the callback holds a
    // reference to this vector.
    std::vector<std::int64_t> seen;
    Subscription watch = db().watchPendingCount([&](std::int64_t n) { seen.push_back(n); });
    EXPECT_TRUE(seen.empty()) << "the first count must come from the event loop, not the subscribe call";
    EXPECT_EQ(next(seen, 0), 2);

    struct Step {
        const char* what;
        std::function<QCoro::Task<>()> change;
        std::int64_t count;
    };
    // Set by the first step and read by the later ones through the reference capture, so the steps
    // depend on their order.
    std::int64_t cId = 0;
    // The count starts at 2 for rows a and b and goes 3, 2, 2, 2, 1, 1. The array also keeps the
    // lambdas alive while they are awaited, which the coroutines among them need because their
    // captures live in the lambda object.
    const Step steps[] = {
        {"insert",
         [&]() -> QCoro::Task<> {
             cId = (co_await db().insertPending("c", DateTime::local(2025, 3, 9, 11, 0), 12, CardSubmission{})).id;
         },
         3},
        {"syncing drops the count", [&] { return db().markSyncing(a.id); }, 2},
        {"synced leaves it", [&] { return db().markSynced(a.id, 1, "{}"); }, 2},
        {"retry",
         [&]() -> QCoro::Task<> {
             co_await db().markSyncing(cId);
             co_await db().resetToRetry(cId);
         },
         2},
        {"failed",
         [&]() -> QCoro::Task<> {
             co_await db().markSyncing(cId);
             co_await db().markFailed(cId, "x");
         },
         1},
        {"delete", [&] { return db().deleteRecord(cId); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken before the change, so a delivery is required even where the count stays the same,
        // as when a syncing row becomes synced.
        const std::size_t before = seen.size();
        await(step.change());
        // Looks at the latest value because a step may deliver more than once: "retry" makes two
        // changes and may pass through 1 before it ends at 2.
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() > before && seen.back() == step.count; }, 5000))
            << "last count " << (seen.empty() ? -1 : seen.back());
    }

    watch.unsubscribe();
    QCoreApplication::processEvents();
    // Read after the loop has run once more, so that a delivery already on its way is not taken
    // for one sent after unsubscribing.
    const std::size_t frozen = seen.size();
    insertCard("d", DateTime::local(2025, 3, 9, 12, 0));
    // Gives an unwanted delivery time to arrive; without the wait the check could pass merely
    // because the loop had not run.
    QTest::qWait(50);
    EXPECT_EQ(seen.size(), frozen);
}

TEST_F(PendingCountWatch, ANewSubscriberAloneGetsTheCurrentCount) {
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> second;
    Subscription a = db().watchPendingCount([&](std::int64_t n) { first.push_back(n); });
    EXPECT_EQ(next(first, 0), 0);
    Subscription b = db().watchPendingCount([&](std::int64_t n) { second.push_back(n); });
    EXPECT_EQ(next(second, 0), 0);
    QTest::qWait(20);
    // The second subscription must not make the first one receive its count again: it still has
    // just the initial 0.
    EXPECT_EQ(first.size(), 1u);

    insertCard("a", DateTime::local(2025, 3, 9, 10, 0));
    EXPECT_EQ(next(first, 1), 1);
    EXPECT_EQ(next(second, 1), 1);

    { Subscription dropped = std::move(b); } // destroying the handle ends the subscription
    insertCard("b", DateTime::local(2025, 3, 9, 10, 0));
    // The first subscriber's delivery proves that the change was announced. The second still holds
    // its two earlier values, 0 and 1.
    EXPECT_EQ(next(first, 2), 2);
    EXPECT_EQ(second.size(), 2u);
}

} // namespace
} // namespace pewmark::test
