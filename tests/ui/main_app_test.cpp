// The main window over a real store, a real session and sync engine, and a loopback portal that each
// test scripts.

#include "attendance_views_fixtures.h"
#include "input/hardware_keyboard_service.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "store/offline_database.h"
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/portal_json.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "views/app_version_badge.h"
#include "views/app_version_badge_overlay.h"
#include "views/auth_wrapper.h"
#include "views/main_app.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::ScriptedServer;
using test::waitUntil;
using Reply = ScriptedServer::Reply;
using ChipState = MainApp::ChipState;
namespace pj = test::portal_json;

const std::string kLoginReply = R"({"access":"a.b.c","refresh":"d.e.f","user_type":"superadmin","username":"alice"})";
// A well-formed list with no rows and no next page, so loading the regions has nothing further to
// fetch.
const std::string kEmptyPage = R"({"count":0,"next":null,"previous":null,"results":[]})";

// --- The chip's wording and colour, from the five numbers it reads -------------------------------

struct ChipCase {
    // Doubles as the suffix of the generated test name, so it has to be unique among the rows and
    // made of letters, digits or underscores.
    const char* name;
    bool online;
    bool syncing;
    int synced;
    int total;
    std::int64_t pending;
    ChipState state;
    const char* text;
    const char* toolTip;
    // Empty means that no fraction is known, as with a batch of zero records, where dividing would
    // make no sense; 1 of 4 gives 0.25.
    std::optional<qreal> progress;
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const ChipCase& c, std::ostream* os) {
    *os << c.name;
}

class SyncStatusChipTest : public ::testing::TestWithParam<ChipCase> {};

TEST_P(SyncStatusChipTest, DescribesTheSyncStatus) {
    const ChipCase& c = GetParam();
    const MainApp::SyncStatus status = MainApp::describeSyncStatus(c.online, c.syncing, c.synced, c.total, c.pending);
    EXPECT_EQ(status.state, c.state);
    // The wording holds characters outside ASCII, such as the middle dot, so it has to be read as
    // UTF-8.
    EXPECT_EQ(status.text, QString::fromUtf8(c.text));
    EXPECT_EQ(status.toolTip, QString::fromUtf8(c.toolTip));
    // Compared exactly, which works because 0.25 has an exact binary form. A row such as 1 of 3
    // would have to produce the very same rounding.
    EXPECT_EQ(status.progress, c.progress);
}

// The rows fix the order in which the states win: offline, then syncing, then pending, then none.
// The row that is offline and syncing with 2 waiting gives "Offline · 2 waiting", though 1 of 3 is
// done; with the same numbers online, the syncing text would be due.
INSTANTIATE_TEST_SUITE_P(
    States, SyncStatusChipTest,
    ::testing::Values(
        // Offline wins even over a flush still winding down, and says how many records wait.
        ChipCase{"OfflineWithPending", false, false, 0, 0, 4, ChipState::offline, "Offline · 4 waiting", "",
                 std::nullopt},
        ChipCase{"OfflineWhileSyncing", false, true, 1, 3, 2, ChipState::offline, "Offline · 2 waiting", "",
                 std::nullopt},
        ChipCase{"OfflineNothingWaiting", false, false, 0, 0, 0, ChipState::offline, "Offline", "", std::nullopt},
        ChipCase{"SyncingDeterminate", true, true, 1, 4, 3, ChipState::syncing, "Syncing 1/4", "Syncing 1/4 records",
                 0.25},
        ChipCase{"SyncingWithoutBatch", true, true, 0, 0, 0, ChipState::syncing, "Syncing 0/0", "Syncing 0/0 records",
                 std::nullopt},
        ChipCase{"Pending", true, false, 0, 0, 2, ChipState::pending, "2 pending", "", std::nullopt},
        ChipCase{"Nothing", true, false, 0, 0, 0, ChipState::none, "", "", std::nullopt}),
    [](const ::testing::TestParamInfo<ChipCase>& info) { return std::string(info.param.name); });

// Pages and windows that go are deleted later, from the event loop; a test's own loop does not
// reach that point by itself.
template <typename T> bool deletedLater(const QPointer<T>& object) {
    // The pointer clears itself when its object is destroyed. Passing no receiver runs the
    // deferred deletions of all objects, not just this one, so other raw pointers to closed pages
    // or windows must not be used afterwards.
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return object.isNull();
    });
}

// --- The window over live services -------------------------------------------------------------

class MainAppTest : public ::testing::Test {
protected:
    // Sets up what the tests share but opens no window and starts no connectivity, since a test
    // first chooses online or offline and queues its cards. The login reply and the empty region
    // list are scripted; other requests reach the handler.
    void SetUp() override {
        // Swallows trace output during the test; TearDown() sets an empty sink afterwards.
        setTraceSink([](const QString&) {});
        ASSERT_TRUE(dir.isValid());
        server.script("POST", "/auth/login/", {{200, kLoginReply}});
        server.script("GET", "/api/regions/", {{200, kEmptyPage}});
        server.setHandler([](const httplib::Request& request, httplib::Response& response) {
            // The reachability probe; everything else the test did not script is unknown.
            response.status = request.method == "HEAD" ? 200 : 404;
            response.set_content(R"({"detail":"Not found."})", "application/json");
        });
        database = std::make_unique<OfflineDatabase>(dir.filePath(QStringLiteral("attendance_offline.sqlite")));
        store = std::make_shared<InMemorySecureStore>();
        auth = std::make_unique<AuthService>(store, server.baseUrl());
    }

