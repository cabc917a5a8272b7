/*
 * Runs the attendance history panel against a test state hub and checks its list, highlight,
 * count, search field, error banner, delete dialog, paging and refused rows. A test writes to
 * h.state(), calls notify() to publish the change, then reads the records model or child widgets
 * found by object name. The first fixture has no portal and stays offline; the paging fixture and
 * the last test start a ScriptedServer and must pass checkConnectivity() before the app counts as
 * online. What has to happen within a call is checked straight after it, and what finishes later
 * in the event loop is awaited with waitUntil.
 */
#include "attendance_views_fixtures.h"

#include "screens/attendance_history_panel.h"
#include "support/app_state_harness.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/attendance_records_model.h"
#include "widgets/attendance_tile.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

using test::viewsPerson;
using test::viewsRecord;

// Where the delete button of list row `row` is painted, in the list's viewport.
QRect deleteButtonOf(const AttendanceHistoryPanel& panel, int row) {
    // visualRect() answers in viewport coordinates and geometry() keeps to them, so the result can
    // be clicked only on recordsList()->viewport(), not on the list or the panel. The button is
    // painted by the delegate and is no widget, so findChild cannot reach it.
    return panel.tileDelegate()
        ->geometry(panel.recordsList()->visualRect(panel.recordsModel()->index(row)))
        .deleteButton;
}

// Offline fixture: h is built with no server address. A panel made in a test body is a local
// there, so it is gone before the fixture destroys the state it was built on.
class AttendanceHistoryPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTheme::lightTheme().apply(*qApp);
        // choose() only stores the church and service; notify() publishes them. With a service
        // selected the refresh button can be used, and the header test later takes the service
        // away to see it disabled.
        h.state().selection().choose(test::kViewsChurch, test::kViewsService);
        h.state().notify();
    }

    // Both durations are overwritten whatever the caller passes, so a test can set other options
    // such as onRefresh but not these two. The panel comes back shown, because layout and
    // visualRect() need real sizes.
    std::unique_ptr<AttendanceHistoryPanel> makePanel(AttendanceHistoryPanel::Options options = {}) {
        // Long enough apart that a busy machine's stalls cannot swap the order of the two ends.
        options.highlightDuration = std::chrono::milliseconds(1000);
        // Short enough to end well inside the 2000 ms the search test allows, yet a pause that can
        // still be told from an update on each keystroke.
        options.searchDebounce = std::chrono::milliseconds(50);
        auto panel = std::make_unique<AttendanceHistoryPanel>(h.state(), std::move(options));
        panel->resize(700, 800);
        panel->show();
        return panel;
    }

    // Replaces the whole list instead of adding to it, so a caller passes the earlier records
    // again, newest first.
    void setToday(QList<AttendanceRecord> records) {
        h.state().listing().setTodayAttendance(std::move(records));
        h.state().notify();
    }

    test::AppStateHarness h;
    // Records made on this device carry negative ids in these tests, while portal records have
    // positive ones such as 77 or 1000, so the two kinds cannot collide in one list.
    const AttendanceRecord placeholder =
        viewsRecord(-1, viewsPerson(42, QStringLiteral("陳大文")), DateTime::local(2025, 3, 9, 10, 0));
};

// The newest record of this device lights up where it sits in the list, and nothing opens above
// the list to push its rows down (the scan result display tells the scan).
TEST_F(AttendanceHistoryPanelTest, NewestRecordIsHighlightedInPlaceAndMovesNothing) {
    // A panel created while the list already holds records takes the newest one as new.
    h.state().listing().setTodayAttendance({placeholder});
    auto panel = makePanel();
    // Mapping the null point gives the list's top-left corner in panel coordinates. Anything
    // opening above the list would raise its y, which the later comparisons catch.
    const QPoint listAt = panel->recordsList()->mapTo(panel.get(), QPoint());
    // The highlight lasts 1000 ms and waitUntil polls every few milliseconds, so the lit state is
    // seen before it ends. The next wait then sees the optional become empty.
    ASSERT_TRUE(test::waitUntil([&] { return panel->highlightedRecordId() == -1; }, 5000));
    EXPECT_EQ(panel->recordsList()->mapTo(panel.get(), QPoint()), listAt) << "the list moved";
    ASSERT_TRUE(test::waitUntil([&] { return !panel->highlightedRecordId(); }, 5000));
    // The last activity record outlives its highlight: the light is out by now and the record must
    // still be known.
    ASSERT_TRUE(panel->lastActivityRecord().has_value());

    // Redraws with the same newest record change nothing.
    h.state().notify();
    // Gives work posted by notify() its chance to run; without this the check below could pass
    // merely because nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->highlightedRecordId());

    // A second record moves the highlight; the list stays where it was.
    const AttendanceRecord second =
        viewsRecord(-2, viewsPerson(43, std::nullopt, QStringLiteral("Mary")), DateTime::local(2025, 3, 9, 10, 1));
    // The new record goes first, as the list is newest first. Its id, -2, is what the highlight
    // must move to, although -1 is still listed.
    setToday({second, placeholder});
    ASSERT_TRUE(test::waitUntil([&] { return panel->highlightedRecordId() == -2; }, 5000));
    EXPECT_EQ(panel->lastActivityRecord()->id(), -2);
    EXPECT_EQ(panel->recordsList()->mapTo(panel.get(), QPoint()), listAt) << "the list moved";
}

