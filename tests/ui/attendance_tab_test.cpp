/*
 * Checks the scanning tab as a whole: card field, result pad, people search, registration and
 * records list. Input enters either through keys and clicks on the widgets or through
 * processCardInput() and the submit calls of the state hub; both change the hub, whose
 * notification redraws the tab, and what was queued is read back from the database. The test clock
 * h.clock moves only by hand and gives the times shown, while the looks of the pad, the return of
 * the focus and the search pause run on real timers and have to be waited for. There is no portal,
 * so scans stay queued, and a test that needs a synced record hands it over itself.
 */
#include "attendance_views_fixtures.h"

#include "models/attendance_time.h"
#include "platform/trace.h"
#include "screens/attendance_history_panel.h"
#include "screens/attendance_tab.h"
#include "support/app_state_harness.h"
#include "support/scoped_time_zone.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/arrivals_chart.h"
#include "widgets/attendance_records_model.h"
#include "widgets/attendance_tile.h"
#include "widgets/check_in_again_dialog.h"
#include "widgets/glow_ring.h"
#include "widgets/headcount_card.h"
#include "widgets/people_search_card.h"
#include "widgets/people_search_delegate.h"
#include "widgets/people_search_model.h"
#include "widgets/register_person_card.h"
#include "widgets/scan_result_display.h"
#include "widgets/session_header.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

using test::await;
using test::viewsPerson;
using test::viewsRecord;

// A second service of the same church. Its id, 11, differs from the 10 of kViewsService, and the
// tab tells a change of service by that id.
const Service kEvening(11, QStringLiteral("Sunday 7pm"), test::kViewsChurch, QString(), QString());

// Types any text, one character at a time, as a keyboard with an input method would.
void typeText(QWidget* widget, const QString& text) {
    // Each character travels as the text of an unknown key, because Chinese characters have no key
    // code and QTest::keyClicks is meant for plain ASCII. The loop goes by UTF-16 unit, which is
    // one character for all the names typed here. Text is added to what the widget already holds.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Each test gets its own state hub, with a service chosen, and its own list of trace lines.
class AttendanceTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTheme::lightTheme().apply(*qApp);
        h.state().selection().choose(test::kViewsChurch, test::kViewsService);
        h.state().notify();
        // The sink is global and holds this fixture's address, so TearDown must replace it.
        setTraceSink([this](const QString& line) { traces << line; });
    }
    void TearDown() override {
        // Runs before the members are destroyed. Without it a later trace line would be written
        // into the traces list of a fixture that no longer exists.
        setTraceSink([](const QString&) {});
    }

    // Builds a shown, active tab with short timings. The tab is handed h.clock, so moving that
    // clock changes the times it works with, but it does not fire these timers.
    std::unique_ptr<AttendanceTab> makeTab(QSize size = {1280, 900}) {
        AttendanceTab::Options options;
        // Success is shorter than the other two looks, 300 against 600 ms, so a timer left over
        // from a success can be told from the refusal's own end.
        options.successDuration = std::chrono::milliseconds(300);
        options.alreadyDuration = std::chrono::milliseconds(600);
        options.refusedDuration = std::chrono::milliseconds(600);
        options.refocusDelay = std::chrono::milliseconds(100);
        options.searchDebounce = std::chrono::milliseconds(60);
        auto tab = std::make_unique<AttendanceTab>(h.state(), nullptr, options, h.clock);
        tab->resize(size);
        tab->show();
        // The card field takes the keyboard focus, and a widget only reports it in an active
        // window.
        tab->activateWindow();
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns the tab.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        QCoreApplication::processEvents();
        return tab;
    }

    // Picks out the service changes; other trace lines also land in the list and would upset the
    // counts.
    QStringList serviceTraces() const { return traces.filter(QStringLiteral("Service changed")); }

    test::AppStateHarness h;
    QStringList traces;
};

TEST_F(AttendanceTabTest, LandingPadHandsEveryEditAndTheEnterToTheCardInput) {
    auto tab = makeTab();
    QLineEdit* input = tab->findChild<QLineEdit*>(QStringLiteral("cardInput"));
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return input->hasFocus(); }, 1000)) << "the pad takes the focus by itself";

    const QString card = QStringLiteral("12345678");
    for (qsizetype i = 0; i < card.size(); ++i) {
        // Moves the clock before each key, so every keystroke has a time of its own and the stored
        // input time cannot be left over from the previous key.
        h.clock.advanceMilliseconds(5);
        QTest::keyClick(input, card.at(i).toLatin1());
        // One call per keystroke, with the whole text so far.
        EXPECT_EQ(h.state().cardInputBuffer(), card.left(i + 1));
        EXPECT_EQ(h.state().lastCardInputTime(), std::optional<DateTime>(h.clock.now()));
        EXPECT_EQ(input->text(), card.left(i + 1)) << "text without Enter stays";
    }
    h.clock.advanceMilliseconds(5);
    QTest::keyClick(input, Qt::Key_Return);
    // The field is emptied by Enter within the same call, ready for the next card. The hub's
    // buffer is empty as well, and the number lives on only as the last scanned card.
    EXPECT_TRUE(input->text().isEmpty());
    // A ninth call with the whole number, complete: taken at once, without the pause.
    EXPECT_EQ(h.state().cardInputBuffer(), QString());
    EXPECT_EQ(h.state().lastScannedCard(), card);

    // The focus comes back 100 ms after Enter, wherever it went meanwhile.
    tab->findChild<QLineEdit*>(QStringLiteral("nameInput"))->setFocus();
    EXPECT_FALSE(input->hasFocus());
    test::letTimePass(30); // the focus must not come back before its 100 ms
    EXPECT_FALSE(input->hasFocus());
    EXPECT_TRUE(test::waitUntil([&] { return input->hasFocus(); }, 1000));
    // The pad may not have been redrawn since the focus came back. The comma expression runs only
    // if the first look is wrong: it redraws, then reads again.
    EXPECT_TRUE(tab->landingPad()->isFocusLook() || (tab->redraw(), tab->landingPad()->isFocusLook()));
}

