/*
 * Drives the tab through its real buttons, dialogs and input fields, then checks what reaches the
 * shared app state: the scan time override, the selected date and the pending records. The fixture
 * fixes the clock and points the app at a scripted server, so the chosen day and time follow from
 * known values. A typical test goes online, builds and shows a tab, and lets the event loop run
 * once before it reads the state, because the tab publishes its moment only after it is shown.
 * Other tests look at painted pixels to see that themed arrows and headings are really drawn.
 */
#include "attendance_views_fixtures.h"

#include "models/attendance_time.h"
#include "screens/attendance_history_panel.h"
#include "screens/record_tab.h"
#include "support/app_state_harness.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/attendance_records_model.h"
#include "widgets/attendance_tile.h"
#include "widgets/scan_result_display.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace pewmark {
namespace {

using test::await;

// Calls the static helpers directly, without a tab or a clock. The reference day is passed in, so
// "Today" and "Yesterday" depend on the arguments alone.
TEST(RecordTabFormatTest, LastSundayShortDateAndTwentyFourHourTime) {
    // Days of the portal's calendar: a clock change of the PC's zone does not enter them.
    const QDate today(2025, 3, 12);
    // The last Sunday lies strictly before the given day: Sunday the 16th gives the 9th, not
    // itself. With today at Wednesday the 12th, the 11th reads "Yesterday" and the 10th is already
    // far enough back to get the numeric form, with no leading zeros.
    const struct {
        QDate day;
        QDate lastSunday;
        const char* shortDate;
    } cases[] = {
        {QDate(2025, 3, 16), QDate(2025, 3, 9), "3/16/2025"},  // a Sunday: the week before
        {QDate(2025, 3, 17), QDate(2025, 3, 16), "3/17/2025"}, // a Monday: the day before
        {QDate(2025, 3, 12), QDate(2025, 3, 9), "Today"},
        {QDate(2025, 3, 11), QDate(2025, 3, 9), "Yesterday"},
        {QDate(2025, 3, 10), QDate(2025, 3, 9), "3/10/2025"},
        {QDate(2025, 3, 2), QDate(2025, 2, 23), "3/2/2025"},
        {QDate(2025, 1, 4), QDate(2024, 12, 29), "1/4/2025"}, // across the year
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortDate);
        EXPECT_EQ(RecordTab::getLastSunday(c.day), c.lastSunday);
        EXPECT_EQ(RecordTab::formatDateShort(c.day, today).toStdString(), c.shortDate);
    }
    // Both parts are padded to two digits, and midnight reads 00:00 rather than 24:00.
    EXPECT_EQ(RecordTab::formatTime24(QTime(9, 5)), QStringLiteral("09:05"));
    EXPECT_EQ(RecordTab::formatTime24(QTime(0, 0)), QStringLiteral("00:00"));
    EXPECT_EQ(RecordTab::formatTime24(QTime(23, 59)), QStringLiteral("23:59"));
}

// A moment on the portal's clock ("UTC+8"), whatever the PC's zone.
DateTime portalAt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return portalDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// An online state hub: the portal is a scripted server that answers every probe.
class RecordTabTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The theme goes on the whole application, which is what
    // the pixel checks rely on, and notify() follows the choice of church and service so that
    // listeners learn of it.
    void SetUp() override {
        AppTheme::lightTheme().apply(*qApp);
        // The 21 seconds are there to be dropped: the tab is expected to publish 14:37:00, so a
        // moment that kept its seconds would fail the comparison.
        h.clock.set(portalAt(2025, 3, 12, 14, 37, 21)); // a Wednesday
        h.state().selection().choose(test::kViewsChurch, test::kViewsService);
        h.state().notify();
    }

    // A failed ASSERT leaves only this helper, not the calling test, which runs on with the
    // failure recorded. ASSERT also needs a function returning void, so the helper returns
    // nothing.
    void goOnline() { ASSERT_TRUE(await(h.connectivity().checkConnectivity())); }

    // Returns a tab that is already on screen. The check is an EXPECT because ASSERT cannot be
    // used in a function that returns a value. The caller owns the tab, and as a local of the test
    // body it is destroyed before the fixture's state hub and clock that it was built with.
    std::unique_ptr<RecordTab> makeTab(QSize size = {1280, 900}) {
        auto tab = std::make_unique<RecordTab>(h.state(), nullptr, RecordTab::Options{}, h.clock);
        tab->resize(size);
        tab->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        return tab;
    }

    // Finds the button by object name at any depth. An unknown name gives null, and the callers
    // use the result unchecked, so a button renamed in the tab must be renamed here too.
    QPushButton* button(RecordTab& tab, const char* name) {
        return tab.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Reads the dynamic property that marks a highlighted toggle. A property that was never set
    // reads as false.
    bool selected(RecordTab& tab, const char* name) { return button(tab, name)->property("selected").toBool(); }

    // The order of these two members matters: the harness takes the server's address when it is
    // built, so the server must come first. Destruction runs the other way, so the server outlives
    // the harness.
    test::ScriptedServer server;
    test::AppStateHarness h{server.baseUrl()};
};