// Scrolled down to a row, the usher's pointer stays on it when a new scan comes in at the top.
TEST_F(AttendanceHistoryPanelTest, ANewRecordAtTheTopDoesNotSlideTheRowsBeingLookedAt) {
    QList<AttendanceRecord> records;
    for (int i = 0; i < 60; ++i) {
        // Newest first: i = 0 gives id -1 at 9:59, and i = 59 gives id -60 at 9:00. The ids -100
        // and -101 used further down are therefore free.
        records << viewsRecord(-(i + 1), viewsPerson(100 + i, QStringLiteral("Person %1").arg(i)),
                               DateTime::local(2025, 3, 9, 9, 59 - i % 60));
    }
    setToday(records);
    auto panel = makePanel();
    QListView* list = panel->recordsList();
    ASSERT_TRUE(test::waitUntil([&] { return panel->recordsModel()->rowCount() == 60; }));
    // The middle leaves rows on both sides, so the list can shift its scroll position either way
    // without meeting the end of its range.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    // A fixed viewport point plays the pointer. The same point is asked again after the insert.
    const QModelIndex under = list->indexAt(QPoint(10, 40));
    ASSERT_TRUE(under.isValid());
    // The id is remembered, not the row number: one record inserted at the top turns row 20 into
    // row 21 while its id stays the same.
    const std::int64_t id = panel->recordsModel()->record(under.row()).id();
    const int top = list->visualRect(under).top();

    // 10:05 is later than the 9:59 of the first row, so the record belongs at the top, above the
    // rows in view.
    records.prepend(viewsRecord(-100, viewsPerson(300, QStringLiteral("New")), DateTime::local(2025, 3, 9, 10, 5)));
    setToday(records);
    QCoreApplication::processEvents();
    const QModelIndex after = list->indexAt(QPoint(10, 40));
    ASSERT_TRUE(after.isValid());
    EXPECT_EQ(panel->recordsModel()->record(after.row()).id(), id) << "another row is under the pointer";
    // Same record and same top edge: the scroll position must take up exactly the height of the
    // inserted row, or the row would slip by some pixels under the pointer.
    EXPECT_EQ(list->visualRect(after).top(), top);

    // At the top of the list the new record simply shows first.
    list->verticalScrollBar()->setValue(0);
    records.prepend(viewsRecord(-101, viewsPerson(301, QStringLiteral("Newer")), DateTime::local(2025, 3, 9, 10, 6)));
    setToday(records);
    QCoreApplication::processEvents();
    // Keeping rows in place applies only to a list that is scrolled down. At 0 the position stays
    // 0, so the new row pushes the others down and is seen.
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(panel->recordsModel()->record(list->indexAt(QPoint(10, 10)).row()).id(), -101);
}