// A card that matched in another number format than this PC's says so in the result.
TEST(ScanResultDisplayText, ACardReadInAnotherFormatSaysUnderWhichNumberItWent) {
    ScanOutcome outcome;
    outcome.kind = ScanOutcome::Kind::recorded;
    outcome.card = QStringLiteral("C4B3A204");
    outcome.message = QStringLiteral("Read as byte-reversed hex C4B3A204 \u2013 recorded as card 04A2B3C4");
    // detailText is static and works on the outcome alone, so no widget or state is needed. The
    // note must appear when there is a message and vanish when it is empty, as in a normal read.
    EXPECT_TRUE(ScanResultDisplay::detailText(outcome).contains(outcome.message))
        << ScanResultDisplay::detailText(outcome).toStdString();
    outcome.message.clear();
    EXPECT_FALSE(ScanResultDisplay::detailText(outcome).contains(QStringLiteral("Read as")));
}

// With a Chinese input method on, its candidates must not land in the card field.
TEST_F(AttendanceTabTest, TheCardFieldTakesNoInputMethodText) {
    auto tab = makeTab();
    QLineEdit* input = tab->findChild<QLineEdit*>(QStringLiteral("cardInput"));
    ASSERT_NE(input, nullptr);
    // Switching the attribute off keeps an input method from being offered for this field. The
    // events below are sent straight to the widget, so they show that it also refuses such text if
    // it does arrive.
    EXPECT_FALSE(input->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodEvent compose(QStringLiteral("a"), {});
    QApplication::sendEvent(input, &compose);
    // The first event only carried text being composed; this one commits a character, which a
    // plain line edit would insert.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u963f"));
    QApplication::sendEvent(input, &commit);
    EXPECT_EQ(input->text(), QString());
    EXPECT_EQ(h.state().cardInputBuffer(), QString());
}

// Within a second of every online scan the sync engine swaps the placeholder for the portal's
// record. Neither the scan nor the swap may move the records list under the usher's pointer: the
// result is told in the pad, which keeps its height.
TEST_F(AttendanceTabTest, NeitherTheScanNorTheSyncSwapMovesTheRecordsList) {
    // Two people, one for each window size: the hub lives through both passes, so the same card
    // would be already checked in the second time.
    await(h.database().cachePeople(
        {CachedPeopleCompanion{.id = 42,
                               .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                               .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))},
         CachedPeopleCompanion{.id = 43,
                               .chineseName = std::optional<QString>(QStringLiteral("李小明")),
                               .nfcNumber = std::optional<QString>(QStringLiteral("CARD0043"))}}));
    const struct {
        QSize size;
        const char* card;
        const char* person;
        const char* name;
    } sizes[] = {{{1280, 800}, "CARD0042", "陳大文", "after_sync_swap_wide_1280x800"},
                 {{760, 600}, "CARD0043", "李小明", "after_sync_swap_narrow_760x600"}};
    int swaps = 0;
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        auto tab = makeTab(size.size);
        h.clock.advanceMilliseconds(10'000); // past the card's cooldown
        QListView* list = tab->panel()->recordsList();
        // The records area: the list, or the empty state in its place before the first record.
        QWidget* records = list->parentWidget()->parentWidget();
        // Both lambdas measure in the tab's coordinates, so a move of any container in between
        // shows up too, not just a move inside the direct parent.
        const auto listRect = [&] { return QRect(records->mapTo(tab.get(), QPoint()), records->size()); };
        const auto padRect = [&] {
            return QRect(tab->landingPad()->mapTo(tab.get(), QPoint()), tab->landingPad()->size());
        };
        const QRect listBefore = listRect();
        const QRect padBefore = padRect();
        await(h.state().processCardInput(QString::fromLatin1(size.card)));
        // Layout changes are posted, not made at once. The rectangles can only be compared after
        // the events have run.
        QCoreApplication::processEvents();
        EXPECT_TRUE(tab->showSuccess());
        EXPECT_EQ(tab->landingPad()->title(), QString::fromUtf8(size.person));
        EXPECT_EQ(listRect(), listBefore) << "the scan moved the list";
        EXPECT_EQ(padRect(), padBefore) << "the scan resized the pad";

        // The engine's real notification for the row just queued.
        const auto rows = await(h.database().getPendingRecords());
        // Guards rows.back() below, which takes the last queued row as that of the scan just made.
        ASSERT_FALSE(rows.empty());
        const AttendanceRecord placeholder = h.state().todayAttendance().first();
        // The copy gets a positive id, 901 in the first pass and 902 in the second, and a time one
        // second later, so it differs from the placeholder as a portal record would.
        const AttendanceRecord portalCopy(900 + ++swaps, placeholder.people(), placeholder.service(),
                                          placeholder.time().addSeconds(1), QStringLiteral("nfc_card"));
        // Plays the sync engine's part: the queue row's id tells the hub which placeholder the
        // portal record replaces.
        h.state().onRecordSynced(rows.back().id, portalCopy);
        QCoreApplication::processEvents();
        EXPECT_EQ(listRect(), listBefore) << "the swap moved the list";
        EXPECT_TRUE(tab->showSuccess()) << "the swap is no new outcome";
        ASSERT_GE(tab->panel()->recordsModel()->rowCount(), 1);
        // The first row must still be in sight after the swap, at least in part; unchanged outer
        // rectangles alone would not show a list that had scrolled away.
        EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(tab->panel()->recordsModel()->index(0))));
        EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QString::fromLatin1(size.name))));
    }
}