    // The window goes first because it was built on references to the session, the connectivity
    // service and the database. Connectivity may be absent when a test did not get as far as
    // starting it.
    void TearDown() override {
        window.reset();
        if (connectivity) {
            connectivity->dispose();
        }
        auth->dispose();
        setTraceSink({});
    }

    // Has to run before open(), which dereferences the service. Online, the probe reaches the
    // scripted server, whose handler answers HEAD with 200; offline, it is sent to a loopback port
    // where the connection is expected to fail. The initial probe is awaited, so the state is
    // settled before a window is built.
    void startConnectivity(bool online) {
        ConnectivityService::Options options;
        // The network state of the machine running the tests must not flip the result in the
        // middle of a test.
        options.watchPlatformNotifications = false;
        options.probeTimeout = 2s;
        const QUrl url = online ? server.baseUrl() : QUrl(QStringLiteral("http://127.0.0.1:9"));
        connectivity = std::make_unique<ConnectivityService>(url, nullptr, options);
        test::await(connectivity->initialize());
        ASSERT_EQ(connectivity->isOnline(), online);
    }

    // Gives the window the fixture's own preferences and keyboard, so a test can feed keys and
    // read back what was saved. A test can change the returned copy, for example to set factories
    // or a shorter notice, before a window is built from it.
    MainApp::Options options() {
        MainApp::Options o;
        o.state.api.baseUrl = server.baseUrl();
        o.state.api.requestTimeout = 5s;
        o.preferences = preferences;
        // A plain pointer: the fixture keeps the keyboard, and it is declared before the window so
        // that it outlives it.
        o.keyboard = &keyboard;
        // The shell is under test here; the selection tab has its own tests.
        o.churchTabFactory = [](AppState&, QWidget* parent) { return new QLabel(QStringLiteral("church"), parent); };
        return o;
    }

    // Signs in first, as the window is made for an existing session. Call it after
    // startConnectivity(), and after queueCards() when the cards have to be waiting at the start.
    void open(MainApp::Options o) {
        test::await(auth->login(QStringLiteral("alice"), QStringLiteral("pw")));
        window = std::make_unique<MainApp>(*auth, *connectivity, *database, std::move(o));
        window->resize(1280, 800);
        window->show();
    }
    void open() { open(options()); }

    // Gives each record its own key, second and card number: index 3 becomes key-3, 02:15:03 and
    // 0412345603. The index is padded to two digits to keep the number at ten, and it is used as
    // the seconds, so keep the count at 60 or below.
    void queueCards(int count) {
        for (int i = 0; i < count; ++i) {
            test::await(database->insertPending(
                QStringLiteral("key-%1").arg(i), DateTime::utc(2025, 3, 9, 2, 15, i), 3,
                CardSubmission{.cardNumber = QStringLiteral("04123456%1").arg(i, 2, 10, QLatin1Char('0'))}));
        }
    }

    // These look the widgets up afresh on each call, because one test replaces the window halfway.
    QWidget* chip() const { return window->findChild<QWidget*>(QStringLiteral("syncStatusChip")); }
    QString chipText() const { return window->findChild<QLabel*>(QStringLiteral("syncStatusText"))->text(); }
    QToolButton* syncNow() const { return window->findChild<QToolButton*>(QStringLiteral("syncNowButton")); }
    QLabel* notice() const { return window->findChild<QLabel*>(QStringLiteral("syncNotice")); }

    // Declared first and so destroyed last, after the database that keeps its file in it has been
    // closed.
    QTemporaryDir dir;
    ScriptedServer server;
    std::unique_ptr<OfflineDatabase> database;
    std::shared_ptr<InMemorySecureStore> store;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<ConnectivityService> connectivity;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    HardwareKeyboardService keyboard;
    std::unique_ptr<MainApp> window;
};

TEST_F(MainAppTest, OfflineWithRecordsWaitingShowsOfflineAndTheCount) {
    startConnectivity(false);
    queueCards(3);
    open();
    // The count arrives some time after the window opens, so it has to be waited for; the chip is
    // checked once it is in.
    ASSERT_TRUE(waitUntil([&] { return window->appState().pendingCount() == 3; }));
    EXPECT_EQ(window->chipState(), ChipState::offline);
    EXPECT_TRUE(chip()->isVisible());
    EXPECT_EQ(chipText(), QStringLiteral("Offline · 3 waiting"));
}

// Widgets of the window that can be clicked, with where they lie in it.
QList<std::pair<QWidget*, QRect>> clickables(QWidget& window) {
    QList<std::pair<QWidget*, QRect>> found;
    // Searches the whole tree below the window. The visibility test drops widgets on hidden pages,
    // and mapTo() brings the rest into window coordinates, so that rectangles from different
    // parents can be compared.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isVisible() && (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget))) {
            found.append({widget, QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size())});
        }
    }
    return found;
}

