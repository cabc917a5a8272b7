// The scanner tab's headcount over a real store: every door's records, this station's, the queue.
#include "attendance_views_fixtures.h"

#include "models/attendance_time.h"
#include "screens/attendance_tab.h"
#include "support/app_state_harness.h"
#include "support/scoped_time_zone.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/arrivals_chart.h"
#include "widgets/headcount_card.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace pewmark {
namespace {

using test::await;
using test::viewsPerson;
using test::viewsRecord;

// A moment of 9 March 2025 on the portal's clock, whatever the PC's zone.
DateTime at(int hour, int minute) {
    return portalDateTime(QDate(2025, 3, 9), QTime(hour, minute));
}

class HeadcountCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTheme::lightTheme().apply(*qApp);
        h.state().selection().choose(test::kViewsChurch, test::kViewsService);
        h.state().notify();
        await(h.engine().start());
    }

    std::unique_ptr<AttendanceTab> makeTab() {
        auto tab = std::make_unique<AttendanceTab>(h.state(), nullptr, AttendanceTab::Options{}, h.clock);
        tab->resize(1280, 900);
        tab->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        return tab;
    }

    test::AppStateHarness h;
};

TEST_F(HeadcountCardTest, CountsEachPersonOnceAtAllDoorsAndChartsTheirArrivals) {
    h.clock.set(at(10, 0));
    auto tab = makeTab();
    HeadcountCard* card = tab->headcount();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->peopleLabel()->text(), QStringLiteral("0"));
    EXPECT_TRUE(card->chart()->arrivals().isEmpty());

    // Other doors: five people, one of them twice; yesterday's record of a sixth does not count.
    h.state().dayCheckIns().replace({
        viewsRecord(906, viewsPerson(1, QStringLiteral("甲")), at(9, 50)),
        viewsRecord(905, viewsPerson(5, QStringLiteral("戊")), at(9, 48)),
        viewsRecord(904, viewsPerson(4, QStringLiteral("丁")), at(9, 47)),
        viewsRecord(903, viewsPerson(3, QStringLiteral("丙")), at(9, 15)),
        viewsRecord(902, viewsPerson(2, QStringLiteral("乙")), at(9, 12)),
        viewsRecord(901, viewsPerson(1, QStringLiteral("甲")), at(9, 5)),
    });
    // This station: one member and one visitor not yet on the portal, and one already there.
    h.state().listing().setTodayAttendance({
        viewsRecord(-2, viewsPerson(0, QStringLiteral("新朋友")), at(9, 59)),
        viewsRecord(-1, viewsPerson(6, QStringLiteral("己")), at(9, 58)),
        viewsRecord(904, viewsPerson(4, QStringLiteral("丁")), at(9, 47)),
        viewsRecord(880, viewsPerson(7, QStringLiteral("庚")), DateTime::local(2025, 3, 8, 9, 0)),
    });
    h.state().notify();

    EXPECT_EQ(card->peopleLabel()->text(), QStringLiteral("7"));
    EXPECT_EQ(card->thisStationLabel()->text(), QStringLiteral("3"));
    // 09:00 1, 09:10 2, 09:40 2 (first arrivals only), 09:50 2, and the slot of now.
    EXPECT_EQ(card->chart()->arrivals(), (QList<int>{1, 2, 0, 0, 2, 2, 0}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("headcount"))));

    // A card scan here is counted at once, and waits to upload while offline.
    await(h.database().cachePeople(
        {CachedPeopleCompanion{.id = 8,
                               .chineseName = std::optional<QString>(QStringLiteral("辛")),
                               .nfcNumber = std::optional<QString>(QStringLiteral("CARD0008"))}}));
    await(h.state().processCardInput(QStringLiteral("CARD0008")));
    EXPECT_EQ(card->peopleLabel()->text(), QStringLiteral("8"));
    EXPECT_EQ(card->thisStationLabel()->text(), QStringLiteral("4"));
    EXPECT_TRUE(test::waitUntil([&] { return card->waitingLabel()->text() == QStringLiteral("1"); }));
    EXPECT_EQ(card->chart()->arrivals().back(), 1) << "the scan at 10:00 is in the slot of now";
}

TEST_F(HeadcountCardTest, ChartKeepsTheLastThreeHoursAndAFutureStampFallsInTheSlotOfNow) {
    // The PC's clocks go forward on 9 March 2025 and read 10:30 behind the portal's: the slots and their
    // labels are the portal's clock, like every time shown, and lose no hour.
    const test::ScopedTimeZone zone("NST3:30NDT,M3.2.0,M11.1.0");
    h.clock.set(at(13, 5));
    h.state().dayCheckIns().replace({
        viewsRecord(903, viewsPerson(3, QStringLiteral("丙")), at(13, 30)),
        viewsRecord(902, viewsPerson(2, QStringLiteral("乙")), at(10, 20)),
        viewsRecord(901, viewsPerson(1, QStringLiteral("甲")), at(8, 0)),
    });
    const Headcount count = h.state().headcount();
    EXPECT_EQ(count.people, 3);
    ASSERT_EQ(count.arrivals.size(), 18);
    EXPECT_EQ(count.firstSlot, QTime(10, 10));
    EXPECT_EQ(count.arrivals.front(), 0);
    EXPECT_EQ(count.arrivals[1], 1) << "10:20";
    EXPECT_EQ(count.arrivals.back(), 1) << "another PC's clock ahead";
}

} // namespace
} // namespace pewmark
