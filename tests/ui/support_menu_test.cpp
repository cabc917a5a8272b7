// The header's help menu over a real store and session: "Copy diagnostics" and the failed
// submissions window, driven through the menu's own actions and the window's buttons.

#include "input/hardware_keyboard_service.h"
#include "models/attendance_time.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/sqlite_connection.h"
#include "platform/support_log.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "store/offline_database.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"
#include "views/failed_submissions_dialog.h"
#include "views/main_app.h"
#include "views/support_menu.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::ScriptedServer;
using test::waitUntil;

const std::string kLoginReply = R"({"access":"a.b.c","refresh":"d.e.f","user_type":"superadmin","username":"alice"})";
const std::string kEmptyPage = R"({"count":0,"next":null,"previous":null,"results":[]})";

// Each test queues its rows first and then calls open, which logs in and builds the window over
// the same database. The scripted server answers the login and the regions, while the connectivity
// check looks at another address and stays offline.
class SupportMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        server.script("POST", "/auth/login/", {{200, kLoginReply}});
        server.script("GET", "/api/regions/", {{200, kEmptyPage}});
        // The database is a real file, not one in memory, so that status can read it through a
        // second connection.
        database = std::make_unique<OfflineDatabase>(dir.filePath(QStringLiteral("attendance_offline.sqlite")));
        auth = std::make_unique<AuthService>(std::make_shared<InMemorySecureStore>(), server.baseUrl());
        // Nothing listens here: the session stays offline, so no flush moves the rows under test.
        ConnectivityService::Options connectivityOptions;
        // Network changes on the machine running the test must not reach the service and disturb
        // its offline state.
        connectivityOptions.watchPlatformNotifications = false;
        connectivity = std::make_unique<ConnectivityService>(QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr,
                                                             connectivityOptions);
        test::await(connectivity->initialize());
    }

    // The window holds references to the three services, so it goes first. The log and the trace
    // sink are process-wide and would carry over into the next test if left in place.
    void TearDown() override {
        window.reset();
        connectivity->dispose();
        auth->dispose();
        SupportLog::uninstall();
        setTraceSink({});
    }

    // The login comes first because the window is built over a session that is already signed in.
    // Only the names of settings are passed on, so the diagnostics have no values to take from
    // here.
    void open(QStringList settingNames = {}) {
        test::await(auth->login(QStringLiteral("alice"), QStringLiteral("pw")));
        MainApp::Options o;
        o.state.api.baseUrl = server.baseUrl();
        o.preferences = std::make_shared<InMemoryPreferences>();
        o.keyboard = &keyboard;
        o.settingNames = std::move(settingNames);
        // A plain label takes the place of the church tab, so that tab's own loading plays no part
        // in these tests. Its parent owns it.
        o.churchTabFactory = [](AppState&, QWidget* parent) { return new QLabel(QStringLiteral("church"), parent); };
        window = std::make_unique<MainApp>(*auth, *connectivity, *database, std::move(o));
        window->resize(1280, 800);
        window->show();
    }

    // Stores a pending submission under the given key and returns the id of its row, which the
    // other helpers take. Keys differ from row to row within a test.
    std::int64_t queueRow(const QString& key, DateTime scanTime, const QString& name) {
        return test::await(
                   database->insertPending(key, scanTime, 3,
                                           CardSubmission{.cardNumber = QStringLiteral("0412"), .displayName = name}))
            .id;
    }
    // The failure mark comes last so that the row ends as failed, after three resets to retry have
    // passed over it.
    void failRow(std::int64_t id, const QString& error) {
        for (int i = 0; i < 3; ++i) {
            test::await(database->resetToRetry(id));
        }
        test::await(database->markFailed(id, error));
    }
    // Looks the action up by object name inside the named menu. The window must be open, as
    // nothing here checks for a missing menu.
    QAction* action(const char* name) const {
        return window->findChild<QMenu*>(QStringLiteral("supportMenu"))->findChild<QAction*>(QLatin1String(name));
    }
    // Reads the row through a connection of its own, so the answer is what is stored on disk and
    // not what the window remembers. The form is status/retries/error: a fresh row without an
    // error reads pending/0/-, and a deleted one reads gone.
    QString status(std::int64_t id) {
        SqliteConnection raw(dir.filePath(QStringLiteral("attendance_offline.sqlite")));
        SqliteStatement s = raw.prepare("SELECT status || '/' || retry_count || '/' || IFNULL(error_message, '-') "
                                        "FROM pending_attendances WHERE id = ?1");
        s.bind(1, id);
        return s.step() ? s.text(0) : QStringLiteral("gone");
    }

    // Members are destroyed from the last to the first, so the directory is removed only after the
    // database in it is closed, and the server outlasts the session that talks to it.
    QTemporaryDir dir;
    ScriptedServer server;
    std::unique_ptr<OfflineDatabase> database;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<ConnectivityService> connectivity;
    HardwareKeyboardService keyboard;
    std::unique_ptr<MainApp> window;
};

