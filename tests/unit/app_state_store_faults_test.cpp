// What the usher is told when the store cannot take a submission, and what is left behind.

#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/full_disk.h"

#include <gtest/gtest.h>

#include <functional>

namespace pewmark {
namespace {

using test::AppStateHarness;
using test::await;
using test::FullDisk;
using test::ScopedFullDisk;

// The people, region, church and service below are plain values; the ids 42 and 43 in the fixture
// matter because 43 is queued in SetUp and 42 stays free for the submissions that get refused.
const Region kRegion(1, QStringLiteral("North"), QString(), QString());
const Church kChurch(1, QStringLiteral("Grace"), kRegion, 1, QString(), QString());
const Service kService(10, QStringLiteral("Sunday"), kChurch, QString(), QString());
// A refused deletion reports this text alone, while the other three submissions put their own
// prefix in front of it.
const QString kDiskFull = QStringLiteral("The disk is full, nothing was saved (database or disk is full)");

class AppStateStoreFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FullDisk::install();
        await(h.database().cachePeople({{.id = 42,
                                         .chineseName = QStringLiteral("陳大文"),
                                         .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))},
                                        {.id = 43,
                                         .chineseName = QStringLiteral("李小明"),
                                         .nfcNumber = std::optional<QString>(QStringLiteral("CARD0043"))}}));
        h.state().selection().choose(kChurch, kService);
        h.state().notify();
        // One submission already queued and shown, as earlier in the service.
        await(h.state().processCardInput(QStringLiteral("CARD0043")));
        ASSERT_EQ(h.state().todayAttendance().size(), 1);
    }

    std::vector<PendingAttendance> queued() { return await(h.database().getPendingRecords()); }
    // Reads the list AppState holds, while queued() reads the database, so a record that is shown
    // can be told apart from one that is stored.
    std::vector<std::int64_t> shownIds() {
        std::vector<std::int64_t> ids;
        for (const AttendanceRecord& record : h.state().todayAttendance()) {
            ids.push_back(record.id());
        }
        return ids;
    }

    AppStateHarness h;
};

TEST_F(AppStateStoreFaultsTest, ASubmissionTheDiskCannotTakeIsRefusedPlainlyWithNoPlaceholder) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> submit;
        std::function<std::optional<QString>()> error;
        QString expected;
    };
    AppState& s = h.state();
    const auto attendanceError = [&] { return s.attendanceError(); };
    // Lets the deletion fit the submit signature by dropping its bool; the outcome is judged by
    // deleteAttendanceError() instead. The task is taken by value so that it lives in the
    // coroutine until it has finished.
    const auto discard = [](QCoro::Task<bool> task) -> QCoro::Task<> { co_await std::move(task); };
    const Case cases[] = {
        {"card scan", [&] { return s.processCardInput(QStringLiteral("CARD0042")); }, attendanceError,
         QStringLiteral("Failed to record attendance: ") + kDiskFull},
        {"manual check-in", [&] { return s.submitManualAttendance(Person({.id = 42})); }, attendanceError,
         QStringLiteral("Failed to record manual attendance: ") + kDiskFull},
        {"registration", [&] { return s.submitNewPersonAttendance(QStringLiteral("新朋友"), QString()); },
         attendanceError, QStringLiteral("Failed to register new person: ") + kDiskFull},
        // Offline, a portal record's deletion is queued too.
        {"deletion", [&] { return discard(s.deleteAttendance(555)); }, [&] { return s.deleteAttendanceError(); },
         kDiskFull},
    };
    // These baselines must be read before the disk fills up, as every case in the loop is compared
    // with the same ones.
    const std::vector<PendingAttendance> before = queued();
    const std::vector<std::int64_t> shownBefore = shownIds();
    const int countBefore = s.totalAttendanceCount();

    ScopedFullDisk disk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        await(c.submit());
        // The cases share one AppState, so an error could be left over from the case before; the
        // differing texts show that this submission set it.
        EXPECT_EQ(c.error(), c.expected);
        EXPECT_FALSE(s.isProcessingAttendance());
        EXPECT_EQ(shownIds(), shownBefore);
        EXPECT_EQ(s.totalAttendanceCount(), countBefore);
    }
    disk.spaceComesBack();
    // Compares whole records, not just their number, so a change to the record queued in SetUp
    // would fail too.
    EXPECT_EQ(queued(), before);

    // Nothing to restart: the usher scans the card again once there is room.
    h.clock.advanceMilliseconds(3000);
    await(s.processCardInput(QStringLiteral("CARD0042")));
    EXPECT_FALSE(s.attendanceError().has_value());
    // Must be fatal, because back() below needs a queue that is not empty.
    ASSERT_EQ(queued().size(), before.size() + 1);
    EXPECT_EQ(shownIds().size(), shownBefore.size() + 1);
    // The newest record is first in the shown list but last in the queue, and is shown under its
    // negated queue id: queued as 2, it would appear as -2.
    EXPECT_EQ(s.todayAttendance().front().id(), -queued().back().id);
}

} // namespace
} // namespace pewmark