TEST_F(AttendanceHistoryPanelTest, HeaderCountRefreshAndLoadingSpinner) {
    int refreshes = 0;
    // Only onRefresh is named; the other options keep their defaults until makePanel sets its two
    // durations.
    auto panel = makePanel({.onRefresh = [&refreshes] { ++refreshes; }});
    auto* refresh = panel->findChild<QToolButton*>(QStringLiteral("refreshButton"));
    EXPECT_EQ(refresh->toolTip(), QStringLiteral("Refresh attendance records"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(refreshes, 1);

    h.state().listing().setIsLoadingAttendance(true);
    h.state().listing().setHasMorePages(true);
    h.state().listing().setIsLoadingMore(false);
    // No record is listed here, so the 37 on the pill can only come from the portal's count, not
    // from counting rows.
    h.state().listing().setPortalAttendanceCount(37);
    h.state().notify();
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("countPill"))->text(), QStringLiteral("37"));
    // isHidden() reads the widget's own flag, while isVisible() would also depend on its parents
    // being shown. Button and spinner trade places while loading.
    EXPECT_TRUE(refresh->isHidden());
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("refreshSpinner"))->isHidden());
    // Loading with no record known: an empty frame, no message.
    EXPECT_EQ(panel->findChild<QStackedWidget*>()->currentIndex(), 0);

    h.state().listing().setIsLoadingAttendance(false);
    h.state().listing().setHasMorePages(false);
    h.state().listing().setIsLoadingMore(false);
    h.state().listing().setPortalAttendanceCount(0);
    // With the service gone as well, the panel must leave the loading frame, page 0 of the stack,
    // for page 1 with its message. No search is active, so the button to clear one stays hidden.
    h.state().selection().choose(test::kViewsChurch, std::nullopt);
    h.state().notify();
    EXPECT_FALSE(refresh->isEnabled()) << "no service, nothing to refresh";
    EXPECT_EQ(panel->findChild<QStackedWidget*>()->currentIndex(), 1);
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("emptyText"))->text(), QStringLiteral("No records yet"));
    EXPECT_TRUE(panel->findChild<QPushButton*>(QStringLiteral("emptyClearSearch"))->isHidden());
}

TEST_F(AttendanceHistoryPanelTest, SearchBarOnlyWithServerRecordsOrASearch) {
    h.state().listing().setTodayAttendance({placeholder});
    auto panel = makePanel();
    auto* search = panel->findChild<QLineEdit*>(QStringLiteral("recordSearch"));
    EXPECT_TRUE(search->isHidden()) << "only this device's records";
    // Id 77 is a portal record. It joins the local placeholder in the listing, and that alone has
    // to bring the search field up.
    h.state().listing().setFetchedAttendance(
        {viewsRecord(77, viewsPerson(9, QStringLiteral("王")), DateTime::utc(2025, 3, 9, 1, 0))});
    h.state().notify();
    // Read with no event loop turn in between: the panel has to redraw inside notify() itself. The
    // banner test below depends on the same.
    EXPECT_FALSE(search->isHidden());
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search all records by name or phone..."));
}

TEST_F(AttendanceHistoryPanelTest, DeleteErrorShowsInTheBanner) {
    auto panel = makePanel();
    auto* banner = panel->findChild<QFrame*>(QStringLiteral("deleteErrorBanner"));
    EXPECT_TRUE(banner->isHidden());
    h.state().listing().setDeleteAttendanceError(QStringLiteral("Failed to delete attendance: 500 - boom"));
    h.state().notify();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("deleteErrorText"))->text(),
              QStringLiteral("Failed to delete attendance: 500 - boom"));
}

TEST_F(AttendanceHistoryPanelTest, DeleteDialogNamesThePersonAndCancelKeepsTheRecord) {
    auto panel = makePanel();
    // Opened directly, so the record need not be in the list. The person has no first name
    // argument, only the second, and the dialog must fall back to that one.
    panel->showDeleteDialog(
        viewsRecord(12, viewsPerson(1, std::nullopt, QStringLiteral("David")), DateTime::utc(2025, 3, 9, 1, 0)));
    auto* dialog = panel->findChild<QDialog*>(QStringLiteral("deleteDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete Record"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("deleteDialogText"))->text(),
              QStringLiteral("Delete attendance for David?"));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("deleteConfirm"))->text(), QStringLiteral("Delete"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("deleteCancel")), Qt::LeftButton);
    // findChild returns null once the dialog has left the panel's children, so this waits for its
    // removal, not just for it to be hidden.
    ASSERT_TRUE(test::waitUntil([&] { return panel->findChild<QDialog*>(QStringLiteral("deleteDialog")) == nullptr; }));
}