TEST_F(SupportMenuTest, FailedRowsOfEveryDayAreListedAndCanBeRetriedOrDiscardedAfterConfirming) {
    // A scan from a long past day shows that the window is not limited to today, unlike a list
    // that follows the current date.
    const std::int64_t old = queueRow(QStringLiteral("k1"), portalDateTime(QDate(2024, 12, 1), QTime(9, 30)), QStringLiteral("Ann"));
    const std::int64_t recent = queueRow(QStringLiteral("k2"), DateTime::currentLocal(), QStringLiteral("Bob"));
    const std::int64_t waiting = queueRow(QStringLiteral("k3"), DateTime::currentLocal(), QStringLiteral("Cy"));
    failRow(old, QStringLiteral("Failed after 3 attempts: ApiException: 400 - {\"detail\":\"Service closed\"}"));
    failRow(recent, QStringLiteral("Failed after 3 attempts: ApiException: 404 - {\"detail\":\"Unknown card\"}"));
    // Opened after the rows are in place, so the window finds them as a restarted application
    // would.
    open();

    action("failedSubmissionsAction")->trigger();
    auto* dialog = window->findChild<FailedSubmissionsDialog*>(QStringLiteral("failedSubmissionsDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("failedSubmissionsTable"));
    // The rows arrive after the dialog opens, hence the wait. Three rows are stored, so a count of
    // two also shows that Cy's pending one was left out.
    ASSERT_TRUE(waitUntil([&] { return table->rowCount() == 2; }));
    EXPECT_TRUE(dialog->isVisible());
    // Latest first; the pending row is not a failure.
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Bob"));
    // The stored error is shown in full, with the status and the server's reply, because that is
    // what support needs to tell one failure from another.
    EXPECT_EQ(table->item(0, 3)->text(),
              QStringLiteral("Failed after 3 attempts: ApiException: 404 - {\"detail\":\"Unknown card\"}"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("2024-12-01 09:30:00"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("Ann"));
    auto* retry = dialog->findChild<QPushButton*>(QStringLiteral("retryFailedButton"));
    auto* discard = dialog->findChild<QPushButton*>(QStringLiteral("discardFailedButton"));
    EXPECT_FALSE(discard->isEnabled()) << "nothing chosen yet";

    // Discard asks first; "Cancel" keeps the row.
    table->selectRow(1);
    QTest::mouseClick(discard, Qt::LeftButton);
    // The box must exist as soon as the click returns. A confirmation that ran its own blocking
    // loop would hold the test at the click.
    ASSERT_TRUE(dialog->discardConfirmation());
    EXPECT_TRUE(dialog->discardConfirmation()->isVisible());
    EXPECT_TRUE(dialog->discardConfirmation()->text().contains(QStringLiteral("Ann")));
    QTest::mouseClick(dialog->discardConfirmation()->button(QMessageBox::Cancel), Qt::LeftButton);
    // The cancelled box goes away through the event loop. Without the wait the next confirmation
    // could be mistaken for this one.
    ASSERT_TRUE(waitUntil([&] { return !dialog->discardConfirmation(); }));
    EXPECT_TRUE(status(old).startsWith(QStringLiteral("failed/")));
    EXPECT_EQ(table->rowCount(), 2);

    // Confirmed, the row is deleted and leaves the list.
    QTest::mouseClick(discard, Qt::LeftButton);
    ASSERT_TRUE(dialog->discardConfirmation());
    QTest::mouseClick(dialog->discardConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmDiscardButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return table->rowCount() == 1; }));
    // Read right after the table shrinks, so the deletion has to be stored before the row leaves
    // the list.
    EXPECT_EQ(status(old), QStringLiteral("gone"));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Bob"));

    // Retry puts the row back in the queue with its attempts counted afresh.
    table->selectRow(0);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return table->rowCount() == 0; }));
    // All three parts are checked: the row is pending again, its retries are back at 0 and the old
    // error is cleared. Being offline keeps it from being sent in the meantime.
    EXPECT_EQ(status(recent), QStringLiteral("pending/0/-"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("failedSubmissionsSummary"))->text(),
              QStringLiteral("No failed submissions."));
    // Bob's retried row and Cy's waiting one make two. The window's own counter follows after a
    // moment, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return window->appState().pendingCount() == 2; }));
    EXPECT_TRUE(status(waiting).startsWith(QStringLiteral("pending/")));
}

