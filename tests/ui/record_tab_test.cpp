#include "attendance_views_fixtures.h"

#include "screens/attendance_history_panel.h"
#include "screens/record_tab.h"
#include "support/app_state_harness.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "theme/app_theme.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

using test::await;

TEST(RecordTabFormatTest, LastSundayShortDateAndTwentyFourHourTime) {
    const DateTime now = DateTime::local(2025, 3, 12, 14, 37);
    const struct {
        DateTime day;
        QDate lastSunday;
        const char* shortDate;
    } cases[] = {
        {DateTime::local(2025, 3, 16, 10, 0), QDate(2025, 3, 9), "3/16/2025"},  // a Sunday: the week before
        {DateTime::local(2025, 3, 17, 8, 15), QDate(2025, 3, 16), "3/17/2025"}, // a Monday: the day before
        {DateTime::local(2025, 3, 12, 23, 59), QDate(2025, 3, 9), "Today"},
        {DateTime::local(2025, 3, 11, 0, 0), QDate(2025, 3, 9), "Yesterday"},
        {DateTime::local(2025, 3, 2, 0, 0), QDate(2025, 2, 23), "3/2/2025"},
        {DateTime::local(2025, 1, 4, 9, 0), QDate(2024, 12, 29), "1/4/2025"}, // across the year
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortDate);
        const DateTime sunday = RecordTab::getLastSunday(c.day);
        EXPECT_EQ(sunday.date(), c.lastSunday);
        EXPECT_EQ(sunday.time(), c.day.time()) << "same time of day";
        EXPECT_EQ(RecordTab::formatDateShort(c.day, now).toStdString(), c.shortDate);
    }
    EXPECT_EQ(RecordTab::formatTime24(QTime(9, 5)), QStringLiteral("09:05"));
    EXPECT_EQ(RecordTab::formatTime24(QTime(0, 0)), QStringLiteral("00:00"));
    EXPECT_EQ(RecordTab::formatTime24(QTime(23, 59)), QStringLiteral("23:59"));
}

// An online state hub: the portal is a scripted server that answers every probe.
class RecordTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTheme::lightTheme().apply(*qApp);
        h.clock.set(DateTime::local(2025, 3, 12, 14, 37, 21)); // a Wednesday
        AppStateTestAccess::setSelection(h.state(), test::kViewsChurch, test::kViewsService);
    }

    void goOnline() { ASSERT_TRUE(await(h.connectivity().checkConnectivity())); }

    std::unique_ptr<RecordTab> makeTab(QSize size = {1280, 900}) {
        auto tab = std::make_unique<RecordTab>(h.state(), nullptr, RecordTab::Options{}, h.clock);
        tab->resize(size);
        tab->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        return tab;
    }

    QPushButton* button(RecordTab& tab, const char* name) {
        return tab.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    bool selected(RecordTab& tab, const char* name) { return button(tab, name)->property("selected").toBool(); }

    test::ScriptedServer server;
    test::AppStateHarness h{server.baseUrl()};
};

TEST_F(RecordTabTest, OpensOnNowAndStampsScansWithItUntilItGoes) {
    goOnline();
    auto tab = std::make_unique<RecordTab>(h.state(), nullptr, RecordTab::Options{}, h.clock);
    EXPECT_FALSE(h.state().scanTimeOverride()) << "published after the first frame";
    tab->resize(1280, 900);
    tab->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.state().scanTimeOverride(), std::optional<DateTime>(DateTime::local(2025, 3, 12, 14, 37)));
    EXPECT_EQ(button(*tab, "dateButton")->text(), QStringLiteral("Today"));
    EXPECT_EQ(button(*tab, "timeButton")->text(), QStringLiteral("14:37"));
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("dateChipText"))->text(), QStringLiteral("Today"));
    EXPECT_TRUE(selected(*tab, "todayToggle"));
    EXPECT_FALSE(selected(*tab, "yesterdayToggle"));
    // Today's records are asked for.
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsTo("GET", "/api/attendances/").empty(); }));
    EXPECT_NE(server.requestsTo("GET", "/api/attendances/").front().path.find("2025-03-12"), std::string::npos);

    tab.reset();
    EXPECT_FALSE(h.state().scanTimeOverride()) << "scans take the current time again";
}

TEST_F(RecordTabTest, QuickTogglesOnASundayAndAMonday) {
    goOnline();
    const struct {
        DateTime now;
        QDate lastSunday;
        bool yesterdayAlsoSelected;
    } cases[] = {
        {DateTime::local(2025, 3, 16, 11, 0), QDate(2025, 3, 9), false},
        {DateTime::local(2025, 3, 17, 11, 0), QDate(2025, 3, 16), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastSunday.toString().toStdString());
        h.clock.set(c.now);
        auto tab = makeTab();
        QCoreApplication::processEvents();
        QTest::mouseClick(button(*tab, "lastSundayToggle"), Qt::LeftButton);
        EXPECT_EQ(tab->chosenDate().date(), c.lastSunday);
        EXPECT_TRUE(selected(*tab, "lastSundayToggle"));
        EXPECT_EQ(selected(*tab, "yesterdayToggle"), c.yesterdayAlsoSelected);
        EXPECT_FALSE(selected(*tab, "todayToggle"));
        EXPECT_EQ(h.state().scanTimeOverride()->date(), c.lastSunday);
        EXPECT_EQ(h.state().scanTimeOverride()->time(), QTime(11, 0));
        ASSERT_TRUE(h.state().selectedDate().has_value());
        EXPECT_EQ(h.state().selectedDate()->toLocal().date(), c.lastSunday) << "the records of that day";
    }
}