TEST_F(RecordTabTest, OpensOnNowAndStampsScansWithItUntilItGoes) {
    goOnline();
    // Built by hand instead of with makeTab(), because the next check needs the state between
    // construction and show().
    auto tab = std::make_unique<RecordTab>(h.state(), nullptr, RecordTab::Options{}, h.clock);
    EXPECT_FALSE(h.state().scanTimeOverride()) << "published after the first frame";
    tab->resize(1280, 900);
    tab->show();
    QCoreApplication::processEvents();
    // The clock stands at 14:37:21 and the override is 14:37:00, the whole minute that the time
    // button shows.
    EXPECT_EQ(h.state().scanTimeOverride(), std::optional<DateTime>(portalAt(2025, 3, 12, 14, 37)));
    EXPECT_EQ(button(*tab, "dateButton")->text(), QStringLiteral("Today"));
    EXPECT_EQ(button(*tab, "timeButton")->text(), QStringLiteral("14:37"));
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("dateChipText"))->text(), QStringLiteral("Today"));
    EXPECT_TRUE(selected(*tab, "todayToggle"));
    EXPECT_FALSE(selected(*tab, "yesterdayToggle"));
    // Today's records are asked for.
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsTo("GET", "/api/attendances/").empty(); }));
    // The first request for records must already name the portal's current day, so no other day is
    // loaded before it.
    EXPECT_NE(server.requestsTo("GET", "/api/attendances/").front().path.find("2025-03-12"), std::string::npos);

    // Destroying the tab must clear the override. Otherwise later scans would keep the moment of a
    // tab that no longer exists.
    tab.reset();
    EXPECT_FALSE(h.state().scanTimeOverride()) << "scans take the current time again";
}

TEST_F(RecordTabTest, QuickTogglesOnASundayAndAMonday) {
    goOnline();
    // On Sunday the 16th yesterday is Saturday the 15th, so only the last Sunday toggle lights up.
    // On Monday the 17th yesterday and the last Sunday are both the 16th, so one click lights two
    // toggles.
    const struct {
        DateTime now;
        QDate lastSunday;
        bool yesterdayAlsoSelected;
    } cases[] = {
        {portalAt(2025, 3, 16, 11, 0), QDate(2025, 3, 9), false},
        {portalAt(2025, 3, 17, 11, 0), QDate(2025, 3, 16), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastSunday.toString().toStdString());
        // Set before the tab is built, since the tab opens on the clock's current moment.
        h.clock.set(c.now);
        auto tab = makeTab();
        QCoreApplication::processEvents();
        QTest::mouseClick(button(*tab, "lastSundayToggle"), Qt::LeftButton);
        EXPECT_EQ(tab->chosenDate(), c.lastSunday);
        EXPECT_TRUE(selected(*tab, "lastSundayToggle"));
        EXPECT_EQ(selected(*tab, "yesterdayToggle"), c.yesterdayAlsoSelected);
        EXPECT_FALSE(selected(*tab, "todayToggle"));
        // Only the day moves; the time stays at the 11:00 the tab opened with.
        EXPECT_EQ(portalDate(*h.state().scanTimeOverride()), c.lastSunday);
        EXPECT_EQ(portalTime(*h.state().scanTimeOverride()), QTime(11, 0));
        ASSERT_TRUE(h.state().selectedDate().has_value());
        EXPECT_EQ(portalDate(*h.state().selectedDate()), c.lastSunday) << "the records of that day";
    }
}