TEST_F(MainAppTest, LogoutAndVersionBadgeOverlapNothingAtBothSizes) {
    AppTheme::lightTheme().apply(*qApp);
    startConnectivity(false);
    queueCards(2); // the chip at its widest
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    AppVersionBadgeOverlay overlay;
    // Takes the place of open(): the badge is looked up on a top-level widget that holds the main
    // window as its child. The root owns that child and goes at the end of the test body, before
    // TearDown() disposes the services it refers to.
    QWidget root;
    auto* rootLayout = new QVBoxLayout(&root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    test::await(auth->login(QStringLiteral("alice"), QStringLiteral("pw")));
    auto* main = new MainApp(*auth, *connectivity, *database, options(), &root);
    rootLayout->addWidget(main);
    // The same window is shrunk for the second size, so this also covers laying out again after a
    // resize.
    for (const QSize size : {QSize(1280, 800), QSize(760, 600)}) {
        SCOPED_TRACE(size.width());
        root.resize(size);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        ASSERT_TRUE(waitUntil([&] {
            const auto* chip = main->findChild<QLabel*>(QStringLiteral("syncStatusText"));
            return chip && chip->text() == QStringLiteral("Offline · 2 waiting");
        }));
        QCoreApplication::processEvents(); // the layout pass the chip's new text asked for
        AppVersionBadge* badge = AppVersionBadgeOverlay::badgeOf(&root);
        ASSERT_NE(badge, nullptr);
        const QRect badgeRect = badge->geometry();
        ASSERT_FALSE(badgeRect.isEmpty());
        auto* logout = main->findChild<QPushButton*>(QStringLiteral("logoutButton"));
        const QRect logoutRect(logout->mapTo(&root, QPoint(0, 0)), logout->size());
        EXPECT_TRUE(root.rect().contains(logoutRect));
        for (const auto& [widget, rect] : clickables(root)) {
            // The button would overlap itself; it is still checked against the badge below.
            if (widget != logout) {
                EXPECT_FALSE(rect.intersects(logoutRect)) << "logout covers " << widget->objectName().toStdString();
            }
            EXPECT_FALSE(rect.intersects(badgeRect)) << "the badge covers " << widget->objectName().toStdString();
        }
        const QWidget* chipBox = main->findChild<QWidget*>(QStringLiteral("syncStatusChip"));
        EXPECT_FALSE(QRect(chipBox->mapTo(&root, QPoint(0, 0)), chipBox->size()).intersects(badgeRect));
        EXPECT_TRUE(root.grab().save(
            test::viewsScreenshotPath(QStringLiteral("main_header_%1x%2").arg(size.width()).arg(size.height()))));
    }
}

TEST_F(MainAppTest, DirectoryProgressShowsBesideTheTabsAtBothSizes) {
    AppTheme::lightTheme().apply(*qApp);
    startConnectivity(true);
    open();
    // The start's directory refresh, which the portal refuses here, ends with the status read from
    // the store; only then is the status the test sets the last one.
    ASSERT_TRUE(waitUntil([&] {
        // The flag alone is also off before the refresh begins, so the request has to be seen
        // first.
        return !server.requestsTo("GET", "/api/people/directory/").empty() &&
               !window->appState().peopleDirectoryStatus().isUpdating;
    }));
    auto* line = window->findChild<QWidget*>(QStringLiteral("directoryStatusLine"));
    ASSERT_NE(line, nullptr);
    auto* text = line->findChild<QLabel*>(QStringLiteral("directoryStatusText"));
    for (const QSize size : {QSize(1280, 800), QSize(760, 600)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        window->appState().peopleSearch().setPeopleDirectoryStatus(
            {.isUpdating = true, .received = 45'000, .total = 100'000});
        // The refused refresh can leave an error behind, which is cleared so that the progress is
        // what the line has to show.
        window->appState().peopleSearch().setPeopleDirectoryError(std::nullopt);
        window->appState().peopleSearch().tellDirectoryStatus();
        QCoreApplication::processEvents(); // the layout pass the new text asked for
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(text->text(), QStringLiteral("Updating people directory 45,000 / 100,000")) << "not cut";
        const QRect tabs(window->findChild<QTabBar*>()->mapTo(window.get(), QPoint(0, 0)),
                         window->findChild<QTabBar*>()->size());
        EXPECT_FALSE(QRect(line->mapTo(window.get(), QPoint(0, 0)), line->size()).intersects(tabs));
        EXPECT_TRUE(window->grab(QRect(0, 0, size.width(), 90))
                        .save(test::viewsScreenshotPath(
                            QStringLiteral("directory_progress_%1x%2").arg(size.width()).arg(size.height()))));
    }
}

TEST_F(MainAppTest, LogoutAsksFirstWhileRecordsWaitAndCancelKeepsTheSession) {
    AppTheme::lightTheme().apply(*qApp);
    startConnectivity(false);
    queueCards(3);
    open();
    ASSERT_TRUE(waitUntil([&] { return window->appState().pendingCount() == 3; }));
    auto* logout = window->findChild<QPushButton*>(QStringLiteral("logoutButton"));
    QTest::mouseClick(logout, Qt::LeftButton);
    // Found straight after the click, so the dialog must open without blocking; a nested event
    // loop would keep the click from returning.
    auto* dialog = window->findChild<QDialog*>(QStringLiteral("logoutConfirmDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("logoutConfirmText"))->text(),
              QStringLiteral("3 records not yet sent; they will be sent after the next sign-in on this PC."));
    EXPECT_TRUE(dialog->grab().save(test::viewsScreenshotPath(QStringLiteral("logout_confirm"))));
    // Enter (a card reader's last key) lands on Cancel.
    QTest::keyClick(dialog, Qt::Key_Return);
    // The closed dialog is destroyed, not kept hidden, which is why the second logout below has to
    // look it up anew.
    ASSERT_TRUE(
        waitUntil([&] { return window->findChild<QDialog*>(QStringLiteral("logoutConfirmDialog")) == nullptr; }));
    EXPECT_TRUE(auth->currentUser().has_value());

    QTest::mouseClick(logout, Qt::LeftButton);
    dialog = window->findChild<QDialog*>(QStringLiteral("logoutConfirmDialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !auth->currentUser().has_value(); }));
    EXPECT_EQ(test::await(database->getPendingRecords()).size(), 3U) << "the records stay for the next sign-in";
    // One record needs the singular forms, "record" and "it", which the dialog above with its 3
    // records does not cover.
    EXPECT_EQ(MainApp::logoutWarning(1),
              QStringLiteral("1 record not yet sent; it will be sent after the next sign-in on this PC."));
}

TEST_F(MainAppTest, ChipFollowsAFlushFromStartToEnd) {
    startConnectivity(true);
    // Slow enough to watch each row go; the first flush starts with the engine.
    server.script("POST", "/api/attendances/card/", {{201, pj::attendance(77), "application/json", 1500ms}});
    // Queued before the window opens, so the engine's first flush takes both in one batch and the
    // total stays 2.
    queueCards(2);
    open();

    // The flush is under way a moment before it has read its batch ("Syncing 0/0"); wait for the batch.
    ASSERT_TRUE(waitUntil([&] { return chipText() == QStringLiteral("Syncing 0/2"); }, 15000));
    EXPECT_EQ(window->chipState(), ChipState::syncing);
    EXPECT_EQ(chip()->toolTip(), QStringLiteral("Syncing 0/2 records"));
    auto* indicator = window->findChild<CircularProgress*>(QStringLiteral("syncStatusProgress"));
    EXPECT_TRUE(indicator->isVisible());
    // An explicit zero, which differs from the empty value used when there is no batch to measure.
    EXPECT_EQ(indicator->value(), std::optional<qreal>(0.0));
    EXPECT_FALSE(syncNow()->isEnabled()) << "no second flush while one runs";
    EXPECT_TRUE(window->findChild<CircularProgress*>(QStringLiteral("syncNowProgress"))->isVisible());

    // Each row's reply takes 1500 ms, so this text stays up long enough for polling to catch it; 1
    // of 2 then reads as 0.5.
    ASSERT_TRUE(waitUntil([&] { return chipText() == QStringLiteral("Syncing 1/2"); }, 15000));
    EXPECT_EQ(indicator->value(), std::optional<qreal>(0.5));

    ASSERT_TRUE(waitUntil([&] { return window->chipState() == ChipState::none; }, 15000));
    EXPECT_FALSE(chip()->isVisible());
    EXPECT_TRUE(syncNow()->isEnabled());
    ASSERT_TRUE(notice()->isVisible());
    EXPECT_EQ(notice()->text(), QStringLiteral("✓ Attendance records synced successfully"));
    EXPECT_EQ(notice()->property("noticeKind").toString(), QStringLiteral("success"));
    EXPECT_EQ(window->noticeDuration(), 3000ms);
}

TEST_F(MainAppTest, RowsLeftAfterAServerErrorShowAsPendingUntilSyncNow) {
    startConnectivity(true);
    // A server error leaves the rows in the queue for another try, in contrast to the 400 in the
    // next test, which counts as a refusal of the card itself.
    server.script("POST", "/api/attendances/card/", {{500, R"({"detail":"down"})"}});
    queueCards(2);
    open();
    ASSERT_TRUE(waitUntil([&] { return window->chipState() == ChipState::pending; }));
    EXPECT_EQ(chipText(), QStringLiteral("2 pending"));
    EXPECT_TRUE(syncNow()->isEnabled());

    // Takes the place of the 500 reply, and its one entry answers both rows.
    server.script("POST", "/api/attendances/card/", {{201, pj::attendance(77)}});
    QTest::mouseClick(syncNow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->chipState() == ChipState::none && notice()->isVisible(); }));
    EXPECT_EQ(notice()->text(), QStringLiteral("✓ Attendance records synced successfully"));
    EXPECT_EQ(window->appState().pendingCount(), 0);
}

// The portal refuses a card three times: the notice names the person and the portal's reason, and
// leads to the window where the row can be sent again.
TEST_F(MainAppTest, ARefusedRowIsNoticedByNameWithAWayToTheFailedSubmissions) {
    AppTheme::lightTheme().apply(*qApp);
    startConnectivity(true);
    server.script("POST", "/api/attendances/card/",
                  {{400, R"({"card_nfc_number": ["No member card has this NFC number."]})"}});
    // The display name is what the notice is expected to show in place of the card number.
    test::await(database->insertPending(
        QStringLiteral("key-1"), DateTime::utc(2025, 3, 9, 2, 15), 3,
        CardSubmission{.cardNumber = QStringLiteral("0499"), .displayName = QStringLiteral("陳大文")}));
    open();
    // The first attempt is the engine's own flush at the start, the second and third come from the
    // button. After the third no click follows, because the row has used up its tries.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Seeing the request is not enough: until the flush has ended the button is disabled and a
        // click would be lost.
        ASSERT_TRUE(waitUntil([&] {
            return server.requestsTo("POST", "/api/attendances/card/").size() == std::size_t(attempt) &&
                   !window->appState().isSyncing();
        }));
        if (attempt < 3) {
            QTest::mouseClick(syncNow(), Qt::LeftButton);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return notice()->isVisible(); }));
    EXPECT_EQ(notice()->property("noticeKind").toString(), QStringLiteral("error"));
    EXPECT_TRUE(
        notice()->text().startsWith(QStringLiteral("陳大文 was not recorded: No member card has this NFC number.<br>")))
        << notice()->text().toStdString();
    EXPECT_TRUE(notice()->text().contains(QStringLiteral("Show failed submissions")));
    EXPECT_TRUE(window->grab().save(test::viewsScreenshotPath(QStringLiteral("main_refused_row_notice"))));

    // Emits the signal that a click on the link would send, which spares the test from finding the
    // link's position in the laid-out text.
    Q_EMIT notice()->linkActivated(QStringLiteral("failed"));
    QDialog* failed = window->findChild<QDialog*>(QStringLiteral("failedSubmissionsDialog"));
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->isVisible());
    EXPECT_FALSE(notice()->isVisible());
}

