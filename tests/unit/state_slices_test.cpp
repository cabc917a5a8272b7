// The state hub's slices on their own: each built alone (the listing over a real store file) and
// driven through its operations, with what it tells its watchers.

#include "state/attendance_listing.h"
#include "state/scan_desk.h"
#include "state/selection_state.h"
#include "support/offline_store_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pewmark {
namespace {

using test::await;

const Region kRegion(1, QStringLiteral("North"), QString(), QString());
const Church kChurch(2, QStringLiteral("Grace"), kRegion, 1, QString(), QString());
const Service kMorning(3, QStringLiteral("Morning"), kChurch, QString(), QString());
const Service kEvening(4, QStringLiteral("Evening"), kChurch, QString(), QString());

Person named(std::int64_t id, const QString& name) {
    return Person(Person::Fields{.id = id, .chineseName = name});
}

AttendanceRecord recordAt(std::int64_t id, const DateTime& time, const QString& name = QStringLiteral("陳大文")) {
    return AttendanceRecord(id, named(id > 0 ? id : 0, name), kMorning, time, QStringLiteral("nfc_card"));
}

class AttendanceListingTest : public test::OfflineStoreFixture {
protected:
    AttendanceListingTest() { selection.choose(kChurch, kMorning); }

    SelectionState selection;
    AttendanceListing listing{m_clock};
};

TEST_F(AttendanceListingTest, TheQueueIsReadBackAsPlaceholdersWithTheRefusalsOfFailedRows) {
    const DateTime now = m_clock.now();
    const std::int64_t waiting = await(db().insertPending(QStringLiteral("k1"), now.addSeconds(-60), kMorning.id(),
                                                          CardSubmission{.cardNumber = QStringLiteral("CARD0042"),
                                                                         .displayName = QStringLiteral("陳大文")}))
                                     .id;
    const std::int64_t refused =
        await(db().insertPending(QStringLiteral("k2"), now, kMorning.id(),
                                 ManualSubmission{.peopleId = 7, .displayName = QStringLiteral("李小明")}))
            .id;
    await(db().markFailed(refused, QStringLiteral("Failed after 3 attempts: Failed to submit manual attendance: "
                                                  "Person is not a member of this church")));
    // Another service's row stays out of this listing.
    await(db().insertPending(QStringLiteral("k3"), now, kEvening.id(),
                             CardSubmission{.cardNumber = QStringLiteral("CARD0043")}));
    QSignalSpy replaced(&listing, &AttendanceListing::listingReplaced);

    await(listing.readQueue(db(), selection));
    listing.publish();

    ASSERT_EQ(listing.todayAttendance().size(), 2);
    EXPECT_EQ(replaced.size(), 1);
    const QList<AttendanceRecord> shown = listing.allAttendance();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0).id(), -refused) << "newest first";
    EXPECT_EQ(shown.at(0).checkInMethod(), QStringLiteral("manual"));
    EXPECT_EQ(shown.at(1).id(), -waiting);
    EXPECT_EQ(shown.at(1).checkInMethod(), QStringLiteral("nfc_card"));
    EXPECT_EQ(listing.refusalOf(-refused), QStringLiteral("Person is not a member of this church"));
    EXPECT_FALSE(listing.refusalOf(-waiting));
    // A refused row is not counted; the waiting one is.
    EXPECT_EQ(listing.totalAttendanceCount(), 1);
}