// Width picks the layout and height the compact mode, each on its own: 1000 x 700 is wide and
// compact, 899 x 900 neither. The change to the narrow layout thus lies above 899 and at or below
// 1000.
TEST_F(AttendanceTabTest, LayoutFollowsWidthAndHeight) {
    const struct {
        QSize size;
        bool wide;
        bool compact;
        const char* screenshot;
    } cases[] = {
        {{1280, 900}, true, false, "scanner_wide"},
        {{1000, 700}, true, true, "scanner_wide_compact_1000x700"},
        {{899, 900}, false, false, "scanner_narrow"},
        {{600, 760}, false, true, "scanner_narrow_compact"},
    };
    await(h.database().cachePeople(
        {CachedPeopleCompanion{.id = 42,
                               .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                               .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))}}));
    // Scanned before the first tab is built, so every size is drawn with a record in its list.
    await(h.state().processCardInput(QStringLiteral("CARD0042")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenshot);
        auto tab = makeTab(c.size);
        EXPECT_EQ(tab->isWideLayout(), c.wide);
        EXPECT_EQ(tab->isCompactMode(), c.compact);
        EXPECT_EQ(tab->panel()->isCompact(), c.compact);
        ScanResultDisplay* pad = tab->landingPad();
        EXPECT_EQ(pad->height(), c.compact ? ScanResultDisplay::kCompactHeight : ScanResultDisplay::kHeight);
        EXPECT_EQ(pad->isDetailShown(), !c.compact);
        if (c.wide) {
            // Margins of 24 and a gap of 16 come off the width: 1280 leaves 1240, and three fifths
            // of that is 744; 1000 leaves 960 and gives 576. The tolerance of 2 allows for
            // rounding in the layout.
            const int inner = c.size.width() - 24 - 16;
            EXPECT_NEAR(tab->panel()->width(), inner * 3 / 5, 2);
            EXPECT_EQ(tab->panel()->height(), c.size.height() - 24);
        } else {
            // Stacked, the panel takes three fifths of the full height: 540 of 900, or 456 of 760.
            EXPECT_EQ(tab->panel()->height(), c.size.height() * 3 / 5);
        }
        EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QString::fromLatin1(c.screenshot))));
    }
}