struct NoticeCase {
    const char* name;
    bool success;
    // Empty asks for the window's own wording for that outcome; a given text is shown as it is.
    std::optional<QString> message;
    QString text;
    const char* kind;
    std::chrono::milliseconds duration;
};

TEST_F(MainAppTest, NoticesShowTheirTextForTheirTime) {
    startConnectivity(true);
    open();
    const NoticeCase cases[] = {
        {"success", true, std::nullopt, QStringLiteral("✓ Attendance records synced successfully"), "success", 3s},
        {"failure with a message", false, QStringLiteral("2 record(s) failed to sync after retries"),
         QStringLiteral("2 record(s) failed to sync after retries"), "error", 5s},
        {"failure without one", false, std::nullopt, QStringLiteral("Sync failed, will retry automatically"), "error",
         5s},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new notice replaces the one on show, so the rows need no waiting; the time is checked
        // through the value and not by a clock.
        window->showSyncNotification(c.success, c.message);
        ASSERT_TRUE(notice()->isVisible());
        EXPECT_EQ(notice()->text(), c.text);
        EXPECT_EQ(notice()->property("noticeKind").toString(), QString::fromLatin1(c.kind));
        EXPECT_EQ(window->noticeDuration(), c.duration);
    }

    // Hidden once its time is up; a window that is not shown gets none.
    window.reset();
    MainApp::Options o = options();
    o.successNoticeDuration = 150ms;
    // Built directly because open() would sign in again and show the window, while the first check
    // here needs it hidden.
    window = std::make_unique<MainApp>(*auth, *connectivity, *database, o);
    window->showSyncNotification(true, std::nullopt);
    EXPECT_FALSE(notice()->isVisible());
    window->show();
    window->showSyncNotification(true, std::nullopt);
    ASSERT_TRUE(notice()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !notice()->isVisible(); }, 2000));
}