TEST_F(RecordTabTest, DateAndTimePickers) {
    goOnline();
    auto tab = makeTab();
    QCoreApplication::processEvents();
    QTest::mouseClick(button(*tab, "dateButton"), Qt::LeftButton);
    // The dialog can be looked up straight after the click only because opening it does not block.
    // With a nested event loop such as exec() the click would not return until the dialog closed.
    auto* dateDialog = tab->findChild<QDialog*>(QStringLiteral("datePickerDialog"));
    ASSERT_NE(dateDialog, nullptr);
    auto* calendar = dateDialog->findChild<QCalendarWidget*>();
    EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
    // The limit follows the clock: 12 March 2025 plus one year.
    EXPECT_EQ(calendar->maximumDate(), QDate(2026, 3, 12)) << "a year ahead";
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 12));
    calendar->setSelectedDate(QDate(2025, 3, 2));
    dateDialog->accept();
    EXPECT_EQ(button(*tab, "dateButton")->text(), QStringLiteral("3/2/2025"));
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("dateChipText"))->text(), QStringLiteral("3/2/2025"));
    // The new day is joined with the time already chosen, so 14:37 survives the change of date.
    EXPECT_EQ(h.state().scanTimeOverride(), std::optional<DateTime>(portalAt(2025, 3, 2, 14, 37)));
    // 2 March is itself a Sunday, but the last Sunday seen from 12 March is the 9th, so none of
    // the toggles matches.
    for (const char* toggle : {"todayToggle", "yesterdayToggle", "lastSundayToggle"}) {
        EXPECT_FALSE(selected(*tab, toggle)) << toggle;
    }

    QTest::mouseClick(button(*tab, "timeButton"), Qt::LeftButton);
    auto* timeDialog = tab->findChild<QDialog*>(QStringLiteral("timePickerDialog"));
    ASSERT_NE(timeDialog, nullptr);
    auto* edit = timeDialog->findChild<QTimeEdit*>();
    EXPECT_EQ(edit->time(), QTime(14, 37));
    edit->setTime(QTime(9, 5));
    // Kept before the dialog is accepted, to compare with the value afterwards.
    const auto selectedDay = h.state().selectedDate();
    timeDialog->accept();
    EXPECT_EQ(button(*tab, "timeButton")->text(), QStringLiteral("09:05"));
    EXPECT_EQ(h.state().scanTimeOverride(), std::optional<DateTime>(portalAt(2025, 3, 2, 9, 5)));
    EXPECT_EQ(h.state().selectedDate(), selectedDay) << "a time choice reloads nothing";

    // A cancelled picker changes nothing.
    QTest::mouseClick(button(*tab, "dateButton"), Qt::LeftButton);
    auto* again = tab->findChild<QDialog*>(QStringLiteral("datePickerDialog"));
    ASSERT_NE(again, nullptr);
    // A date within the allowed range and different from the current one, so a choice that leaked
    // through reject() would show on the button.
    again->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2025, 1, 1));
    again->reject();
    EXPECT_EQ(button(*tab, "dateButton")->text(), QStringLiteral("3/2/2025"));
}