// Every scan is driven through the store as a reader's would be, at the normal window size and the
// narrow one: the pad lights green only for a queued scan, amber for a member already in (a double
// tap included), and every refusal is shown on it in red.
TEST(AttendanceTabOutcomeTest, LandingPadTellsEveryScanOutcomeInBothLayouts) {
    AppTheme::lightTheme().apply(*qApp);
    // In this notation the sign is reversed: HKT-8 is eight hours ahead of UTC. Pinning it keeps
    // the expected 10:00 independent of the machine that runs the test.
    const test::ScopedTimeZone zone("HKT-8");
    const struct {
        QSize size;
        const char* name;
    } sizes[] = {{{1280, 800}, "wide_1280x800"}, {{760, 600}, "narrow_760x600"}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        // A new hub for each size, so that CARD0042 is a first check-in again and the queue count
        // at the end starts from nothing.
        test::AppStateHarness h;
        await(h.database().cachePeople(
            {CachedPeopleCompanion{.id = 42,
                                   .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                                   .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))}}));
        h.state().selection().choose(test::kViewsChurch, test::kViewsService);
        h.state().notify();
        AttendanceTab::Options options;
        // A minute each, far longer than the steps take, so no look ends by itself between the
        // scan and the checks.
        options.successDuration = std::chrono::milliseconds(60'000);
        options.alreadyDuration = std::chrono::milliseconds(60'000);
        options.refusedDuration = std::chrono::milliseconds(60'000);
        AttendanceTab tab(h.state(), nullptr, options, h.clock);
        tab.resize(size.size);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        ScanResultDisplay* pad = tab.landingPad();
        // Every look the pad took during a scan, not only the one at its end.
        QList<ScanResultDisplay::Look> seen;
        // Collects the look at each change, so a green that lights and is replaced within one scan
        // is caught as well.
        QObject::connect(pad, &ScanResultDisplay::lookChanged, &tab, [&] { seen << pad->look(); });

        using Look = ScanResultDisplay::Look;
        // The steps build on each other and must keep this order. The first makes the check-in
        // that the double tap and the later scan run into, and the last takes the service away.
        // For the double tap the clock stands still; the next step moves it 3 seconds, and both
        // must read the same.
        const struct {
            const char* what;
            std::function<void()> arrange;
            const char* card;
            Look look;
            const char* title;
            const char* detail;
        } steps[] = {
            // The harness has no portal: a recorded scan waits in the queue.
            {"success", [] {}, "CARD0042", Look::recorded, "陳大文", "Checked in · saved — will upload · Grace Church"},
            {"unknown_card", [] {}, "UNKNOWN99", Look::refused, "Card not recognised", "Card: UNKNOWN99"},
            {"double_tap", [] {}, "CARD0042", Look::alreadyRecorded, "陳大文", "Already checked in at 10:00"},
            {"already_checked_in", [&] { h.clock.advanceMilliseconds(3'000); }, "CARD0042", Look::alreadyRecorded,
             "陳大文", "Already checked in at 10:00"},
            {"no_service",
             [&] {
                 h.clock.advanceMilliseconds(3'000);
                 h.state().selection().choose(test::kViewsChurch, std::nullopt);
                 h.state().notify();
             },
             "CARD0042", Look::refused, "Please select a service first", "Card: CARD0042"},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.arrange();
            // Cleared after arrange(), so changes caused by the preparation do not count as looks
            // of the scan.
            seen.clear();
            await(h.state().processCardInput(QString::fromLatin1(step.card)));
            EXPECT_EQ(pad->look(), step.look);
            EXPECT_EQ(pad->title(), QString::fromUtf8(step.title));
            EXPECT_EQ(pad->detail(), QString::fromUtf8(step.detail));
            if (step.look != Look::recorded) {
                EXPECT_FALSE(seen.contains(Look::recorded)) << "lit green on the way";
            }
            QCoreApplication::processEvents(); // the layout pass, before the picture
            EXPECT_TRUE(tab.grab().save(
                test::viewsScreenshotPath(QStringLiteral("landing_pad_%1_%2")
                                              .arg(QString::fromLatin1(size.name), QString::fromLatin1(step.what)))));
        }
        // Five steps, one row: the refusals and repeated scans must not reach the queue, even
        // where the pad names the member.
        EXPECT_EQ(await(h.database().getPendingRecords()).size(), 1u) << "only the first scan was queued";
    }
}

TEST_F(AttendanceTabTest, EachLookLastsItsOwnTimeAndANewerOneTakesOver) {
    // Neither person has a name here, so the pad has to fall back to the card number as its title.
    await(h.database().cachePeople(
        {CachedPeopleCompanion{.id = 42, .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))},
         CachedPeopleCompanion{.id = 43, .nfcNumber = std::optional<QString>(QStringLiteral("CARD0043"))}}));
    auto tab = makeTab();
    ScanResultDisplay* pad = tab->landingPad();
    EXPECT_EQ(pad->title(), QStringLiteral("Place card on reader"));

    await(h.state().processCardInput(QStringLiteral("CARD0042")));
    EXPECT_TRUE(tab->showSuccess());
    EXPECT_EQ(pad->title(), QStringLiteral("Card: CARD0042"));
    // A refusal 150 ms later replaces the success at once and is not cut short by its timer.
    test::letTimePass(150); // halfway through the success's 300 ms
    await(h.state().processCardInput(QStringLiteral("UNKNOWN99")));
    EXPECT_EQ(pad->look(), ScanResultDisplay::Look::refused);
    // By its end 400 ms have passed since the success, beyond that look's 300, but only 250 of the
    // refusal's 600. A timer that was not restarted would have put the pad back to idle.
    test::letTimePass(250); // past the end of the success's 300 ms, which must not end the refusal
    EXPECT_EQ(pad->look(), ScanResultDisplay::Look::refused) << "the success's 300 ms must not end the refusal";
    ASSERT_TRUE(test::waitUntil([&] { return pad->look() == ScanResultDisplay::Look::idle; }, 5000));
    EXPECT_EQ(pad->title(), QStringLiteral("Place card on reader"));

    // A second good scan lights the pad again, even with no new card number in between.
    await(h.state().processCardInput(QStringLiteral("CARD0043")));
    // The pad is idle again by now, and this scan comes from a different person, so it counts as a
    // new success and not as a repeat.
    EXPECT_TRUE(tab->showSuccess());
    ASSERT_TRUE(test::waitUntil([&] { return !tab->showSuccess(); }, 1000));
}

TEST_F(AttendanceTabTest, ServiceChangeReloadsOnceAndANewTabStartsQuiet) {
    auto tab = makeTab();
    EXPECT_TRUE(serviceTraces().isEmpty()) << "the first service is no change";
    h.state().selection().choose(test::kViewsChurch, kEvening);
    h.state().notify();
    // The second notification changes nothing. It checks that the tab has already remembered
    // service 11 and does not reload for every redraw.
    h.state().notify();
    QCoreApplication::processEvents(); // the reload the tab posts
    ASSERT_EQ(serviceTraces().size(), 1);
    EXPECT_EQ(serviceTraces().first(), QStringLiteral("Service changed from 10 to 11 - refreshing attendance"));
    EXPECT_EQ(tab->lastServiceId(), std::optional<std::int64_t>(11));
    // The reload asks for today's records of the new service.
    ASSERT_TRUE(h.state().selectedDate().has_value());
    // Nothing here set a date, so a selected date can only come from the tab's reload.
    EXPECT_EQ(h.state().selectedDate()->toLocal().date(), h.clock.now().date());

    h.state().selection().choose(test::kViewsChurch, std::nullopt);
    h.state().notify();
    // Having no service clears the remembered id. The people search is switched off with it, and
    // the warning takes over.
    EXPECT_FALSE(tab->lastServiceId());
    EXPECT_FALSE(tab->findChild<QLineEdit*>(QStringLiteral("peopleSearch"))->isEnabled());
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("selectionWarningText"))->isVisible(), true);
    // Destroyed before the service is chosen again; otherwise this tab, and not the new one, would
    // react to the change.
    tab.reset();

    h.state().selection().choose(test::kViewsChurch, test::kViewsService);
    h.state().notify();
    auto fresh = makeTab();
    QCoreApplication::processEvents(); // what the new tab posts at its start
    // Still the one line from before: the new tab takes service 10 as its starting point, although
    // the last one loaded was 11.
    EXPECT_EQ(serviceTraces().size(), 1);
    EXPECT_EQ(fresh->lastServiceId(), std::optional<std::int64_t>(10));
}