TEST_F(MainAppTest, FailingLogoutShowsTheErrorAndKeepsTheWindow) {
    startConnectivity(true);
    open();
    // The store now keeps entries that it is told to remove, so the logout cannot clear the
    // session and fails. No cards are queued, so no confirmation dialog comes between the click
    // and the logout.
    store->setIgnoreRemoves(true);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("logoutButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return notice()->isVisible(); }));
    EXPECT_EQ(notice()->text(), QStringLiteral("Error logging out: AuthException: Could not clear the stored session "
                                               "from the keychain. Please quit and reopen the app."));
    EXPECT_EQ(notice()->property("noticeKind").toString(), QStringLiteral("error"));
    EXPECT_EQ(window->noticeDuration(), 5000ms);
    EXPECT_TRUE(auth->currentUser().has_value());
}

TEST_F(MainAppTest, ScannerAndRecordPagesNeedAService) {
    startConnectivity(true);
    int scannerBuilt = 0;
    int recordBuilt = 0;
    MainApp::Options o = options();
    // The counters tell how often a page is built, and the object names let the test find the live
    // page.
    o.scannerTabFactory = [&](AppState&, QWidget* parent) {
        ++scannerBuilt;
        auto* page = new QLabel(QStringLiteral("scanner"), parent);
        page->setObjectName(QStringLiteral("scannerPage"));
        return page;
    };
    o.recordTabFactory = [&](AppState&, QWidget* parent) {
        ++recordBuilt;
        auto* page = new QLabel(QStringLiteral("record"), parent);
        page->setObjectName(QStringLiteral("recordPage"));
        return page;
    };
    open(o);
    auto* tabs = window->findChild<QTabBar*>(QStringLiteral("mainTabBar"));
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Church"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Scanner"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Record"));
    EXPECT_EQ(tabs->height(), 28);
    EXPECT_EQ(window->currentTab(), MainApp::churchTab);

    // No service: the placeholders, and no page is built.
    window->setCurrentTab(MainApp::scannerTab);
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("scannerPlaceholder")), nullptr);
    window->setCurrentTab(MainApp::recordTab);
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("recordPlaceholder")), nullptr);
    EXPECT_EQ(scannerBuilt + recordBuilt, 0);
    window->setCurrentTab(MainApp::churchTab);

    Church church = Church::fromJson(nlohmann::ordered_json::parse(pj::church()));
    Service service = Service::fromJson(nlohmann::ordered_json::parse(pj::service()));
    // Choosing sets the selection and notify() announces it. The two extra signals carry no new
    // selection, so a second scanner page would mean that pages are rebuilt on any change.
    window->appState().selection().choose(church, service);
    window->appState().notify();
    Q_EMIT window->appState().changed();
    Q_EMIT window->appState().changed();
    EXPECT_EQ(scannerBuilt, 1) << "the scanner page is kept while the service stays selected";
    EXPECT_EQ(recordBuilt, 0) << "the record page is built only when visited";

    // Going back and forth twice shows the difference in lifetime: the record page is built on
    // each visit and destroyed on leaving, while the scanner count stays at 1.
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        window->setCurrentTab(MainApp::recordTab);
        EXPECT_EQ(recordBuilt, visit);
        // Taken before leaving the tab, since a name lookup afterwards could not tell a destroyed
        // page from one that was not built.
        QPointer<QObject> page = window->findChild<QWidget*>(QStringLiteral("recordPage"));
        ASSERT_TRUE(page);
        EXPECT_TRUE(static_cast<QWidget*>(page.data())->isVisible());
        window->setCurrentTab(MainApp::scannerTab);
        EXPECT_TRUE(deletedLater(page)) << "leaving the tab destroys its page";
    }
    EXPECT_EQ(scannerBuilt, 1);

    // Clearing the service while the scanner tab is open has to remove its page and bring the
    // placeholder back.
    window->appState().selection().choose(church, std::nullopt);
    window->appState().notify();
    Q_EMIT window->appState().changed();
    EXPECT_TRUE(deletedLater(QPointer<QWidget>(window->findChild<QWidget*>(QStringLiteral("scannerPage")))));
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("scannerPlaceholder")), nullptr);
}