// How many pixels of `image` inside `box` `wanted` accepts.
int pixelsNear(const QImage& image, const QRect& box, const std::function<bool(const QColor&)>& wanted) {
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the box, hence <=. Clamping
    // to the image keeps pixelColor() within bounds, and a box wholly outside counts 0. The box is
    // in image pixels, which equal widget coordinates at a device pixel ratio of 1.
    for (int y = std::max(box.top(), 0); y <= std::min(box.bottom(), image.height() - 1); ++y) {
        for (int x = std::max(box.left(), 0); x <= std::min(box.right(), image.width() - 1); ++x) {
            count += wanted(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// The calendar's month and year read light on the indigo bar, without week numbers; the time
// picker's arrows are drawn and change the time when clicked. At both window sizes.
TEST_F(RecordTabTest, PickersAreThemedAndTheirArrowsWork) {
    goOnline();
    for (const QSize size : {QSize(1280, 800), QSize(760, 600)}) {
        SCOPED_TRACE(size.width());
        auto tab = makeTab(size);
        QCoreApplication::processEvents();
        const QString suffix = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());

        QTest::mouseClick(button(*tab, "dateButton"), Qt::LeftButton);
        auto* dateDialog = tab->findChild<QDialog*>(QStringLiteral("datePickerDialog"));
        ASSERT_NE(dateDialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dateDialog));
        auto* calendar = dateDialog->findChild<QCalendarWidget*>();
        EXPECT_EQ(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader) << "no week numbers";
        // These object names are set inside Qt's own calendar widget, not by this program, so the
        // lookups are checked for null before use.
        auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
        auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(month, nullptr);
        const QImage barImage = bar->grab().toImage();
        EXPECT_EQ(barImage.pixelColor(2, barImage.height() / 2), QColor(AppTheme::kBrandIndigo));
        // The picture is of the bar, so the button's origin is mapped into the bar's coordinates
        // first.
        const QRect monthBox(month->mapTo(bar, QPoint(0, 0)), month->size());
        // value() is the largest of the red, green and blue channels, from 0 to 255, so this
        // accepts bright pixels of any hue, including the softened edges of the letters.
        const int light = pixelsNear(barImage, monthBox, [](const QColor& c) { return c.value() > 220; });
        EXPECT_GT(light, 30) << "the month's name is light on the indigo bar";
        for (const char* arrow : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
            auto* button = calendar->findChild<QToolButton*>(QString::fromLatin1(arrow));
            const QRect box(button->mapTo(bar, QPoint(0, 0)), button->size());
            EXPECT_GT(pixelsNear(barImage, box, [](const QColor& c) { return c.value() > 220; }), 10) << arrow;
        }
        EXPECT_TRUE(dateDialog->grab().save(test::viewsScreenshotPath(QStringLiteral("record_date_picker") + suffix)));
        EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("record_tab") + suffix)));
        dateDialog->reject();

        QTest::mouseClick(button(*tab, "timeButton"), Qt::LeftButton);
        auto* timeDialog = tab->findChild<QDialog*>(QStringLiteral("timePickerDialog"));
        ASSERT_NE(timeDialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(timeDialog));
        auto* edit = timeDialog->findChild<QTimeEdit*>();
        // The spin box's own initStyleOption() is protected, so the option is filled by hand. The
        // style needs the sub-controls, frame and enabled steps to work out where the arrows lie.
        QStyleOptionSpinBox option;
        option.initFrom(edit);
        option.subControls =
            QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
        option.frame = true;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        // The rectangles are in the editor's coordinates, so they serve both for searching its
        // picture and for aiming the clicks.
        const QRect up = edit->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, edit);
        const QRect down = edit->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, edit);
        ASSERT_GE(up.width(), 20) << "an arrow button wide enough to hit";
        ASSERT_GE(up.height(), 12);
        const QImage editImage = edit->grab().toImage();
        // Fairly dark and almost colourless: the low saturation keeps coloured pixels out of the
        // count.
        const auto arrowGrey = [](const QColor& c) { return c.value() < 190 && c.saturation() < 40; };
        EXPECT_GT(pixelsNear(editImage, up, arrowGrey), 12) << "the up arrow is drawn";
        EXPECT_GT(pixelsNear(editImage, down, arrowGrey), 12) << "the down arrow is drawn";
        EXPECT_TRUE(timeDialog->grab().save(test::viewsScreenshotPath(QStringLiteral("record_time_picker") + suffix)));
        // The editor opens on the tab's 14:37. One click up gives 15:37, and two clicks down give
        // 13:37, an hour before the start.
        const QTime before = edit->time();
        QTest::mouseClick(edit, Qt::LeftButton, {}, up.center());
        EXPECT_EQ(edit->time(), before.addSecs(3600)) << "up: an hour later";
        QTest::mouseClick(edit, Qt::LeftButton, {}, down.center());
        QTest::mouseClick(edit, Qt::LeftButton, {}, down.center());
        EXPECT_EQ(edit->time(), before.addSecs(-3600)) << "down twice: an hour earlier";
        timeDialog->reject();
    }
}

// Every scroll bar of the app draws its arrows as filled marks, not bare outlines.
TEST_F(RecordTabTest, ScrollBarArrowsAreDrawn) {
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.resize(14, 200);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QStyleOptionSlider option;
    // As with the time editor, the option is built by hand because the scroll bar's own
    // initialiser is protected. Range, page step and orientation must match the bar, or the
    // computed boxes would not fit what is drawn.
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = bar.pageStep();
    option.subControls = QStyle::SC_All;
    // SubLine is the button that lowers the value, at the top of a vertical bar; AddLine raises
    // it, at the bottom.
    const QRect upBox = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar);
    const QRect downBox = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar);
    const QImage image = bar.grab().toImage();
    EXPECT_TRUE(image.save(test::viewsScreenshotPath(QStringLiteral("scroll_bar"))));
    const auto arrowGrey = [](const QColor& c) { return c.value() < 170 && c.saturation() < 40; };
    // A filled mark of about 8 x 4 pixels; an outline of it has far fewer dark pixels.
    EXPECT_GE(pixelsNear(image, upBox, arrowGrey), 14);
    EXPECT_GE(pixelsNear(image, downBox, arrowGrey), 14);
    // The bar starts at its minimum of 0, so a click that landed on the up arrow by mistake could
    // not pass as scrolling.
    const int before = bar.value();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, downBox.center());
    EXPECT_GT(bar.value(), before) << "the down arrow scrolls";
}