// The record tab shares the listing; coming back to this tab lists today again, not its day.
TEST_F(AttendanceTabTest, ShownAgainAfterTheRecordTabListedAnotherDayItListsToday) {
    auto tab = makeTab();
    QCoreApplication::processEvents(); // what the tab posts at its start
    const DateTime lastSunday = DateTime::local(2025, 3, 2, 9, 30);
    tab->hide();
    // Done while the tab is hidden, as the record tab would do it: the shared listing now stands
    // on last Sunday, with one record in it.
    await(h.state().selectDate(lastSunday));
    await(h.state().submitManualAttendance(viewsPerson(8, QStringLiteral("甲")), lastSunday));
    ASSERT_EQ(h.state().allAttendance().size(), 1);
    tab->show();
    // Showing the tab starts a new load that sets the date. The wait is for the date itself, and
    // only then does an empty list mean that today has no records.
    ASSERT_TRUE(test::waitUntil([&] {
        return h.state().selectedDate() && h.state().selectedDate()->toLocal().date() == h.clock.now().toLocal().date();
    }));
    EXPECT_TRUE(h.state().allAttendance().isEmpty()) << "last Sunday's record is listed under today";
    EXPECT_EQ(h.state().totalAttendanceCount(), 0);
}

// Covers the turns of the 12-hour clock: hour 0 is written 12 AM, hour 12 stays 12 PM, and 13
// becomes 1 PM.
TEST(AttendanceTabFormatTest, TwelveHourClockWithoutZoneConversion) {
    const struct {
        DateTime time;
        const char* text;
    } cases[] = {
        {DateTime::local(2025, 3, 9, 0, 5), "12:05 AM"}, {DateTime::local(2025, 3, 9, 12, 30), "12:30 PM"},
        {DateTime::local(2025, 3, 9, 13, 7), "1:07 PM"}, {DateTime::local(2025, 3, 9, 11, 59), "11:59 AM"},
        {DateTime::utc(2025, 3, 9, 23, 15), "11:15 PM"}, // a portal copy held in UTC shows the UTC clock
    };
    for (const auto& c : cases) {
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(AttendanceTab::formatTime(c.time).toStdString(), c.text);
    }
}