// Feeds a reader burst: ten digits 5 ms apart, then Enter.
void readCard(HardwareKeyboardService& keyboard, const QString& card, qint64& clock) {
    // The time comes from the events and not from a real clock. From 1,000,000 the ten digits fall
    // at 1,000,005 to 1,000,050 and Enter at 1,000,055; the clock is handed back at 1,001,055, so
    // the next card starts as a new burst.
    for (const QChar c : card) {
        clock += 5;
        keyboard.handleKeyboardEvent({KeyboardEvent::Kind::Down, KeyboardEvent::Key::Other, QString(c), clock});
    }
    clock += 5;
    keyboard.handleKeyboardEvent({KeyboardEvent::Kind::Down, KeyboardEvent::Key::Enter, QStringLiteral("\r"), clock});
    clock += 1000;
}

TEST_F(MainAppTest, EachSignInGetsItsOwnStateHubAndEngine) {
    startConnectivity(true);
    // The factory builds a main window for each sign-in, while the database, connectivity and
    // keyboard stay the same over both rounds. What must not survive a logout is therefore the
    // state and engine of the window itself.
    AuthWrapper gate(*auth, *connectivity,
                     [&](QWidget* parent) { return new MainApp(*auth, *connectivity, *database, options(), parent); });
    gate.resize(1000, 700);
    gate.show();
    ASSERT_TRUE(waitUntil([&] { return !gate.isLoading(); }));
    qint64 clock = 1'000'000;

    // Kept outside the loop so that the second round can check them; in the first round they are
    // still empty and the checks pass trivially.
    QPointer<AppState> previousState;
    QPointer<SyncEngine> previousEngine;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(gate.currentView()->objectName(), QStringLiteral("loginScreen"));
        test::await(auth->login(QStringLiteral("alice"), QStringLiteral("pw")));
        ASSERT_TRUE(waitUntil([&] { return gate.currentView()->objectName() == QStringLiteral("mainApp"); }));
        auto* main = static_cast<MainApp*>(gate.currentView());
        EXPECT_TRUE(previousState.isNull()) << "the last session's state hub is gone";
        EXPECT_TRUE(previousEngine.isNull()) << "and its engine";
        AppState& state = main->appState();
        EXPECT_FALSE(state.isDisposed());

        // The reader now feeds this session's state hub, which takes the number at once.
        readCard(keyboard, QStringLiteral("0412345678"), clock);
        // No wait here: the outcome has to be set while the Enter event is being handled.
        ASSERT_TRUE(state.lastOutcome());
        EXPECT_EQ(state.lastOutcome()->card, QStringLiteral("0412345678"));

        previousState = &state;
        previousEngine = &main->syncEngine();
        QTest::mouseClick(main->findChild<QPushButton*>(QStringLiteral("logoutButton")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return gate.currentView()->objectName() == QStringLiteral("loginScreen"); }));
        // The login screen can be back before the old window is destroyed, so the deferred
        // deletion is run here. It takes the engine with it, hence no second wait.
        ASSERT_TRUE(deletedLater(previousState));
        ASSERT_TRUE(previousEngine.isNull());
        // Signed out: a card is dropped, not handed to the torn-down session.
        readCard(keyboard, QStringLiteral("0412345679"), clock);
    }
}