TEST_F(RecordTabTest, CheckInAndRegistrationCarryTheChosenMoment) {
    await(h.database().cachePeople(
        {CachedPeopleCompanion{.id = 42,
                               .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                               .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))}}));
    goOnline();
    auto tab = makeTab();
    QCoreApplication::processEvents();
    // Sets the moment through the tab's methods, without the dialogs, to one that differs from the
    // clock's 12 March 14:37 in both day and time.
    tab->chooseDate(QDate(2025, 3, 2));
    tab->chooseTime(QTime(9, 5));
    tab->findChild<QLineEdit*>(QStringLiteral("nameInput"))->setText(QStringLiteral("王小明"));
    tab->findChild<QLineEdit*>(QStringLiteral("phoneInput"))->setText(QStringLiteral("91234567"));
    // Return in the phone field submits the registration form.
    QTest::keyClick(tab->findChild<QLineEdit*>(QStringLiteral("phoneInput")), Qt::Key_Return);
    // The record is written asynchronously, so the test polls the database. Waiting for the
    // new_person row also guarantees that the loop below has at least one row to check.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto rows = await(h.database().getPendingRecords());
        return std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.submissionType == "new_person"; });
    }));
    for (const PendingAttendance& row : await(h.database().getPendingRecords())) {
        EXPECT_EQ(row.scanTime, portalAt(2025, 3, 2, 9, 5)) << row.submissionType.toStdString();
    }
}

// On a PC whose zone is not the portal's, the moment picked and the moment listed read alike: both on
// the portal's clock, which the tab names. 07:05 there is the evening before in UTC and St. John's.
TEST_F(RecordTabTest, PickedAndListedTimesReadAlikeOnAPcInAnotherZone) {
    // In these POSIX zone strings the sign is reversed: NST3:30 is three and a half hours behind
    // UTC and HKT-8 is eight hours ahead. So 07:05 on 2 March at the portal is 23:05 on 1 March in
    // the first zone and 19:35 on 1 March in the second. The third has the portal's own offset, so
    // the tab need not name the zone.
    const struct {
        const char* zone;
        bool named;
    } zones[] = {{"UTC0", true}, {"NST3:30", true}, {"HKT-8", false}};
    goOnline();
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        // Declared before the tab, so the tab is built and destroyed while this zone is in force.
        const test::ScopedTimeZone pinned(z.zone);
        auto tab = makeTab();
        QCoreApplication::processEvents();
        QTest::mouseClick(button(*tab, "dateButton"), Qt::LeftButton);
        auto* dateDialog = tab->findChild<QDialog*>(QStringLiteral("datePickerDialog"));
        ASSERT_NE(dateDialog, nullptr);
        dateDialog->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2025, 3, 2));
        QTest::mouseClick(dateDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QTest::mouseClick(button(*tab, "timeButton"), Qt::LeftButton);
        auto* timeDialog = tab->findChild<QDialog*>(QStringLiteral("timePickerDialog"));
        ASSERT_NE(timeDialog, nullptr);
        timeDialog->findChild<QTimeEdit*>()->setTime(QTime(7, 5));
        auto* dialogZone = timeDialog->findChild<QLabel*>(QStringLiteral("timePickerZone"));
        // The dialog has the label only when the PC's zone differs from the portal's.
        EXPECT_EQ(dialogZone != nullptr, z.named);
        QTest::mouseClick(timeDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        auto* note = tab->findChild<QLabel*>(QStringLiteral("zoneNote"));
        // Unlike the dialog's label, this one exists in either case and is merely hidden. Its text
        // is therefore checked for HKT-8 too.
        EXPECT_EQ(note->isVisible(), z.named);
        EXPECT_EQ(note->text(), QStringLiteral("Times in UTC+08:00"));
        EXPECT_EQ(button(*tab, "timeButton")->text(), QStringLiteral("07:05"));

        // A visitor registered here is listed at the moment picked, and the result says the same.
        const QString name = QStringLiteral("訪客%1").arg(QString::fromLatin1(z.zone));
        tab->findChild<QLineEdit*>(QStringLiteral("nameInput"))->setText(name);
        tab->findChild<QLineEdit*>(QStringLiteral("phoneInput"))->setText(QStringLiteral("91234567"));
        QTest::keyClick(tab->findChild<QLineEdit*>(QStringLiteral("phoneInput")), Qt::Key_Return);
        AttendanceHistoryPanel* panel = tab->panel();
        // Stays at -1 until the list holds the new visitor, then keeps the row for the checks
        // below.
        int listed = -1;
        ASSERT_TRUE(test::waitUntil([&] {
            for (int row = 0; row < panel->recordsModel()->rowCount(); ++row) {
                if (panel->recordsModel()->record(row).people().chineseName() == name) {
                    listed = row;
                }
            }
            return listed >= 0;
        }));
        // The delegate is asked for its texts with the row's real rectangle, the space it has in
        // the list. The time comes as a list of strings, joined here with spaces so that the
        // comparison does not depend on how it is split.
        const QRect row = panel->recordsList()->visualRect(panel->recordsModel()->index(listed));
        EXPECT_EQ(panel->tileDelegate()->texts(panel->recordsModel()->record(listed), row).time.join(QLatin1Char(' ')),
                  QStringLiteral("Mar 2, 2025 at 7:05 AM"));
        // The list writes the moment in twelve-hour form and the result in twenty-four-hour form,
        // but both must stand for 07:05 on 2 March.
        EXPECT_TRUE(tab->resultDisplay()->detail().contains(QStringLiteral("for 3/2/2025 07:05")))
            << tab->resultDisplay()->detail().toStdString();
        if (z.named) {
            EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("record_zone_named"))));
        }
    }
}