TEST_F(AttendanceHistoryPanelTest, DeletingAQueuedRecordOfflineRemovesItsRow) {
    h.state().listing().setTodayAttendance({placeholder});
    auto panel = makePanel();
    // Lets the list fill and lay itself out; the row needs a real rectangle before the click
    // position is worked out from it.
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->recordsModel()->rowCount(), 1);
    ASSERT_TRUE(panel->recordsModel()->isOffline()) << "offline, a queued record can be deleted";
    // Goes the usher's way, from a mouse position through the delegate's button to the dialog,
    // where the test above called showDeleteDialog itself.
    QTest::mouseClick(panel->recordsList()->viewport(), Qt::LeftButton, {}, deleteButtonOf(*panel, 0).center());
    auto* dialog = panel->findChild<QDialog*>(QStringLiteral("deleteDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("deleteDialogText"))->text(),
              QStringLiteral("Delete attendance for 陳大文?"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("deleteConfirm")), Qt::LeftButton);
    // The deletion finishes later in the event loop, so the row is waited for. The next check
    // makes sure the record has left the state too, not only the model.
    ASSERT_TRUE(test::waitUntil([&] { return panel->recordsModel()->rowCount() == 0; }));
    EXPECT_TRUE(h.state().allAttendance().isEmpty());
}

TEST_F(AttendanceHistoryPanelTest, BannerCloseClearsTheDeleteError) {
    // Set before the panel exists and without notify(), so the banner must come from the panel's
    // first drawing of the state.
    h.state().listing().setDeleteAttendanceError(QStringLiteral("Failed to delete attendance"));
    auto panel = makePanel();
    auto* banner = panel->findChild<QFrame*>(QStringLiteral("deleteErrorBanner"));
    EXPECT_FALSE(banner->isHidden());
    QTest::mouseClick(panel->findChild<QToolButton*>(QStringLiteral("deleteErrorClose")), Qt::LeftButton);
    // The close button has to clear the error in the state hub. If it only hid the banner, the
    // next notify() would bring it back.
    EXPECT_FALSE(h.state().deleteAttendanceError());
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(AttendanceHistoryPanelTest, SearchWaitsForAPauseAndBlanksClearIt) {
    h.state().listing().setTodayAttendance({placeholder});
    // A search is set up front because the only record is local, and the field would otherwise be
    // hidden. It also gives the blanks something to clear.
    h.state().listing().setAttendanceSearchQuery(QStringLiteral("x"));
    auto panel = makePanel();
    auto* search = panel->findChild<QLineEdit*>(QStringLiteral("recordSearch"));
    ASSERT_FALSE(search->isHidden()) << "a search is active";

    QTest::keyClicks(search, QStringLiteral("   "));
    EXPECT_EQ(h.state().attendanceSearchQuery(), std::optional<QString>(QStringLiteral("x"))) << "not before the pause";
    ASSERT_TRUE(test::waitUntil([&] { return !h.state().attendanceSearchQuery(); }, 2000)) << "blanks clear the search";

    // Removes the three blanks first, as keyClicks adds to the text already there. The next query
    // is then exactly Mary.
    search->clear();
    QTest::keyClicks(search, QStringLiteral("Mary"));
    ASSERT_TRUE(test::waitUntil([&] { return h.state().attendanceSearchQuery().has_value(); }, 2000));
    EXPECT_EQ(*h.state().attendanceSearchQuery(), QStringLiteral("Mary"));
    // Nothing matches: the empty state offers to clear the search.
    ASSERT_TRUE(test::waitUntil([&] {
        return panel->findChild<QLabel*>(QStringLiteral("emptyText"))->text() ==
               QStringLiteral("No matching records found");
    }));
    auto* clear = panel->findChild<QPushButton*>(QStringLiteral("emptyClearSearch"));
    ASSERT_FALSE(clear->isHidden());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(search->text().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !h.state().attendanceSearchQuery(); }, 2000));
    // The local record was filtered out by the search, so its return shows that the list really
    // went back to unfiltered.
    ASSERT_TRUE(test::waitUntil([&] { return panel->recordsModel()->rowCount() == 1; }));
}

