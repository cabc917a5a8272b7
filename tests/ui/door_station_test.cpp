// Door station mode of the main window: entered by an administrator with a PIN, left only with it,
// and back after a restart.

#include "attendance_views_fixtures.h"
#include "input/hardware_keyboard_service.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "screens/attendance_history_panel.h"
#include "state/door_station_settings.h"
#include "store/offline_database.h"
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"
#include "theme/app_theme.h"
#include "views/door_pin_dialog.h"
#include "views/main_app.h"
#include "widgets/attendance_tile.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Drives the whole main window against a scripted portal and reads the door state off its widgets.
// SetUp builds the services and signs in, then each test calls open() to create the window, and
// TearDown takes the window down before the services it refers to. The preferences and the
// database belong to the fixture, not to the window, so a test can destroy the window and call
// open() again to act out a restart. looksLikeADoor() sums up what must hold together while the
// mode is on, and describe() prints the same facts when a wait for it fails.
class DoorStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTraceSink([](const QString&) {});
        AppTheme::lightTheme().apply(*qApp);
        // The sign-in answer has to be scripted before login() runs at the end of SetUp. Its user
        // type makes this user the administrator for whom the tests expect the door button.
        server.script("POST", "/auth/login/",
                      {{200, R"({"access":"a.b.c","refresh":"d.e.f","user_type":"superadmin","username":"root"})"}});
        // A request answered by this handler gets a 404 and so brings in no records; the one on
        // show is put in by open().
        server.setHandler([](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content(R"({"detail":"Not found."})", "application/json");
        });
        database = std::make_unique<OfflineDatabase>(dir.filePath(QStringLiteral("attendance_offline.sqlite")));
        auth = std::make_unique<AuthService>(std::make_shared<InMemorySecureStore>(), server.baseUrl());
        ConnectivityService::Options options;
        // With platform notifications off, network changes on the machine running the test do not
        // come in that way.
        options.watchPlatformNotifications = false;
        connectivity =
            std::make_unique<ConnectivityService>(QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr, options);
        test::await(connectivity->initialize());
        test::await(auth->login(QStringLiteral("root"), QStringLiteral("pw")));
    }

    void TearDown() override {
        // The window holds references to the three services and a pointer to the keyboard, so it
        // goes before anything is disposed. Without an open() the pointer is null and reset() does
        // nothing.
        window.reset();
        connectivity->dispose();
        auth->dispose();
        setTraceSink({});
    }

    // The window as a PC starts it, with the records panel as its scanner page.
    void open() {
        MainApp::Options o;
        o.state.api.baseUrl = server.baseUrl();
        // The store is shared with the fixture, so what one window saves is there for the next
        // one.
        o.preferences = preferences;
        o.keyboard = &keyboard;
        o.doorStation.regainFront = 10ms;
        o.churchTabFactory = [](AppState&, QWidget* parent) { return new QLabel(QStringLiteral("church"), parent); };
        // The panel is found by type in looksLikeADoor(), which needs its tile delegate to see
        // whether records can be deleted.
        o.scannerTabFactory = [](AppState& state, QWidget* parent) {
            return new AttendanceHistoryPanel(state, {}, parent);
        };
        window = std::make_unique<MainApp>(*auth, *connectivity, *database, std::move(o));
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The church and service are chosen and announced first, then the record is set for that
        // selection and announced in turn.
        window->appState().selection().choose(test::kViewsChurch, test::kViewsService);
        window->appState().notify();
        window->appState().listing().setTodayAttendance(
            {test::viewsRecord(-1, test::viewsPerson(42, QStringLiteral("陳大文")), DateTime::currentLocal())});
        window->appState().notify();
    }

    // Finds a widget by object name and gives null if there is none; callers use the result
    // unchecked, so a renamed widget crashes the test instead of failing it politely.
    template <typename T> T* child(const char* name) const { return window->findChild<T*>(QString::fromLatin1(name)); }
    DoorPinDialog* dialog() const { return window->doorStation().pinDialog(); }

    // The dialog stays open after a refusal with the old text in it. Without the clear, "2468"
    // typed after "12" would make "122468".
    void typePin(QLineEdit* field, const QString& pin) {
        field->clear();
        QTest::keyClicks(field, pin);
    }

    // Needs an open window. isVisible() is also false when a parent is hidden, so the hidden
    // controls may be hidden themselves or by their container.
    bool looksLikeADoor() const {
        QWidget* top = window->window();
        const auto* panel = window->findChild<AttendanceHistoryPanel*>();
        return window->doorStation().isActive() && top->isFullScreen() &&
               top->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && !child<QTabBar>("mainTabBar")->isVisible() &&
               !child<QPushButton>("logoutButton")->isVisible() && !child<QToolButton>("doorModeButton")->isVisible() &&
               child<QPushButton>("leaveDoorModeButton")->isVisible() && window->currentTab() == MainApp::scannerTab &&
               panel && !panel->tileDelegate()->isDeletionAllowed();
    }

    // Flags print as 1 or 0, so a door reads "active 1 full 1 top 1 tabs 0 logout 0 enter 0 leave
    // 1". The last value is 1 if deletion is allowed, 0 if not and -1 if there is no panel.
    std::string describe() const {
        QWidget* top = window->window();
        const auto* panel = window->findChild<AttendanceHistoryPanel*>();
        return QStringLiteral("active %1 full %2 top %3 tabs %4 logout %5 enter %6 leave %7 tab %8 panel %9")
            .arg(window->doorStation().isActive())
            .arg(top->isFullScreen())
            .arg(top->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            .arg(child<QTabBar>("mainTabBar")->isVisible())
            .arg(child<QPushButton>("logoutButton")->isVisible())
            .arg(child<QToolButton>("doorModeButton")->isVisible())
            .arg(child<QPushButton>("leaveDoorModeButton")->isVisible())
            .arg(window->currentTab())
            .arg(panel ? panel->tileDelegate()->isDeletionAllowed() : -1)
            .toStdString();
    }

    // Members are destroyed from the last to the first: the window goes first, and the directory
    // outlives the database file opened in it.
    QTemporaryDir dir;
    test::ScriptedServer server;
    std::unique_ptr<OfflineDatabase> database;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<ConnectivityService> connectivity;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    HardwareKeyboardService keyboard;
    std::unique_ptr<MainApp> window;
};