TEST_F(RecordTabTest, OfflineOverlayBlocksTheTabAndKeepsTheScanTime) {
    auto tab = makeTab();
    QCoreApplication::processEvents();
    // The harness starts offline and goOnline() has not been called yet. If this did not hold, the
    // overlay checks below would mean nothing.
    ASSERT_FALSE(h.state().isOnline());
    EXPECT_TRUE(tab->isOverlayShown());
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("offlineOverlayText"))->text(),
              QStringLiteral("Only available when online"));
    // Whatever lies under the pointer is the overlay, over every control.
    for (const char* name : {"todayToggle", "dateButton", "timeButton", "registerButton"}) {
        QWidget* control = tab->findChild<QWidget*>(QString::fromLatin1(name));
        const QPoint centre = control->mapTo(tab.get(), control->rect().center());
        // childAt() returns the topmost visible child at that point, which is the widget a real
        // click would reach. It may be the overlay itself or a widget directly on it, such as its
        // text, so both are accepted.
        QWidget* hit = tab->childAt(centre);
        ASSERT_NE(hit, nullptr) << name;
        EXPECT_TRUE(hit->objectName() == QStringLiteral("offlineOverlay") ||
                    hit->parentWidget()->objectName() == QStringLiteral("offlineOverlay"))
            << name;
    }
    EXPECT_TRUE(h.state().scanTimeOverride().has_value()) << "scans are still stamped with the chosen time";
    EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("record_offline"))));

    // Going online while the tab is open must lift the overlay without a new tab being built.
    goOnline();
    EXPECT_FALSE(tab->isOverlayShown());
    EXPECT_TRUE(button(*tab, "todayToggle")->isEnabled());
    QCoreApplication::processEvents(); // the layout pass without the overlay, before the picture
    EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("record_online"))));
}

TEST_F(RecordTabTest, LayoutByWidthWithoutCompactSizing) {
    goOnline();
    // 899 is one pixel short of the 900 at which the wide layout begins, so the pair covers both
    // sides of the limit.
    for (const QSize size : {QSize(1280, 700), QSize(899, 900)}) {
        SCOPED_TRACE(size.width());
        auto tab = makeTab(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(tab->isWideLayout(), size.width() >= 900);
        // Neither the low wide window nor the narrow one may switch the panel to its compact
        // sizes.
        EXPECT_FALSE(tab->panel()->isCompact());
        if (!tab->isWideLayout()) {
            // In the narrow layout the panel has a height of its own, 540, and does not stretch to
            // the window's 900.
            EXPECT_EQ(tab->panel()->height(), 540);
            EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("record_narrow"))));
        }
    }
}

} // namespace
} // namespace pewmark