// Paging needs the portal: a scripted one that answers every next-page request with an empty page.
class AttendanceHistoryPagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTheme::lightTheme().apply(*qApp);
        server.script("GET", "/api/attendances/",
                      {{.status = 200, .body = R"({"count": 40, "next": null, "previous": null, "results": []})"}});
        // Makes the app count as online before the test starts. A failed ASSERT in SetUp keeps the
        // test body from running, so no paging check is made offline.
        ASSERT_TRUE(test::await(h.connectivity().checkConnectivity()));
        h.state().selection().choose(test::kViewsChurch, test::kViewsService);
        h.state().notify();
    }

    void loadRecords(int count) {
        QList<AttendanceRecord> records;
        for (int i = 0; i < count; ++i) {
            // Ids count up from 1000 while times go back a minute each: record 19 has id 1019 and
            // 00:41 UTC, 19 minutes before 01:00.
            records << viewsRecord(1000 + i, viewsPerson(i, QStringLiteral("會友%1").arg(i)),
                                   DateTime::utc(2025, 3, 9, 1, 0).addSeconds(-60 * i));
        }
        h.state().listing().setFetchedAttendance(records);
        h.state().listing().setSelectedDate(DateTime::local(2025, 3, 9));
        h.state().listing().setCurrentPage(1);
        // The portal claims 40 records, more than the 20 or 2 loaded, which fits hasMorePages and
        // the next page address. A test that sees no request therefore sees the panel holding
        // back, not the end of the data.
        h.state().listing().setPortalAttendanceCount(40);
        h.state().listing().setHasMorePages(true);
        h.state().listing().setAttendanceSearchQuery(std::nullopt);
        h.state().listing().setNextPageUrl(server.baseUrl().toString() + QStringLiteral("/api/attendances/?page=2"));
        h.state().notify();
    }

    // Counts the requests since the server started, so the tests need it to be 0 after SetUp.
    std::size_t pageRequests() const { return server.requestsTo("GET", "/api/attendances/").size(); }
    // The panel asks for a page within the scroll's own call, so a page asked for shows at once:
    // as a load under way, or as a request the portal has seen.
    bool askedForAPage() { return h.state().isLoadingMore() || pageRequests() > 0; }

    // Must stay declared before h: members are built in this order and h takes the server's
    // address. Destruction runs backwards, so the app is gone before its server.
    test::ScriptedServer server;
    test::AppStateHarness h{server.baseUrl()};
};

TEST_F(AttendanceHistoryPagingTest, NextPageOnlyWhenScrolledIntoTheBottom) {
    AttendanceHistoryPanel panel(h.state(), {});
    panel.resize(700, 600);
    panel.show();
    loadRecords(20);
    QCoreApplication::processEvents(); // the list's layout, which sets the scroll range
    EXPECT_FALSE(askedForAPage()) << "no scrolling, no page";

    QScrollBar* bar = panel.recordsList()->verticalScrollBar();
    // Keeps a third of the way clearly off the bottom: at a range of 401 the bar goes to 133, with
    // 268 still below it.
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(bar->maximum() / 3);
    EXPECT_FALSE(askedForAPage());
    bar->setValue(bar->maximum());
    // Exactly one request; a second one from the same scroll would make the comparison fail. The
    // scripted answer has a null next address, which then ends paging.
    ASSERT_TRUE(test::waitUntil([&] { return pageRequests() == 1U; }));
    EXPECT_TRUE(test::waitUntil([&] { return !h.state().hasMorePages(); }));
}

TEST_F(AttendanceHistoryPagingTest, AShortListAsksForNothing) {
    AttendanceHistoryPanel panel(h.state(), {});
    panel.resize(700, 900);
    panel.show();
    // Two rows in a panel 900 high give nothing to scroll. The panel must not take a list that
    // already stands at its end for one scrolled there.
    loadRecords(2);
    QCoreApplication::processEvents(); // the list's layout, which sets the scroll range
    EXPECT_FALSE(askedForAPage());
    EXPECT_FALSE(panel.findChild<QWidget*>(QStringLiteral("paginationLoadingIndicator"))->isVisible())
        << "more pages, none loading: the last row draws nothing";
    // Online, a queued record's delete button waits for its portal copy.
    h.state().listing().setTodayAttendance(
        {viewsRecord(-9, viewsPerson(5, QStringLiteral("甲")), DateTime::local(2025, 3, 9, 10, 2))});
    h.state().notify();
    // Looked up by id, since the local record shares the list with the two portal records and its
    // row is not assumed.
    const std::optional<int> row = panel.recordsModel()->rowOf(-9);
    ASSERT_TRUE(row.has_value());
    EXPECT_FALSE(panel.recordsModel()->isOffline());
    QTest::mouseClick(panel.recordsList()->viewport(), Qt::LeftButton, {}, deleteButtonOf(panel, *row).center());
    // A delete button opens its dialog within the click, so no dialog now means none at all.
    EXPECT_EQ(panel.findChild<QDialog*>(QStringLiteral("deleteDialog")), nullptr) << "the button does nothing";
}

} // namespace
} // namespace pewmark