// Keys `gap` ms apart, then the terminator (none when `end` is 0).
void readerTap(HardwareKeyboardService& keyboard, const QString& card, qint64 gap, KeyboardEvent::Key end,
               qint64& clock) {
    // Works like readCard() but with a chosen gap, which also separates the last character from
    // the terminator.
    for (const QChar c : card) {
        clock += gap;
        keyboard.handleKeyboardEvent({KeyboardEvent::Kind::Down, KeyboardEvent::Key::Other, QString(c), clock});
    }
    clock += gap;
    // The text is a carriage return for Tab as well, so the terminator can be told by the key
    // alone.
    keyboard.handleKeyboardEvent({KeyboardEvent::Kind::Down, end, QStringLiteral("\r"), clock});
    clock += 1000;
}

TEST_F(MainAppTest, TheReaderTestMeasuresATapSavesTheLimitItNeedsAndResets) {
    startConnectivity(true);
    open();
    auto* button = window->findChild<QToolButton*>(QStringLiteral("testCardReaderButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Test card reader"));
    QTest::mouseClick(button, Qt::LeftButton);
    auto* dialog = window->findChild<QDialog*>(QStringLiteral("cardReaderTestDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const auto text = [&](const char* name) { return dialog->findChild<QLabel*>(QLatin1String(name))->text(); };
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Test card reader"));
    EXPECT_EQ(text("readerPrompt"), QStringLiteral("Tap a card now"));
    EXPECT_EQ(text("readerGapLimit"), QStringLiteral("This PC's gap limit: 30 ms (default)"));

    // A 45 ms reader, Tab at the end: too slow for the default, so the limit it needs is saved.
    qint64 clock = 1'000'000;
    readerTap(keyboard, QStringLiteral("04a2b3c4d5"), 45, KeyboardEvent::Key::Tab, clock);
    EXPECT_EQ(text("readerNumber"), QStringLiteral("Card number: 04a2b3c4d5"));
    EXPECT_EQ(text("readerGap"), QStringLiteral("Gap per character: 45.0 ms (longest 45 ms)"));
    EXPECT_EQ(text("readerTerminator"), QStringLiteral("Ends with: Tab"));
    EXPECT_EQ(text("readerVerdict"),
              QStringLiteral("Saved: this PC now takes keys up to 60 ms apart as a card reader."));
    EXPECT_EQ(text("readerGapLimit"), QStringLiteral("This PC's gap limit: 60 ms (saved)"));
    // Checked in both places: the stored value is for later starts, the keyboard's value shows
    // that the new limit already applies.
    EXPECT_EQ(test::await(preferences->getInt(QStringLiteral("card_reader_gap_limit_ms"))), 60);
    EXPECT_EQ(keyboard.gapLimitMs(), 60);
    // The test tap was not a scan.
    EXPECT_EQ(window->appState().cardInputBuffer(), QString());

    // A fast reader works with what is saved; nothing changes.
    readerTap(keyboard, QStringLiteral("04A2B3C4"), 5, KeyboardEvent::Key::Enter, clock);
    EXPECT_EQ(text("readerTerminator"), QStringLiteral("Ends with: Enter"));
    EXPECT_EQ(text("readerVerdict"), QStringLiteral("This reader works with this PC's setting."));
    EXPECT_EQ(keyboard.gapLimitMs(), 60);

    auto* reset = dialog->findChild<QPushButton*>(QStringLiteral("readerResetButton"));
    ASSERT_TRUE(reset->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(text("readerGapLimit"), QStringLiteral("This PC's gap limit: 30 ms (default)"));
    // The stored value is removed, not overwritten with 30, so the default applies again.
    EXPECT_EQ(test::await(preferences->getInt(QStringLiteral("card_reader_gap_limit_ms"))), std::nullopt);
    EXPECT_EQ(keyboard.gapLimitMs(), 30);
    EXPECT_FALSE(reset->isEnabled());

    // Closed, the reader scans again.
    QPointer<QDialog> gone(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("readerCloseButton")), Qt::LeftButton);
    // Waits for the dialog to be destroyed, because while it is open taps go to the test and not
    // to attendance.
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));
    readerTap(keyboard, QStringLiteral("0412345678"), 5, KeyboardEvent::Key::Enter, clock);
    ASSERT_TRUE(window->appState().lastOutcome());
    EXPECT_EQ(window->appState().lastOutcome()->card, QStringLiteral("0412345678"));
}