TEST_F(SupportMenuTest, CopyDiagnosticsPutsTheSupportTextOnTheClipboardWithoutSettingValues) {
    QTemporaryDir logDir;
    // Traces go to Qt's logging and from there to the support log, so both have to be in place
    // before the first line is written.
    routeTraceToLogging();
    SupportLog::Options logOptions;
    logOptions.directory = logDir.path();
    ASSERT_TRUE(SupportLog::install(logOptions));
    for (int i = 0; i < 250; ++i) {
        trace(lcApp(), QStringLiteral("log line %1").arg(i, 3, 10, QLatin1Char('0')));
    }
    // Written after the loop to be among the last 200 lines; further up it would be cut off and
    // its masking would go untested.
    trace(lcApi(), QStringLiteral("Authorization: Bearer secret-token-value"));
    // One failed row and the two pending ones below give the queue line its "failed 1, pending 2".
    failRow(queueRow(QStringLiteral("k1"), DateTime::currentLocal(), QStringLiteral("Ann")), QStringLiteral("400"));
    queueRow(QStringLiteral("k2"), DateTime::currentLocal(), QStringLiteral("Bob"));
    queueRow(QStringLiteral("k3"), DateTime::currentLocal(), QStringLiteral("Cy"));
    test::await(database->cachePeople({{.id = 1, .chineseName = QStringLiteral("王")}, {.id = 2}}));
    // The second name belongs to a secret setting. The name is meant to appear in the text, so
    // support can see that it is set.
    open({QStringLiteral("portal/base_url"), QStringLiteral("portal/people_search_access_key"),
          QStringLiteral("update/index_url")});
    // The clipboard is shared and may hold older text. Emptied first, it lets the wait below end
    // only on something new.
    QGuiApplication::clipboard()->clear();

    action("copyDiagnosticsAction")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    const QString text = QGuiApplication::clipboard()->text();
    const QStringList lines = text.split(QLatin1Char('\n'));

    EXPECT_TRUE(lines.contains(
        QStringLiteral("Version: %1 (build %2)").arg(QStringLiteral(PEWMARK_VERSION)).arg(PEWMARK_BUILD_NUMBER)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nOS: ")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Settings present: portal/base_url, portal/people_search_access_key, update/index_url")));
    // This line is expected because no signing key is among the setting names given to open.
    EXPECT_TRUE(lines.contains(QStringLiteral("releases are not signature-checked")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Connectivity: offline")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Last sync error: none")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Queue: failed 1, pending 2")));
    // Only the start is compared, since the time of filling changes with each run. The second
    // person has no name but still counts.
    EXPECT_TRUE(text.contains(QStringLiteral("\nPeople cache: 2 people, filled ")));
    // The end of the log, at most 200 lines, already cleared of secrets.
    const qsizetype logStart = lines.indexOf(QStringLiteral("Last 200 log lines:"));
    ASSERT_GE(logStart, 0) << text.toStdString();
    // Two entries are not log lines: the heading itself and the empty string that split leaves
    // after the final break. With the heading at index 10 there are 212 entries, and 212 - 10 - 2
    // = 200.
    EXPECT_EQ(lines.size() - logStart - 2, 200) << "200 lines and the final line break";
    EXPECT_FALSE(text.contains(QStringLiteral("log line 000")));
    EXPECT_TRUE(text.contains(QStringLiteral("pewmark.app: log line 249\n")));
    // The header's name stays and only its value is masked, so the log still shows that a token
    // was sent.
    EXPECT_TRUE(text.contains(QStringLiteral("pewmark.api: Authorization: Bearer ***\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("secret-token-value")));

    auto* notice = window->findChild<QLabel*>(QStringLiteral("syncNotice"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Diagnostics copied to the clipboard"));
}

TEST_F(SupportMenuTest, SigningKeysInTheSettingsDropTheUncheckedReleasesLine) {
    open({QStringLiteral("portal/base_url"), QStringLiteral("update/trusted_public_keys")});
    auto* menu = window->findChild<SupportMenu*>(QStringLiteral("supportButton"));
    ASSERT_NE(menu, nullptr);
    // Awaits the text from the button's own method instead of going through the menu and the
    // clipboard, so no polling is needed.
    const QString text = test::await(menu->copyDiagnostics());
    EXPECT_TRUE(text.contains(QStringLiteral("Settings present: portal/base_url, update/trusted_public_keys\n")));
    // Searches for a fragment of the warning, so a slightly different wording of it would be
    // caught too.
    EXPECT_FALSE(text.contains(QStringLiteral("signature-checked")));
    // The line breaks on both sides pin the whole line, so counts of zero after "empty" would
    // fail.
    EXPECT_TRUE(text.contains(QStringLiteral("\nQueue: empty\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nPeople cache: 0 people, never filled\n")));
}

} // namespace
} // namespace pewmark