// The result's glow shows in the gaps around it only: not past the cards' edge beside it, not over the
// service bar above it, and a result moves nothing.
TEST_F(AttendanceTabTest, TheResultGlowStaysInItsOwnArea) {
    auto tab = makeTab({1280, 800});
    ScanResultDisplay* pad = tab->landingPad();
    auto* bar = tab->findChild<SessionHeader*>();
    auto* glow = tab->findChild<GlowRing*>();
    ASSERT_NE(bar, nullptr);
    // Both pointers are used for measuring further down, so a missing widget has to end the test
    // here.
    ASSERT_NE(glow, nullptr);
    const auto boxOf = [&](const QWidget* w) { return QRect(w->mapTo(tab.get(), QPoint()), w->size()); };
    const QRect padBefore = boxOf(pad);
    const QRect listBefore = boxOf(tab->panel());
    // An unknown card is enough to light the glow, and it adds no record that would change the
    // list.
    await(h.state().processCardInput(QStringLiteral("UNKNOWN99")));
    ASSERT_EQ(pad->look(), ScanResultDisplay::Look::refused);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxOf(pad), padBefore);
    EXPECT_EQ(boxOf(tab->panel()), listBefore);
    const QImage lit = tab->grab().toImage();
    EXPECT_TRUE(lit.save(test::viewsScreenshotPath(QStringLiteral("glow_1280x800_refused"))));
    // The tab is grabbed with and without the glow and nothing else changes in between, so every
    // pixel that differs belongs to the glow.
    glow->hide();
    const QImage unlit = tab->grab().toImage();
    glow->show();

    const QRect padBox = boxOf(pad);
    const QRect barBox = boxOf(bar);
    const QRect ring = boxOf(glow);
    int outside = 0;
    int inGap = 0;
    // QRect's bottom and right are the last pixels inside, hence <= in both loops. Widget
    // coordinates are used directly as image pixels, which holds at a device pixel ratio of 1.
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        for (int x = ring.left(); x <= ring.right(); ++x) {
            // The glow's box can reach past the tab, where the image has no pixels to read. The
            // pad's own area is left out, as only its surroundings matter.
            if (x < 0 || y < 0 || x >= lit.width() || y >= lit.height() || padBox.contains(x, y)) {
                continue;
            }
            const bool differs = lit.pixel(x, y) != unlit.pixel(x, y);
            // Splits the surroundings in two: beside the pad or on the service bar nothing may
            // differ, while the strip between bar and pad must. A bar 50 high starting at 0 has
            // its bottom at 49, so the strip begins at 50. Pixels below the pad count for neither.
            if (x < padBox.left() || x > padBox.right() || barBox.contains(x, y)) {
                outside += differs ? 1 : 0;
            } else if (y > barBox.bottom() && y < padBox.top()) {
                inGap += differs ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(outside, 0) << "glow pixels beside the cards or over the service bar";
    // Without this the test would also pass with a glow that is never drawn, since that leaves the
    // first count at 0 as well.
    EXPECT_GT(inGap, 0) << "the glow shows in the gap above the result";
}

// Every time the usher reads at the door is on the portal's clock, alike on a PC in the portal's zone,
// in UTC (where 09:47 there is 01:47) and in St. John's (10:30 behind it, the day before at 23:17).
TEST(AttendanceTabZoneTest, EveryTimeShownIsOnThePortalsClockWhateverThePcsZone) {
    AppTheme::lightTheme().apply(*qApp);
    setTraceSink([](const QString&) {});
    // The sign counts westwards: HKT-8 is UTC+8, NST3:30 is UTC-3:30. That is 11.5 hours behind
    // the portal, so 09:47 there is 22:17 the day before by these fixed offsets.
    for (const char* zone : {"HKT-8", "UTC0", "NST3:30"}) {
        SCOPED_TRACE(zone);
        // Declared before the hub and the tab, so the zone is in force when they are built and
        // still is when they are destroyed.
        const test::ScopedTimeZone pinned(zone);
        test::AppStateHarness h;
        h.clock.set(portalDateTime(QDate(2025, 3, 9), QTime(10, 5)));
        h.state().selection().choose(test::kViewsChurch, test::kViewsService);
        await(h.database().cachePeople({CachedPeopleCompanion{
            .id = 42,
            .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
            .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))}}));
        // 陳大文 came in at another door at 09:47 on the portal's clock.
        const AttendanceRecord cameIn =
            viewsRecord(900, viewsPerson(42, QStringLiteral("陳大文")), portalDateTime(QDate(2025, 3, 9), QTime(9, 47)));
        // Fills the day's check-ins directly, without a scan. The search mark and the answer to
        // the scan below can then draw on a check-in this device did not make.
        h.state().dayCheckIns().replace({cameIn});
        AttendanceTab::Options options;
        options.searchDebounce = std::chrono::milliseconds(10);
        AttendanceTab tab(h.state(), nullptr, options, h.clock);
        tab.resize(1366, 768);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        // Listed once the tab's first (offline, cache-less) load is done, as a portal page would be.
        ASSERT_TRUE(test::waitUntil([&] { return !h.state().isLoadingAttendance(); }));
        QCoreApplication::processEvents();
        h.state().listing().setFetchedAttendance({cameIn});
        h.state().notify();
        auto* card = tab.findChild<PeopleSearchCard*>();
        typeText(tab.findChild<QLineEdit*>(QStringLiteral("peopleSearch")), QStringLiteral("陳"));
        ASSERT_TRUE(test::waitUntil([&] { return card->resultsModel()->rowCount() == 1; }));
        // He is already in, so this scan makes no new record, and the row count checked next is
        // still 1.
        await(h.state().processCardInput(QStringLiteral("CARD0042")));

        AttendanceHistoryPanel* panel = tab.panel();
        ASSERT_EQ(panel->recordsModel()->rowCount(), 1);
        const QRect row = panel->recordsList()->visualRect(panel->recordsModel()->index(0));
        // The four texts are read here, in one go, as strings. They write the same moment
        // differently: the list with date and AM, search and pad as a bare 9:47, and the chart as
        // the start of the ten-minute slot that holds 9:47, which is 09:40.
        const struct {
            const char* place;
            QString shown;
            QString expected;
        } places[] = {
            {"records list", panel->tileDelegate()->texts(cameIn, row).time.join(QLatin1Char(' ')),
             QStringLiteral("Mar 9, 2025 at 9:47 AM")},
            {"search hit", card->resultsModel()->index(0).data(PeopleSearchModel::CheckedInRole).toString(),
             QStringLiteral("In at 9:47")},
            {"scan result", tab.landingPad()->detail(), QStringLiteral("Already checked in at 9:47")},
            {"headcount chart", tab.headcount()->chart()->toolTip(),
             QStringLiteral("Arrivals per 10 minutes since 09:40 (most: 1)")},
        };
        for (const auto& p : places) {
            EXPECT_EQ(p.shown.toStdString(), p.expected.toStdString()) << p.place;
        }
    }
    setTraceSink({});
}