// One tap of a member's card from a reader that writes byte-reversed hex sets this PC's format; from
// then on its cards are looked up as the hex directory writes them.
TEST_F(MainAppTest, TheReaderTestLearnsThisPcsNumberFormatFromOneKnownCard) {
    startConnectivity(true);
    // Cached before the window opens, so that the directory already knows this one card when the
    // taps arrive.
    CachedPeopleCompanion person;
    person.id = 7;
    person.chineseName = QStringLiteral("Li");
    person.nfcNumber = QStringLiteral("04A2B3C4");
    test::await(database->cachePeople({person}));
    open();
    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("testCardReaderButton")), Qt::LeftButton);
    auto* dialog = window->findChild<QDialog*>(QStringLiteral("cardReaderTestDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* format = dialog->findChild<QLabel*>(QStringLiteral("readerNumberFormat"));
    ASSERT_NE(format, nullptr);
    // Asks whether the label would show within the dialog, so the result does not depend on the
    // dialog being on screen yet.
    EXPECT_FALSE(format->isVisibleTo(dialog));

    qint64 clock = 1'000'000;
    // Matches no cached card as written or byte-reversed (66778899), so there is nothing to learn
    // a format from.
    readerTap(keyboard, QStringLiteral("99887766"), 5, KeyboardEvent::Key::Enter, clock);
    ASSERT_TRUE(waitUntil([&] { return format->isVisibleTo(dialog); }));
    EXPECT_EQ(format->text(), QStringLiteral("This card is not in the people directory, so its number format could not "
                                             "be checked. Tap a member's card to set it."));

    // Reversed byte by byte, C4 B3 A2 04 becomes 04 A2 B3 C4, the cached number, so this one tap
    // settles the format.
    readerTap(keyboard, QStringLiteral("C4B3A204"), 5, KeyboardEvent::Key::Enter, clock);
    ASSERT_TRUE(waitUntil([&] { return format->text().startsWith(QStringLiteral("Saved")); }));
    EXPECT_EQ(format->text(), QStringLiteral("Saved: this reader writes card numbers as byte-reversed hex; they are "
                                             "looked up as the directory's hex."));
    EXPECT_EQ(test::await(preferences->getString(QString::fromLatin1(AppState::readerCardFormatKey))),
              QStringLiteral("reversed_hex"));

    readerTap(keyboard, QStringLiteral("C4B3A204"), 5, KeyboardEvent::Key::Enter, clock);
    // The earlier message stays until the new tap's lookup is done, and the same card now gets the
    // plain wording because the format is already known.
    ASSERT_TRUE(waitUntil([&] { return !format->text().startsWith(QStringLiteral("Saved")); }));
    EXPECT_EQ(format->text(), QStringLiteral("Card numbers: this reader writes byte-reversed hex, the directory hex."));
}

TEST_F(MainAppTest, AReaderTooSlowToTellFromTypingIsNotSaved) {
    startConnectivity(true);
    open();
    window->openCardReaderTest();
    auto* dialog = window->findChild<QDialog*>(QStringLiteral("cardReaderTestDialog"));
    ASSERT_NE(dialog, nullptr);
    qint64 clock = 1'000'000;
    // Every gap is 90 ms, above the 30 ms default and the 45 ms that an earlier test accepts, so
    // the limit is left alone.
    readerTap(keyboard, QStringLiteral("04a2b3c4d5"), 90, KeyboardEvent::Key::Enter, clock);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("readerVerdict"))->text(),
              QStringLiteral("This reader is too slow to be told from typing by hand (keys up to 90 ms apart). Set it "
                             "to type faster if it can."));
    EXPECT_EQ(keyboard.gapLimitMs(), 30);
    // An empty value shows that not even the default was written.
    EXPECT_EQ(test::await(preferences->getInt(QStringLiteral("card_reader_gap_limit_ms"))), std::nullopt);
    dialog->close();
}

TEST_F(MainAppTest, AnIncompleteReadIsShownAsTheAttendanceError) {
    startConnectivity(true);
    open();
    qint64 clock = 1'000'000;
    // Seven characters, one short of the eight in 04A2B3C4: the number ends in half a byte, so the
    // tap is reported and not taken as a card.
    readerTap(keyboard, QStringLiteral("04A2B3C"), 5, KeyboardEvent::Key::Enter, clock);
    EXPECT_EQ(window->appState().attendanceError(), QStringLiteral("Card not read completely – please tap again"));
}

} // namespace
} // namespace pewmark