TEST_F(AttendanceListingTest, AQueueReadTheListingMovedOnFromChangesNothing) {
    await(db().insertPending(QStringLiteral("k1"), m_clock.now(), kMorning.id(),
                             CardSubmission{.cardNumber = QStringLiteral("CARD0042")}));
    listing.queue(recordAt(-99, m_clock.now()));
    QSignalSpy replaced(&listing, &AttendanceListing::listingReplaced);

    // The store's worker is kept in a write until the usher has moved on: a read that came back at
    // once would otherwise finish inside readQueue, before the usher could pick anything.
    SqliteConnection writer = raw();
    writer.exec("BEGIN IMMEDIATE");
    auto held = db().insertPending(QStringLiteral("k2"), m_clock.now(), kMorning.id(),
                                   CardSubmission{.cardNumber = QStringLiteral("CARD0043")});
    auto reading = listing.readQueue(db(), selection);
    // The usher picks another service while the store is still reading.
    selection.choose(kChurch, kEvening);
    writer.exec("COMMIT");
    await(std::move(held));
    await(std::move(reading));
    listing.publish();

    ASSERT_EQ(listing.todayAttendance().size(), 1);
    EXPECT_EQ(listing.todayAttendance().first().id(), -99);
    EXPECT_EQ(replaced.size(), 0);
}

// What a list view needs to follow the listing row by row: each change is told once, as it happens,
// and only a change of the whole listing waits for publish().
TEST_F(AttendanceListingTest, RowChangesAreToldAsTheyHappenAndAReplacedListingAtPublish) {
    const DateTime now = m_clock.now();
    listing.setFetchedAttendance({recordAt(501, now.addSeconds(-300)), recordAt(502, now.addSeconds(-600))});
    listing.setPortalAttendanceCount(2);
    QSignalSpy replaced(&listing, &AttendanceListing::listingReplaced);
    QSignalSpy changed(&listing, &AttendanceListing::changed);
    QSignalSpy queued(&listing, &AttendanceListing::recordQueued);
    QSignalSpy synced(&listing, &AttendanceListing::recordSynced);
    QSignalSpy removed(&listing, &AttendanceListing::recordRemoved);
    QSignalSpy added(&listing, &AttendanceListing::recordsAdded);
    listing.publish();
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(changed.size(), 1);

    listing.queue(recordAt(-1, now));
    EXPECT_EQ(queued.size(), 1) << "told before any publish";
    // Stamped with another day (the record tab's chosen date): kept, but not in this day's list.
    listing.queue(recordAt(-2, now.addSeconds(-7 * 24 * 3600)));
    EXPECT_EQ(queued.size(), 1);
    EXPECT_EQ(listing.totalAttendanceCount(), 3);

    EXPECT_TRUE(listing.confirm(1, recordAt(503, now)));
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced.first().at(0).toLongLong(), 1);
    EXPECT_FALSE(listing.confirm(9, recordAt(509, now))) << "no placeholder of row 9 is shown";
    EXPECT_EQ(synced.size(), 1);
    // Confirmed after the portal's count: counted here until a fetched count has it.
    EXPECT_EQ(listing.totalAttendanceCount(), 3);

    listing.appendPage({recordAt(502, now.addSeconds(-600)), recordAt(504, now.addSeconds(-900))});
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().at(0).value<QList<AttendanceRecord>>().size(), 1) << "502 is listed already";

    listing.remove(501);
    listing.uncount(501);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first().at(0).toLongLong(), 501);
    listing.remove(501);
    EXPECT_EQ(removed.size(), 1) << "gone already";

    EXPECT_EQ(replaced.size(), 1) << "no row change replaces the listing";
    listing.setSelectedDate(now.addSeconds(-7 * 24 * 3600));
    EXPECT_EQ(replaced.size(), 1);
    listing.publish();
    EXPECT_EQ(replaced.size(), 2);
    EXPECT_EQ(changed.size(), 2);
    listing.publish();
    EXPECT_EQ(changed.size(), 2) << "nothing new to tell";
}