// Hand-made check-ins and registrations are told by the same pad, in their own words.
TEST_F(AttendanceTabTest, HandMadeSubmissionsAreToldOnThePadInTheirOwnWords) {
    // 800 wide gives the narrow layout, but 900 high is not compact, so the pad still shows the
    // detail line that is checked.
    auto tab = makeTab({800, 900});
    ScanResultDisplay* pad = tab->landingPad();
    // The cases share one tab, so each new outcome has to replace the one before. The last is
    // refused: a name of blanks counts as none, and the pad gives the reason as its title.
    const struct {
        const char* what;
        std::function<void()> submit;
        const char* title;
        const char* detail;
    } cases[] = {
        {"manual", [&] { await(h.state().submitManualAttendance(viewsPerson(7, QStringLiteral("李小明")))); }, "李小明",
         "Checked in by hand · saved — will upload · Grace Church"},
        {"registration", [&] { await(h.state().submitNewPersonAttendance(QStringLiteral("新朋友"), QString())); },
         "新朋友", "Visitor registered · saved — will upload · Grace Church"},
        {"blank_registration", [&] { await(h.state().submitNewPersonAttendance(QStringLiteral("  "), QString())); },
         "Chinese name is required", "New Person Registration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.submit();
        EXPECT_EQ(pad->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(pad->detail(), QString::fromUtf8(c.detail));
        EXPECT_NE(pad->title(), QStringLiteral("Scan Successful!"));
    }
}

TEST_F(AttendanceTabTest, SearchCheckInAndRegistrationCallTheStateHub) {
    await(h.database().cachePeople(
        {CachedPeopleCompanion{.id = 42,
                               .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                               .hp = std::optional<QString>(QStringLiteral("91234567")),
                               .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))}}));
    auto tab = makeTab();
    auto* search = tab->findChild<QLineEdit*>(QStringLiteral("peopleSearch"));
    typeText(search, QStringLiteral("陳"));
    auto* card = tab->findChild<PeopleSearchCard*>();
    // One hit in the model is not enough; the click needs the result list on screen, with its rows
    // laid out.
    ASSERT_TRUE(
        test::waitUntil([&] { return card->resultsModel()->rowCount() == 1 && card->resultsView()->isVisible(); }));
    QListView* results = card->resultsView();
    // The button is painted by the delegate, so its place is worked out from the row's rectangle
    // and clicked on the viewport.
    const QRect button = card->resultsDelegate()->checkInButtonRect(results->visualRect(results->model()->index(0, 0)));
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_TRUE(search->text().isEmpty());
    // The click returns before the row is written, so the database is asked again on each poll.
    ASSERT_TRUE(test::waitUntil([&] { return await(h.database().getPendingRecords()).size() == 1U; }));

    // Enter in the phone field submits even while a submission is in progress; the button waits.
    h.state().scanDesk().setIsProcessingAttendance(true);
    h.state().notify();
    auto* name = tab->findChild<QLineEdit*>(QStringLiteral("nameInput"));
    auto* phone = tab->findChild<QLineEdit*>(QStringLiteral("phoneInput"));
    typeText(name, QStringLiteral("王小明"));
    // The button is blocked while a submission runs, and yet the Enter below goes through, so a
    // visitor typed in at that moment is not lost.
    EXPECT_FALSE(tab->findChild<QPushButton*>(QStringLiteral("registerButton"))->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    // Enter in the name field moves on to the phone number and does not submit.
    EXPECT_TRUE(phone->hasFocus());
    QTest::keyClicks(phone, QStringLiteral("98765432"));
    QTest::keyClick(phone, Qt::Key_Return);
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(phone->text().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return await(h.database().getPendingRecords()).size() == 2U; }));
    const auto rows = await(h.database().getPendingRecords());
    // Searches by submission type, so the check does not depend on the order of the two rows.
    const bool registered = std::any_of(rows.begin(), rows.end(), [](const PendingAttendance& row) {
        return row.submissionType == QStringLiteral("new_person");
    });
    EXPECT_TRUE(registered);
}

