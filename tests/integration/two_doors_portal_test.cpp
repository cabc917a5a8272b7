/*
 * Checks what one door station sees of another's work by running two complete app states against
 * one simulated portal. A scan at a door goes into that door's own queue, from there to the
 * portal, and reaches the other door with a refresh, either asked for or made by the live listing.
 * Tests therefore wait for the first door's queue to drain before they look at the second. The
 * portal process is shared by the whole suite, while the doors and the service are made anew for
 * each test.
 */
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/portal_fixture.h"
#include "support/portal_sim_runner.h"
#include "support/scoped_time_zone.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace pewmark {
namespace {

using test::AppStateHarness;
using test::await;
using test::waitUntil;

// Two door stations, each with its own store file and its own portal client, recording one service
// of the reference portal.
class TwoDoorsPortalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Started once for the suite, so records and people carry over from test to test and
        // isolation rests on the separate service made in SetUp.
        s_portal =
            std::make_unique<test::PortalSimRunner>(QStringList{QStringLiteral("--people"), QStringLiteral("300")});
        s_portal->start();
    }
    static void TearDownTestSuite() { s_portal.reset(); }

    void SetUp() override {
        AppState::Options options;
        // Short intervals let the live listing and the refresh after a sync happen within a test's
        // waits.
        options.doorRefreshInterval = std::chrono::milliseconds(50);
        options.refreshAfterSync = std::chrono::milliseconds(10);
        first = door(options);
        second = door(options);
        // A service of its own per test, so no earlier test's records are in its day.
        service = await(first->state().apiService().createService(
            QStringLiteral("Door %1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8)), 1));
        // Both doors are set to the same service, since the attendance they show and count is that
        // of the chosen service.
        for (AppStateHarness* h : {first.get(), second.get()}) {
            h->state().selection().choose(service.congregation(), service);
            h->state().notify();
        }
        const QList<DirectoryEntry> directory = await(first->state().apiService().getAllPeopleForCache());
        for (const DirectoryEntry& entry : directory) {
            // Tests read nfcNumber without a check, so people who have no card, or an empty
            // number, are left out here.
            if (entry.nfcNumber && !entry.nfcNumber->isEmpty()) {
                carded.push_back(entry);
            }
        }
        ASSERT_GE(carded.size(), 3U);
    }

    static std::unique_ptr<AppStateHarness> door(const AppState::Options& base) {
        auto h = std::make_unique<AppStateHarness>(s_portal->baseUrl(), QString(), test::portalOptions(base));
        test::signIn(*h);
        // Comes after signing in, as it fetches from the portal. It gives the door its own copy of
        // the directory.
        await(h->state().syncPeopleCache());
        return h;
    }

    int portalRecordsOf(std::int64_t personId) const {
        // The day is the local date of the first door's clock, which depends on the zone set
        // below. The count comes from the portal itself and not from what either door believes.
        const QString day = first->clock.now().toLocal().date().toString(Qt::ISODate);
        return test::portalRecordsOf(*s_portal, personId, service.id(), day.toStdString());
    }

    static bool lists(AppState& state, std::int64_t personId) {
        const QList<AttendanceRecord> records = state.allAttendance();
        return std::any_of(records.cbegin(), records.cend(),
                           [personId](const AttendanceRecord& record) { return record.people().id() == personId; });
    }

    static int listedTimes(AppState& state, std::int64_t personId) {
        const QList<AttendanceRecord> records = state.allAttendance();
        // Counts entries where lists stops at the first match, so a person listed twice shows up
        // as 2.
        return static_cast<int>(std::count_if(records.cbegin(), records.cend(), [personId](const AttendanceRecord& r) {
            return r.people().id() == personId;
        }));
    }

    // The sign in this notation is reversed: HKT-8 is eight hours ahead of UTC. As the first
    // member it is destroyed last, so the zone holds for as long as the doors exist.
    const test::ScopedTimeZone zone{"HKT-8"}; // the portal's default zone
    std::unique_ptr<AppStateHarness> first;
    std::unique_ptr<AppStateHarness> second;
    Service service{0, QString(),
                    Church(0, QString(), Region(0, QString(), QString(), QString()), 1, QString(), QString()),
                    QString(), QString()};
    std::vector<DirectoryEntry> carded;
    static inline std::unique_ptr<test::PortalSimRunner> s_portal;
};

TEST_F(TwoDoorsPortalTest, SecondDoorRefusesACardCheckedInAtTheFirstAndThePortalHoldsOne) {
    const DirectoryEntry& member = carded[0];
    await(first->state().processCardInput(*member.nfcNumber));
    ASSERT_EQ(first->state().lastOutcome()->kind, ScanOutcome::Kind::recorded);
    ASSERT_TRUE(test::drained(*first));

    await(second->state().refreshDoors());
    // The second clock moves on a minute so that the time in the message tells whose it is: 10:00
    // is the first door's scan, not the moment of this refusal.
    second->clock.advanceMilliseconds(60'000);
    await(second->state().processCardInput(*member.nfcNumber));

    ASSERT_TRUE(second->state().lastOutcome().has_value());
    EXPECT_EQ(second->state().lastOutcome()->kind, ScanOutcome::Kind::alreadyRecorded);
    EXPECT_EQ(second->state().lastOutcome()->message, QStringLiteral("Already checked in at 10:00"));
    // The refusal is decided at the door: nothing is queued, and the door's own list for today
    // stays empty.
    EXPECT_EQ(await(second->database().getPendingCount()), 0);
    EXPECT_TRUE(second->state().todayAttendance().isEmpty());
    EXPECT_TRUE(lists(second->state(), member.person.id())) << "the first door's record is listed here";
    EXPECT_EQ(portalRecordsOf(member.person.id()), 1);
    // The headcount covers both doors, while thisStation counts what was scanned here, hence 1 and
    // 0.
    EXPECT_EQ(second->state().headcount().people, 1);
    EXPECT_EQ(second->state().headcount().thisStation, 0);
}

TEST_F(TwoDoorsPortalTest, ShownListingFollowsTheOtherDoorWhileLiveAndKeepsOlderRecords) {
    // A day longer than one page, so the refresh has to fold a page into what it holds.
    for (int i = 0; i < 25; ++i) {
        first->clock.advanceMilliseconds(1'000);
        await(first->state().processCardInput(*carded[static_cast<std::size_t>(i)].nfcNumber));
    }
    ASSERT_TRUE(test::drained(*first));
    second->state().setLiveListing(true);
    ASSERT_TRUE(waitUntil([&] { return second->state().headcount().people == 25; }, 10000));
    await(second->state().loadFirstPage(second->clock.now()));
    // A page holds 20 records, so 5 of the 25 remain for a later page.
    ASSERT_EQ(second->state().fetchedAttendance().size(), 20);
    ASSERT_TRUE(second->state().hasMorePages());

    const DirectoryEntry& late = carded[25];
    first->clock.advanceMilliseconds(60'000);
    await(first->state().processCardInput(*late.nfcNumber));
    ASSERT_TRUE(test::drained(*first));
    ASSERT_TRUE(waitUntil([&] { return lists(second->state(), late.person.id()); }, 10000));
    EXPECT_EQ(second->state().totalAttendanceCount(), 26);
    // The 20 records already held plus the late one make 21; a refresh that replaced the list with
    // a fresh page would show 20.
    EXPECT_EQ(second->state().fetchedAttendance().size(), 21) << "the page came on top of the listing it had";

    // A record deleted at the first door leaves the second's list at its next refresh.
    const std::int64_t gone = first->state().todayAttendance().front().id();
    ASSERT_GT(gone, 0);
    ASSERT_TRUE(await(first->state().deleteAttendance(gone)));
    ASSERT_TRUE(waitUntil([&] { return !lists(second->state(), late.person.id()); }, 10000));
    EXPECT_EQ(second->state().totalAttendanceCount(), 25);
    // Live refreshes stop here so that the paging below is the only thing that changes the list.
    second->state().setLiveListing(false);

    // Paging on after the refreshes lists nobody twice.
    await(second->state().loadNextPage());
    // Removing the late record left 20, and the next page adds the remaining 5. A larger number
    // would mean that the shifted pages had brought someone in twice.
    EXPECT_EQ(second->state().allAttendance().size(), 25);
}

TEST_F(TwoDoorsPortalTest, FailedRefreshKeepsTheListAndTheNextOneCatchesUp) {
    const DirectoryEntry& member = carded[0];
    await(first->state().processCardInput(*member.nfcNumber));
    ASSERT_TRUE(test::drained(*first));
    await(second->state().refreshDoors());
    ASSERT_TRUE(lists(second->state(), member.person.id()));

    const DirectoryEntry& other = carded[1];
    await(first->state().processCardInput(*other.nfcNumber));
    ASSERT_TRUE(test::drained(*first));
    // The first door refreshes its own list 10 ms after a sync: let that pass first, or it may take
    // the one failure meant for the second door.
    test::letTimePass(50);
    ASSERT_TRUE(waitUntil([&] { return !first->state().isRefreshingDoors(); }, 10000));
    // The fault applies to one GET of the attendance list and is then used up, so the refresh
    // after it succeeds.
    s_portal->admin("POST", "/_admin/faults",
                    {{"path", "/api/attendances/"}, {"method", "GET"}, {"status", 500}, {"times", 1}});
    await(second->state().refreshDoors());
    EXPECT_TRUE(lists(second->state(), member.person.id())) << "a failed refresh keeps the list";
    // Still one record: the other member's scan is on the portal, but the failed refresh brought
    // nothing in and removed nothing.
    EXPECT_EQ(second->state().allAttendance().size(), 1);
    EXPECT_FALSE(second->state().isRefreshingDoors());

    await(second->state().refreshDoors());
    EXPECT_TRUE(lists(second->state(), other.person.id()));
    EXPECT_EQ(second->state().totalAttendanceCount(), 2);
}

TEST_F(TwoDoorsPortalTest, ScanDuringARefreshIsRecordedAndListedOnce) {
    const DirectoryEntry& member = carded[2];
    // Holding one reply back for 400 ms keeps the refresh open while the card is scanned, so its
    // answer may or may not include the new record.
    s_portal->admin("POST", "/_admin/faults",
                    {{"path", "/api/attendances/"}, {"method", "GET"}, {"latency_ms", 400}, {"times", 1}});
    auto refreshing = second->state().refreshDoors();
    ASSERT_TRUE(second->state().isRefreshingDoors());
    await(second->state().processCardInput(*member.nfcNumber));
    ASSERT_EQ(second->state().lastOutcome()->kind, ScanOutcome::Kind::recorded);
    ASSERT_TRUE(test::drained(*second));
    ASSERT_TRUE(waitUntil([&] { return !second->state().isRefreshingDoors(); }, 10000));
    // This refresh brings the portal's copy of a record that the door already lists as its own
    // scan. The two must be folded into one, in the list as well as in the totals.
    await(second->state().refreshDoors());

    EXPECT_EQ(portalRecordsOf(member.person.id()), 1);
    EXPECT_EQ(listedTimes(second->state(), member.person.id()), 1);
    EXPECT_EQ(second->state().totalAttendanceCount(), 1);
    EXPECT_EQ(second->state().headcount().people, 1);
    EXPECT_EQ(second->state().headcount().thisStation, 1);
}

TEST_F(TwoDoorsPortalTest, AHubGoneMidRefreshTouchesNothing) {
    await(first->state().processCardInput(*carded[0].nfcNumber));
    ASSERT_TRUE(test::drained(*first));
    // With 300 ms the state is destroyed long before the reply comes; with 20 ms the reply can
    // arrive close to the destruction.
    for (const int latency : {300, 20}) {
        SCOPED_TRACE(latency);
        auto other = door(AppState::Options{});
        other->state().selection().choose(service.congregation(), service);
        other->state().notify();
        s_portal->admin("POST", "/_admin/faults",
                        {{"path", "/api/attendances/"}, {"method", "GET"}, {"latency_ms", latency}, {"times", 1}});
        auto refreshing = other->state().refreshDoors();
        ASSERT_TRUE(other->state().isRefreshingDoors());
        other->destroyState();
        // The refresh must still finish once its state is gone. A future that never became ready
        // would leave whoever awaits it hanging.
        ASSERT_TRUE(waitUntil([&] { return refreshing.isReady(); }, 5000));
    }
}

} // namespace
} // namespace pewmark