TEST_F(AttendanceListingTest, AReadOfTheNewestPageThatLostARecordReplacesTheListing) {
    const DateTime now = m_clock.now();
    listing.setFetchedAttendance({recordAt(501, now.addSeconds(-300)), recordAt(502, now.addSeconds(-600))});
    listing.publish();
    QSignalSpy replaced(&listing, &AttendanceListing::listingReplaced);
    QSignalSpy added(&listing, &AttendanceListing::recordsAdded);

    // Another door's scan arrived: told as a row put in.
    const QList<AttendanceRecord> newest{recordAt(505, now), recordAt(501, now.addSeconds(-300))};
    listing.mergeNewest({newest.at(0), newest.at(1), recordAt(502, now.addSeconds(-600))}, newest);
    listing.publish();
    EXPECT_EQ(added.size(), 1);
    EXPECT_EQ(replaced.size(), 0);

    // Another door deleted 501: the rows the view holds no longer match, so it takes the listing anew.
    listing.mergeNewest({recordAt(505, now), recordAt(502, now.addSeconds(-600))}, {recordAt(505, now)});
    listing.publish();
    EXPECT_EQ(added.size(), 1);
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(listing.allAttendance().size(), 2);
}

TEST(SelectionStateTest, ServiceChangedIsToldOncePerMoveOfTheChosenService) {
    SelectionState selection;
    QSignalSpy serviceChanged(&selection, &SelectionState::serviceChanged);
    QSignalSpy changed(&selection, &SelectionState::changed);
    const struct {
        const char* step;
        std::optional<Service> service;
        int toldSoFar;
    } steps[] = {
        {"the first service", kMorning, 1}, {"the same one again (a restore)", kMorning, 1},
        {"another one", kEvening, 2},       {"none (the church changed)", std::nullopt, 3},
        {"none again", std::nullopt, 3},    {"the first one back", kMorning, 4},
    };
    for (const auto& step : steps) {
        selection.choose(kChurch, step.service);
        selection.publish();
        EXPECT_EQ(serviceChanged.size(), step.toldSoFar) << step.step;
        EXPECT_EQ(serviceChanged.last().at(0).value<std::optional<Service>>().has_value(), step.service.has_value())
            << step.step;
    }
    EXPECT_EQ(changed.size(), static_cast<qsizetype>(std::size(steps)));

    // Two moves between two tellings are one change, to where it ended.
    selection.choose(kChurch, kEvening);
    selection.choose(kChurch, kMorning);
    selection.publish();
    EXPECT_EQ(serviceChanged.size(), 4);
}

TEST(ScanDeskTest, EveryOutcomeIsNumberedAndToldOnceAndADismissedRefusalGoes) {
    ScanDesk desk;
    QSignalSpy told(&desk, &ScanDesk::outcomeChanged);
    const DateTime at = DateTime::local(2025, 3, 9, 10, 0);
    ScanOutcome recorded;
    recorded.kind = ScanOutcome::Kind::recorded;
    recorded.card = QStringLiteral("CARD0042");
    desk.tell(recorded, at);
    desk.tell(recorded, at.addSeconds(1));
    desk.publish();
    // Two outcomes between two tellings: the screens see the last, numbered after the first.
    EXPECT_EQ(told.size(), 1);
    ASSERT_TRUE(desk.lastOutcome());
    EXPECT_EQ(desk.lastOutcome()->serial, 2u);
    EXPECT_EQ(desk.lastOutcome()->at, at.addSeconds(1));
    EXPECT_FALSE(desk.attendanceError());

    ScanOutcome refused;
    refused.kind = ScanOutcome::Kind::refused;
    refused.message = QStringLiteral("Card not recognised");
    desk.tell(refused, at.addSeconds(2));
    desk.publish();
    EXPECT_EQ(told.size(), 2);
    EXPECT_EQ(desk.attendanceError(), QStringLiteral("Card not recognised"));
    desk.publish();
    EXPECT_EQ(told.size(), 2) << "the same outcome is not told twice";

    desk.dismissRefusal();
    desk.publish();
    EXPECT_EQ(told.size(), 3);
    EXPECT_FALSE(desk.lastOutcome());
    EXPECT_FALSE(desk.attendanceError());
}

} // namespace
} // namespace pewmark