TEST_F(RecordTabTest, DateAndTimePickers) {
    goOnline();
    auto tab = makeTab();
    QCoreApplication::processEvents();
    QTest::mouseClick(button(*tab, "dateButton"), Qt::LeftButton);
    auto* dateDialog = tab->findChild<QDialog*>(QStringLiteral("datePickerDialog"));
    ASSERT_NE(dateDialog, nullptr);
    auto* calendar = dateDialog->findChild<QCalendarWidget*>();
    EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2026, 3, 12)) << "a year ahead";
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 12));
    calendar->setSelectedDate(QDate(2025, 3, 2));
    dateDialog->accept();
    EXPECT_EQ(button(*tab, "dateButton")->text(), QStringLiteral("3/2/2025"));
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("dateChipText"))->text(), QStringLiteral("3/2/2025"));
    EXPECT_EQ(h.state().scanTimeOverride(), std::optional<DateTime>(DateTime::local(2025, 3, 2, 14, 37)));
    for (const char* toggle : {"todayToggle", "yesterdayToggle", "lastSundayToggle"}) {
        EXPECT_FALSE(selected(*tab, toggle)) << toggle;
    }

    QTest::mouseClick(button(*tab, "timeButton"), Qt::LeftButton);
    auto* timeDialog = tab->findChild<QDialog*>(QStringLiteral("timePickerDialog"));
    ASSERT_NE(timeDialog, nullptr);
    auto* edit = timeDialog->findChild<QTimeEdit*>();
    EXPECT_EQ(edit->time(), QTime(14, 37));
    edit->setTime(QTime(9, 5));
    const auto selectedDay = h.state().selectedDate();
    timeDialog->accept();
    EXPECT_EQ(button(*tab, "timeButton")->text(), QStringLiteral("09:05"));
    EXPECT_EQ(h.state().scanTimeOverride(), std::optional<DateTime>(DateTime::local(2025, 3, 2, 9, 5)));
    EXPECT_EQ(h.state().selectedDate(), selectedDay) << "a time choice reloads nothing";

    // A cancelled picker changes nothing.
    QTest::mouseClick(button(*tab, "dateButton"), Qt::LeftButton);
    auto* again = tab->findChild<QDialog*>(QStringLiteral("datePickerDialog"));
    ASSERT_NE(again, nullptr);
    again->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2025, 1, 1));
    again->reject();
    EXPECT_EQ(button(*tab, "dateButton")->text(), QStringLiteral("3/2/2025"));
}

TEST_F(RecordTabTest, CheckInAndRegistrationCarryTheChosenMoment) {
    await(h.database().cachePeople(
        {CachedPeopleCompanion{.id = 42,
                               .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                               .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))}}));
    goOnline();
    auto tab = makeTab();
    QCoreApplication::processEvents();
    tab->chooseDate(DateTime::local(2025, 3, 2));
    tab->chooseTime(QTime(9, 5));
    tab->findChild<QLineEdit*>(QStringLiteral("nameInput"))->setText(QStringLiteral("王小明"));
    tab->findChild<QLineEdit*>(QStringLiteral("phoneInput"))->setText(QStringLiteral("91234567"));
    QTest::keyClick(tab->findChild<QLineEdit*>(QStringLiteral("phoneInput")), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto rows = await(h.database().getPendingRecords());
        return std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.submissionType == "new_person"; });
    }));
    for (const PendingAttendance& row : await(h.database().getPendingRecords())) {
        EXPECT_EQ(row.scanTime, DateTime::local(2025, 3, 2, 9, 5)) << row.submissionType.toStdString();
    }
}

TEST_F(RecordTabTest, OfflineOverlayBlocksTheTabAndKeepsTheScanTime) {
    auto tab = makeTab();
    QCoreApplication::processEvents();
    ASSERT_FALSE(h.state().isOnline());
    EXPECT_TRUE(tab->isOverlayShown());
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("offlineOverlayText"))->text(),
              QStringLiteral("Only available when online"));
    // Whatever lies under the pointer is the overlay, over every control.
    for (const char* name : {"todayToggle", "dateButton", "timeButton", "registerButton"}) {
        QWidget* control = tab->findChild<QWidget*>(QString::fromLatin1(name));
        const QPoint centre = control->mapTo(tab.get(), control->rect().center());
        QWidget* hit = tab->childAt(centre);
        ASSERT_NE(hit, nullptr) << name;
        EXPECT_TRUE(hit->objectName() == QStringLiteral("offlineOverlay") ||
                    hit->parentWidget()->objectName() == QStringLiteral("offlineOverlay"))
            << name;
    }
    EXPECT_TRUE(h.state().scanTimeOverride().has_value()) << "scans are still stamped with the chosen time";
    EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("record_offline"))));

    goOnline();
    EXPECT_FALSE(tab->isOverlayShown());
    EXPECT_TRUE(button(*tab, "todayToggle")->isEnabled());
    test::spinFor(100);
    EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("record_online"))));
}

TEST_F(RecordTabTest, LayoutByWidthWithoutCompactSizing) {
    goOnline();
    for (const QSize size : {QSize(1280, 700), QSize(899, 900)}) {
        SCOPED_TRACE(size.width());
        auto tab = makeTab(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(tab->isWideLayout(), size.width() >= 900);
        EXPECT_FALSE(tab->panel()->isCompact());
        if (!tab->isWideLayout()) {
            EXPECT_EQ(tab->panel()->height(), 540);
            EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("record_narrow"))));
        }
    }
}

} // namespace
} // namespace pewmark