TEST_F(AttendanceTabTest, HandCheckInOfSomeoneAlreadyInIsMarkedAndAskedFirst) {
    await(h.database().cachePeople({
        CachedPeopleCompanion{.id = 42,
                              .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                              .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042")),
                              .congregation = std::optional<QString>(QStringLiteral("Grace Church"))},
        CachedPeopleCompanion{.id = 43,
                              .chineseName = std::optional<QString>(QStringLiteral("陳小明")),
                              .nfcNumber = std::optional<QString>(QStringLiteral("CARD0043"))},
    }));
    // 陳大文 came in at another door 13 minutes ago; times show on the portal's clock.
    const DateTime cameIn = h.clock.now().addSeconds(-13 * 60);
    const QString at = portalClockText(cameIn);
    // Only person 42 is marked as in. Person 43 stays unmarked, to show that the question is asked
    // for nobody else.
    h.state().dayCheckIns().replace({viewsRecord(900, viewsPerson(42, QStringLiteral("陳大文")), cameIn)});
    auto tab = makeTab();
    auto* search = tab->findChild<QLineEdit*>(QStringLiteral("peopleSearch"));
    auto* card = tab->findChild<PeopleSearchCard*>();
    // The query must match exactly one person, as the first row is clicked unseen. The ASSERT
    // leaves only this lambda, not the test around it.
    const auto searchAndClickFirst = [&](const QString& query) {
        // Typing adds to the field, so it has to be empty at each call: after a click the tab has
        // cleared it, and after the first search the test does so itself. 陳大陳大 would find nobody.
        typeText(search, query);
        ASSERT_TRUE(
            test::waitUntil([&] { return card->resultsModel()->rowCount() == 1 && card->resultsView()->isVisible(); }));
        QListView* results = card->resultsView();
        const QRect button =
            card->resultsDelegate()->checkInButtonRect(results->visualRect(results->model()->index(0, 0)));
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, button.center());
    };

    typeText(search, QStringLiteral("陳"));
    ASSERT_TRUE(test::waitUntil([&] { return card->resultsModel()->rowCount() == 2; }));
    // Finds the row by person id, because the order of the two hits is not assumed. An unknown id
    // gives an invalid index, whose data reads as an empty string.
    const auto rowOf = [&](std::int64_t id) {
        for (int row = 0; row < card->resultsModel()->rowCount(); ++row) {
            if (card->resultsModel()->index(row).data(PeopleSearchModel::PersonIdRole).toLongLong() == id) {
                return card->resultsModel()->index(row);
            }
        }
        return QModelIndex();
    };
    EXPECT_EQ(rowOf(42).data(PeopleSearchModel::CheckedInRole).toString(), QStringLiteral("In at ") + at);
    EXPECT_EQ(rowOf(42).data(PeopleSearchModel::ChurchRole).toString(), QStringLiteral("Grace Church"));
    EXPECT_EQ(rowOf(43).data(PeopleSearchModel::CheckedInRole).toString(), QString());
    EXPECT_TRUE(tab->grab().save(test::viewsScreenshotPath(QStringLiteral("people_search_marks"))));
    search->clear();

    // Cancel records nothing.
    searchAndClickFirst(QStringLiteral("陳大"));
    auto* ask = tab->findChild<CheckInAgainDialog*>();
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return ask->isVisible(); }));
    EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("checkInAgainTitle"))->text(),
              QStringLiteral("Already checked in at ") + at);
    EXPECT_TRUE(ask->cancelButton()->isDefault()) << "a card reader's Enter must not confirm";
    EXPECT_TRUE(ask->grab().save(test::viewsScreenshotPath(QStringLiteral("check_in_again"))));
    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    // Waits until the dialog has left the tab, so that the next findChild gets the new dialog and
    // not this one.
    ASSERT_TRUE(test::waitUntil([&] { return tab->findChild<CheckInAgainDialog*>() == nullptr; }));
    // The cancelled click must leave the queue empty, since the counts of 1 and 2 below start from
    // here.
    EXPECT_TRUE(await(h.database().getPendingRecords()).empty());

    // Confirmed, it is recorded; someone not yet in is recorded without a question.
    searchAndClickFirst(QStringLiteral("陳大"));
    ask = tab->findChild<CheckInAgainDialog*>();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return await(h.database().getPendingRecords()).size() == 1U; }));
    searchAndClickFirst(QStringLiteral("陳小"));
    // Looked for straight after the click, at the point where the dialog for person 42 was found,
    // so none now means that none was opened.
    EXPECT_EQ(tab->findChild<CheckInAgainDialog*>(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return await(h.database().getPendingRecords()).size() == 2U; }));
}

} // namespace
} // namespace pewmark