namespace pewmark {
namespace {

// A visitor's registration the portal refuses three times: its row turns red with the portal's
// reason and leaves the count, and the last outcome, still that registration's, turns into the refusal.
TEST(AttendanceHistoryRefusedRow, ARowThePortalRefusedIsShownAsNotRecordedAndLeavesTheCount) {
    AppTheme::lightTheme().apply(*qApp);
    test::ScriptedServer server;
    server.script("POST", "/auth/login/",
                  {{200, R"({"access":"acc","refresh":"ref","user_type":"superadmin","username":"usher"})"}});
    // One scripted refusal has to serve all three attempts. The portal wraps the reason in a field
    // name and an array; the checks below expect the bare sentence.
    server.script("POST", "/api/attendances/new_people/",
                  {{400, R"({"chinese_name": ["A visitor of this name was registered today."]})"}});
    // Answers the requests that have no script of their own, such as listings, with an empty page.
    server.respondWith(200, R"({"count": 0, "next": null, "previous": null, "results": []})");
    test::AppStateHarness h{server.baseUrl()};
    test::await(h.auth().login(QStringLiteral("usher"), QStringLiteral("pw")));
    ASSERT_TRUE(test::await(h.connectivity().checkConnectivity()));
    h.state().selection().choose(test::kViewsChurch, test::kViewsService);
    h.state().notify();
    h.clock.set(DateTime::currentLocal());
    AttendanceHistoryPanel panel(h.state(), {});
    panel.resize(900, 600);
    panel.show();

    test::await(h.state().submitNewPersonAttendance(QStringLiteral("陳大文"), QString()));
    ASSERT_EQ(h.state().totalAttendanceCount(), 1);
    // Kept because the refusal is looked up by this id, also after the reload at the end.
    const std::int64_t placeholder = h.state().todayAttendance().first().id();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(test::waitUntil([&] {
            // A flush starts only when this attempt's request is still due and the engine is idle.
            // If the submission itself already sent the first one, attempt 1 finds 1 request and
            // starts nothing; attempt 2 finds 1 < 2 and flushes.
            if (server.requestsTo("POST", "/api/attendances/new_people/").size() < std::size_t(attempt) &&
                !h.engine().isSyncing()) {
                // Not awaited: the condition below watches for the end of the flush, so waitUntil
                // keeps its time limit.
                auto flush = h.engine().flushQueue();
            }
            // Both halves are needed. The server sees a request before the engine has dealt with
            // the answer, and only an idle engine has recorded the refusal.
            return server.requestsTo("POST", "/api/attendances/new_people/").size() == std::size_t(attempt) &&
                   !h.engine().isSyncing();
        }));
    }

    const QString reason = QStringLiteral("A visitor of this name was registered today.");
    EXPECT_EQ(h.state().refusalOf(placeholder), reason);
    EXPECT_EQ(h.state().totalAttendanceCount(), 0);
    EXPECT_EQ(h.state().headcount().people, 0) << "a refused visitor never arrived";
    ASSERT_TRUE(h.state().lastOutcome().has_value());
    EXPECT_EQ(h.state().lastOutcome()->kind, ScanOutcome::Kind::refused);
    EXPECT_EQ(h.state().lastOutcome()->message, reason);

    ASSERT_TRUE(test::waitUntil([&] { return panel.recordsModel()->refusalOf(placeholder).has_value(); }));
    const QModelIndex row = panel.recordsModel()->index(0);
    // The row's plain text carries name, state and reason together, so the refusal does not depend
    // on the red colour. The tooltip has the reason alone.
    EXPECT_EQ(row.data().toString(), QStringLiteral("陳大文 – Not recorded: ") + reason);
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), reason);
    const AttendanceTile::Texts texts =
        panel.tileDelegate()->texts(panel.recordsModel()->record(0), panel.recordsList()->visualRect(row), reason);
    EXPECT_EQ(texts.refusal, QStringLiteral("Not recorded"));
    // Only tested for being there, so the wording the tile fits into its rectangle is left open.
    EXPECT_FALSE(texts.reason.isEmpty());
    EXPECT_TRUE(panel.grab().save(test::viewsScreenshotPath(QStringLiteral("history_refused_row"))));

    // After a restart the failed row comes back from the queue, still refused, with its reason.
    test::await(h.state().rehydrateTodayAttendanceFromQueue());
    // Found under the old id, so reloading the queue must give the row the same local id again. It
    // must not count as an arrival either.
    EXPECT_EQ(h.state().refusalOf(placeholder), reason);
    EXPECT_EQ(h.state().totalAttendanceCount(), 0);
}

} // namespace
} // namespace pewmark