TEST_F(DoorStationTest, AdministratorSetsThePinAndAWrongPinNeverLeaves) {
    open();
    auto* enter = child<QToolButton>("doorModeButton");
    ASSERT_TRUE(enter->isVisible());
    ASSERT_TRUE(enter->isEnabled());
    QTest::mouseClick(enter, Qt::LeftButton);
    // dialog() is null while no PIN dialog is up, so each wait tests the pointer before its
    // visibility.
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    ASSERT_EQ(dialog()->purpose(), DoorPinDialog::Purpose::choose);

    // Each pair breaks one rule only: "12" matches its repeat but is too short, while "2468" and
    // "2469" are long enough but differ.
    const struct {
        const char* pin;
        const char* repeat;
        const char* error;
    } refused[] = {{"12", "12", "The PIN must be 4 to 12 digits"}, {"2468", "2469", "The two PINs differ"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        typePin(dialog()->pinField(), QString::fromLatin1(c.pin));
        typePin(dialog()->repeatField(), QString::fromLatin1(c.repeat));
        QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
        // Read straight after the click, so these two refusals must be given at once, with no
        // waiting.
        EXPECT_EQ(dialog()->errorLabel()->text(), QString::fromLatin1(c.error));
        EXPECT_FALSE(window->doorStation().isActive());
    }
    EXPECT_TRUE(dialog()->grab().save(test::viewsScreenshotPath(QStringLiteral("door_pin_choose"))));
    typePin(dialog()->pinField(), QStringLiteral("2468"));
    typePin(dialog()->repeatField(), QStringLiteral("2468"));
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    // Entering completes some time after the click, hence the long wait. describe() is evaluated
    // only if the assertion fails.
    ASSERT_TRUE(waitUntil([&] { return looksLikeADoor(); }, 10000)) << describe();
    EXPECT_EQ(dialog(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(test::viewsScreenshotPath(QStringLiteral("door_station"))));

    // The PIN is nowhere in clear; the mode is remembered.
    for (const QVariant& value : preferences->values()) {
        EXPECT_FALSE(value.toString().contains(QStringLiteral("2468")));
    }
    EXPECT_TRUE(preferences->values().value(QString::fromLatin1(DoorStationSettings::enabledKey)).toBool());

    // No sign-out at the door, whatever asks for it.
    window->requestLogout();
    // The request was made directly on the window, so hiding the button is not enough to pass.
    EXPECT_TRUE(auth->currentUser().has_value());

    QTest::mouseClick(child<QPushButton>("leaveDoorModeButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    ASSERT_EQ(dialog()->purpose(), DoorPinDialog::Purpose::unlock);
    EXPECT_EQ(dialog()->repeatField(), nullptr);
    typePin(dialog()->pinField(), QStringLiteral("1357"));
    // Return in the field has to submit just as the confirm button does.
    QTest::keyClick(dialog()->pinField(), Qt::Key_Return);
    // Unlike the refusals when choosing, the verdict on a PIN is waited for.
    ASSERT_TRUE(waitUntil([&] { return dialog()->errorLabel()->isVisible(); }, 10000));
    EXPECT_EQ(dialog()->errorLabel()->text(), QStringLiteral("Wrong PIN"));
    // The next try starts from an empty field.
    EXPECT_TRUE(dialog()->pinField()->text().isEmpty());
    EXPECT_TRUE(looksLikeADoor()) << "a wrong PIN stays";
    QTest::mouseClick(dialog()->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(looksLikeADoor()) << "so does giving up";
}

TEST_F(DoorStationTest, ARestartReturnsToTheDoorAndTheRightPinLeavesIt) {
    // Stands in for an earlier run: PIN and mode are saved in the shared store before the window
    // exists.
    test::await(DoorStationSettings(*preferences).setPin(QStringLiteral("97531")));
    test::await(DoorStationSettings(*preferences).setEnabled(true));
    open();
    ASSERT_TRUE(waitUntil([&] { return looksLikeADoor(); }));

    QTest::mouseClick(child<QPushButton>("leaveDoorModeButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    typePin(dialog()->pinField(), QStringLiteral("97531"));
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    // Once the mode is off, each part of the door state is checked in reverse, down to deletion
    // being allowed again.
    ASSERT_TRUE(waitUntil([&] { return !window->doorStation().isActive(); }, 10000));
    QWidget* top = window->window();
    EXPECT_FALSE(top->isFullScreen());
    EXPECT_FALSE(top->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(child<QTabBar>("mainTabBar")->isVisible());
    EXPECT_TRUE(child<QPushButton>("logoutButton")->isVisible());
    EXPECT_TRUE(window->findChild<AttendanceHistoryPanel*>()->tileDelegate()->isDeletionAllowed());
    // A missing key reads as false too, so removing the setting or storing false both pass.
    EXPECT_FALSE(preferences->values().value(QString::fromLatin1(DoorStationSettings::enabledKey)).toBool());

    // The next start is an ordinary one.
    window.reset();
    // The old window must be gone by now: assigning a new one inside open() would build it while
    // the old one was still alive on the same services.
    open();
    // Lets queued start-up work run, so a late entry into the mode would be noticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->doorStation().isActive());
    EXPECT_TRUE(child<QToolButton>("doorModeButton")->isVisible());
}

} // namespace
} // namespace pewmark
