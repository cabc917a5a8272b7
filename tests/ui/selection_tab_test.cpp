// The "Church" tab inside the real main window, against the reference portal with its demo accounts.
// Also writes screenshots of the login screen and of each selection step into the build tree
// (tests/screenshots) for a person to look at.

#include "input/hardware_keyboard_service.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "screens/create_service_dialog.h"
#include "screens/login_screen.h"
#include "screens/region_church_selection_tab.h"
#include "store/offline_database.h"
#include "support/await_task.h"
#include "support/portal_sim_runner.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"
#include "theme/app_theme.h"
#include "views/main_app.h"
#include "widgets/selection_grid.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using Step = RegionChurchSelectionTab::Step;

// --- Layout rules ---------------------------------------------------------------------------------

struct ColumnCase {
    int width;
    int height;
    int columns;
    // Expected values are compared exactly. That works for a floating-point ratio because 2.5,
    // 3.0, 3.5 and 4.0 all have exact binary forms; a value such as 3.1 would need a tolerance.
    qreal ratio;
};

// The sizes sit in pairs around each limit, and a limit itself belongs to the narrower side: 1201
// wide gives 4 columns, 1200 gives 3, 900 gives 2 and 600 gives 1. The ratio has its own limits at
// 1200 and 800. In the rows that are 799 high, the ratio is 4.0 and the widths also listed at 800
// get one column fewer, so 1201x799 expects 3. The count does not drop below 1, as 400x300 shows.
TEST(SelectionLayoutTest, GridColumnsAndTileShapeFollowTheWindow) {
    const ColumnCase cases[] = {
        {1201, 800, 4, 3.5}, {1200, 800, 3, 3.0}, {901, 800, 3, 3.0}, {900, 800, 2, 3.0},  {801, 800, 2, 3.0},
        {800, 800, 2, 2.5},  {601, 800, 2, 2.5},  {600, 800, 1, 2.5}, {1201, 799, 3, 4.0}, {1200, 799, 2, 4.0},
        {901, 799, 2, 4.0},  {900, 799, 1, 4.0},  {400, 300, 1, 4.0},
    };
    for (const ColumnCase& c : cases) {
        // Adds the window size to the message of a failed expectation, since the loop carries on
        // and the line number alone would not tell which row failed.
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(RegionChurchSelectionTab::regionGridColumns(c.width, c.height), c.columns);
        EXPECT_EQ(RegionChurchSelectionTab::regionGridAspectRatio(c.width, c.height), c.ratio);
    }
    // The same convention holds here: 1200 and 800 fall into the lower band, so one pixel more
    // than 1200 raises the limit from 280 to 320.
    EXPECT_EQ(RegionChurchSelectionTab::serviceTileMaxWidth(1201), 320);
    EXPECT_EQ(RegionChurchSelectionTab::serviceTileMaxWidth(1200), 280);
    EXPECT_EQ(RegionChurchSelectionTab::serviceTileMaxWidth(800), 240);
    // The three expected counts agree with the width divided by 320 + 12 and rounded up: 1000 /
    // 332 is just over 3 and gives 4, 664 / 332 is exactly 2 and stays 2, and 100 / 332 still
    // gives one column. The 664 case therefore sits right on an edge and catches a change in
    // rounding.
    EXPECT_EQ(SelectionGrid::columnsForMaxTileWidth(1000, 320, 12), 4) << "no tile wider than 320";
    EXPECT_EQ(SelectionGrid::columnsForMaxTileWidth(664, 320, 12), 2);
    EXPECT_EQ(SelectionGrid::columnsForMaxTileWidth(100, 320, 12), 1);
}

// An empty result means the name is accepted; anything else is the text to show the user.
TEST(CreateServiceDialogTest, ValidatesTheName) {
    EXPECT_EQ(CreateServiceDialog::validate(QString()), QStringLiteral("Please enter a service name"));
    EXPECT_EQ(CreateServiceDialog::validate(QStringLiteral("   ")), QStringLiteral("Please enter a service name"));
    // Three characters are typed but only one is left once the blanks around it are removed, so
    // the length rule must look at the trimmed name.
    EXPECT_EQ(CreateServiceDialog::validate(QStringLiteral(" a ")),
              QStringLiteral("Service name must be at least 2 characters"));
    // Two characters are enough in any script. Each of these is one UTF-16 unit, so the length is
    // 2, whereas a count of UTF-8 bytes would give 6.
    EXPECT_EQ(CreateServiceDialog::validate(QStringLiteral("早堂")), QString());
}

// --- Against the reference portal ------------------------------------------------------------------

struct Account {
    // Plain character pointers let the accounts be compile-time constants. The sign-in helper
    // converts them as Latin-1, so they must stay within that character set.
    const char* username;
    const char* password;
};
// The accounts differ in what the portal has fixed for them. The first and the last choose region,
// church and service themselves, the second has its region assigned, and the third has region and
// church assigned and starts at the services.
constexpr Account kSuper{"superadmin", "demo-super-2026"};
constexpr Account kRegionAdmin{"north_admin", "demo-region-2026"};
constexpr Account kChurchAdmin{"grace_admin", "demo-church-2026"};
constexpr Account kUsher{"grace_usher", "demo-usher-2026"};

// The folder is a sibling of the temporary directory, not a child of it: with PEWMARK_TEST_TMP set
// to build/tests/tmp, the pictures go to build/tests/screenshots. Without the variable the system
// temporary path is the starting point.
QString screenshotDir() {
    const QByteArray tmp = qgetenv("PEWMARK_TEST_TMP");
    QDir dir(tmp.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(tmp));
    dir.mkpath(QStringLiteral("../screenshots"));
    // Resolves the ".." so that the path shown in a failure message is the real folder.
    return QDir::cleanPath(dir.filePath(QStringLiteral("../screenshots")));
}

// Pending events are handled first so that layout and visibility changes still in the queue are in
// the picture. A failed save is reported but does not end the test.
void saveScreenshot(QWidget* widget, const QString& name) {
    QApplication::processEvents();
    // The widget size is part of the file name, for example step1_region_1280x800.png, so the same
    // step taken at several sizes does not overwrite itself.
    const QString path =
        screenshotDir() + QStringLiteral("/%1_%2x%3.png").arg(name).arg(widget->width()).arg(widget->height());
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

class SelectionTabTest : public ::testing::Test {
protected:
    // Runs once for each test suite, not for each test, so the tests of a suite share one running
    // portal. A service created by one test may still be there for the next, which is why tests
    // compare counts with a starting value instead of fixed numbers. The application object must
    // already exist, because the theme is applied to it.
    static void SetUpTestSuite() {
        setTraceSink([](const QString&) {});
        AppTheme::lightTheme().apply(*qApp);
        portal = new test::PortalSimRunner({QStringLiteral("--people"), QStringLiteral("30")});
        portal->start();
    }
    static void TearDownTestSuite() {
        delete portal;
        // The pointer is static and also used by the derived screenshot suite, which starts a
        // portal of its own. Clearing it keeps a deleted portal from being reached between the
        // two.
        portal = nullptr;
        setTraceSink({});
    }

    // Every test gets a new fixture object, and with it an empty database file, secure store and
    // preferences. Only the portal is carried over.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        database = std::make_unique<OfflineDatabase>(dir.filePath(QStringLiteral("attendance_offline.sqlite")));
        auth = std::make_unique<AuthService>(std::make_shared<InMemorySecureStore>(), portal->baseUrl());
        ConnectivityService::Options options;
        // The connection state must not follow the network of the machine running the tests. The
        // offline test feeds in its own notification instead.
        options.watchPlatformNotifications = false;
        connectivity = std::make_unique<ConnectivityService>(portal->baseUrl(), nullptr, options);
        test::await(connectivity->initialize());
        // Stops here if the portal cannot be reached, so that the cause is reported once and not
        // as a row of timeouts in the steps that follow.
        ASSERT_TRUE(connectivity->isOnline());
    }

    void TearDown() override {
        // The window was built on references to the services and the database, so it has to go
        // before the services are shut down.
        window.reset();
        connectivity->dispose();
        auth->dispose();
    }

    // Logs in first and builds the window afterwards, so the window starts with a user already
    // signed in. A test that signs in twice must drop the first window and log out in between.
    void signIn(const Account& account, QSize size = {1280, 800}) {
        test::await(auth->login(QString::fromLatin1(account.username), QString::fromLatin1(account.password)));
        MainApp::Options o;
        o.state.api.baseUrl = portal->baseUrl();
        // The preferences belong to the fixture, not to the window. A second window in the same
        // test therefore finds what the first one stored, which the usher test relies on.
        o.preferences = preferences;
        o.keyboard = &keyboard;
        window = std::make_unique<MainApp>(*auth, *connectivity, *database, o);
        window->resize(size);
        window->show();
    }

    RegionChurchSelectionTab* tab() const {
        return window->findChild<RegionChurchSelectionTab*>(QStringLiteral("regionChurchSelectionTab"));
    }
    // Searches all levels below the window by object name and gives null when nothing matches.
    // Tests use that null to prove a part is absent, and look parts up again after a change
    // because a redraw may replace them.
    template <typename T = QWidget> T* find(const QString& name) const { return window->findChild<T*>(name); }
    // The first tile whose name starts with `prefix`, once tiles are shown.
    QWidget* waitForTile(const QString& prefix) const {
        QWidget* tile = nullptr;
        waitUntil(
            [&] {
                // The pattern is anchored only at the start, so the rest of the object name may
                // differ from tile to tile. The prefix goes into the expression unescaped and must
                // not contain special characters.
                const auto tiles = window->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^") + prefix));
                tile = tiles.isEmpty() ? nullptr : tiles.first();
                return tile && tile->isVisible();
            },
            10000);
        return tile;
    }
    bool waitForStep(Step step) const {
        // Loading runs through the event loop and the portal, so the step is polled for up to ten
        // seconds instead of being read once after a click.
        return waitUntil([&] { return tab()->currentStep() == step; }, 10000);
    }
    QString stepTitle() const { return find<QLabel>(QStringLiteral("stepTitle"))->text(); }
    void click(QWidget* widget) const {
        // A failed assertion in a helper leaves only the helper. The test is marked as failed but
        // goes on, so tests check a pointer themselves where later lines depend on it.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // The state is reached through the window, so this reference must not be used after the window
    // has been destroyed. Values needed later have to be copied out first.
    AppState& state() const { return window->appState(); }

    static test::PortalSimRunner* portal;
    // Members are destroyed in reverse order, so declaring the directory first means it is removed
    // only after the database object in it is gone. The window comes last for the same reason: it
    // holds a pointer to the keyboard service above it.
    QTemporaryDir dir;
    std::unique_ptr<OfflineDatabase> database;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<ConnectivityService> connectivity;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    HardwareKeyboardService keyboard;
    std::unique_ptr<MainApp> window;
};

test::PortalSimRunner* SelectionTabTest::portal = nullptr;

// Walks through all four steps with nothing assigned in advance. Each click is followed by a wait
// for the next step, since the tiles of that step do not exist before it.
TEST_F(SelectionTabTest, SuperAdministratorChoosesEverythingAndCanGoBack) {
    signIn(kSuper);
    ASSERT_NE(tab(), nullptr);
    // The banner tells a user what is pre-assigned, so it must be missing for an account that has
    // nothing fixed.
    EXPECT_EQ(find(QStringLiteral("roleBanner")), nullptr);
    EXPECT_NE(find(QStringLiteral("selectLocationHeader")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("selectRegionPrompt"))->text(),
              QStringLiteral("Please select a region to begin"));

    QWidget* region = waitForTile(QStringLiteral("regionCard_"));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(stepTitle(), QStringLiteral("Step 1: Select Region"));
    EXPECT_EQ(find<SelectionGrid>(QStringLiteral("regionGrid"))->columnCount(), 4) << "1280 wide, full height";
    click(region);
    ASSERT_TRUE(waitForStep(Step::church));
    EXPECT_EQ(stepTitle(), QStringLiteral("Step 2: Select Church in %1").arg(state().selectedRegion()->regionName()));
    EXPECT_NE(find(QStringLiteral("regionChangeButton")), nullptr);

    QWidget* church = waitForTile(QStringLiteral("churchCard_"));
    click(church);
    ASSERT_TRUE(waitForStep(Step::service));
    QWidget* service = waitForTile(QStringLiteral("serviceCard_"));
    ASSERT_NE(service, nullptr);
    EXPECT_NE(find(QStringLiteral("churchChangeButton")), nullptr);
    click(service);
    ASSERT_TRUE(waitForStep(Step::completed));
    ASSERT_NE(find(QStringLiteral("setupCompleteSection")), nullptr);
    // A condition for the next check: the test data must offer a second service, or the button
    // would prove nothing.
    ASSERT_GE(state().services().size(), 2);
    EXPECT_NE(find(QStringLiteral("serviceChangeButton")), nullptr) << "the church has more than one service";

    click(find(QStringLiteral("startScanningButton")));
    EXPECT_EQ(window->currentTab(), MainApp::scannerTab);
    // Returns to the tab so that the button clicked next is on a visible page.
    window->setCurrentTab(MainApp::churchTab);

    // "Change" on the region forgets church and service.
    click(find(QStringLiteral("regionChangeButton")));
    ASSERT_TRUE(waitForStep(Step::region));
    EXPECT_FALSE(state().selectedChurch().has_value());
    EXPECT_FALSE(state().selectedService().has_value());
    EXPECT_NE(waitForTile(QStringLiteral("regionCard_")), nullptr);
}

// The assigned region skips the first step, shows a lock in place of the change button, and must
// survive going back from the services to the churches.
TEST_F(SelectionTabTest, RegionAdministratorKeepsTheRegionAndMayChangeTheChurch) {
    signIn(kRegionAdmin);
    ASSERT_TRUE(waitForStep(Step::church));
    EXPECT_EQ(find<QLabel>(QStringLiteral("roleBannerText"))->text(),
              QStringLiteral("Your region is pre-assigned. Please select a church and service."));
    EXPECT_NE(find(QStringLiteral("regionLock")), nullptr);
    EXPECT_EQ(find(QStringLiteral("regionChangeButton")), nullptr);

    click(waitForTile(QStringLiteral("churchCard_")));
    ASSERT_TRUE(waitForStep(Step::service));
    // The id is taken before going back, because the comparison afterwards needs the value from
    // before the change.
    const std::int64_t regionId = state().selectedRegion()->id();
    click(find(QStringLiteral("churchChangeButton")));
    ASSERT_TRUE(waitForStep(Step::church));
    // Checked on its own first, since the next line reads through the optional and would be
    // undefined if it were empty.
    ASSERT_TRUE(state().selectedRegion().has_value());
    EXPECT_EQ(state().selectedRegion()->id(), regionId) << "back to the churches of the assigned region";
    EXPECT_NE(find(QStringLiteral("regionLock")), nullptr);
    EXPECT_NE(waitForTile(QStringLiteral("churchCard_")), nullptr);
}

TEST_F(SelectionTabTest, ChurchAdministratorGoesStraightToTheServices) {
    signIn(kChurchAdmin);
    ASSERT_TRUE(waitForStep(Step::service));
    EXPECT_EQ(find<QLabel>(QStringLiteral("roleBannerText"))->text(),
              QStringLiteral("Your region and church are pre-assigned. Please select a service."));
    EXPECT_NE(find(QStringLiteral("regionLock")), nullptr);
    EXPECT_NE(find(QStringLiteral("churchLock")), nullptr);
    EXPECT_EQ(find(QStringLiteral("churchChangeButton")), nullptr);

    // A search without a match, then back to every service.
    ASSERT_NE(waitForTile(QStringLiteral("serviceCard_")), nullptr);
    // The unfiltered count is the mark for "search cleared"; a fixed number would depend on the
    // demo data.
    const qsizetype all = state().filteredServices().size();
    auto* search = find<QLineEdit>(QStringLiteral("serviceSearchField"));
    ASSERT_TRUE(search->isVisible());
    // A widget reports focus only while its window is the active one, so without this the focus
    // check below would fail even if the field was left alone.
    QApplication::setActiveWindow(window.get());
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("zzqx"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("clearSearchButton")) != nullptr; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("emptyStateText"))->text(),
              QStringLiteral("No services found matching \"zzqx\""));
    EXPECT_EQ(find<QLabel>(QStringLiteral("serviceSearchSummary"))->text(),
              QStringLiteral("Found 0 services matching \"zzqx\""));
    EXPECT_TRUE(search->hasFocus()) << "typing is not interrupted by the redraw";
    click(find(QStringLiteral("clearSearchButton")));
    // Waits for the filter to be lifted before looking for a tile, so that the tile found belongs
    // to the full list.
    ASSERT_TRUE(waitUntil([&] { return state().filteredServices().size() == all; }));
    EXPECT_NE(waitForTile(QStringLiteral("serviceCard_")), nullptr);

    click(waitForTile(QStringLiteral("serviceCard_")));
    ASSERT_TRUE(waitForStep(Step::completed));
}

// One pixel of height decides: 799 shows the row of chips, 800 shows the header and the selection
// card. The window is resized both ways to prove that the layout follows while it is open and not
// only when it is built.
TEST_F(SelectionTabTest, CompactBelow800High) {
    signIn(kChurchAdmin, {1280, 799});
    ASSERT_TRUE(waitForStep(Step::service));
    ASSERT_NE(waitForTile(QStringLiteral("serviceCard_")), nullptr);
    EXPECT_TRUE(tab()->isCompact());
    EXPECT_EQ(find(QStringLiteral("selectLocationHeader")), nullptr);
    EXPECT_EQ(find(QStringLiteral("currentSelectionCard")), nullptr);
    ASSERT_NE(find(QStringLiteral("compactSelectionRow")), nullptr);
    EXPECT_NE(find(QStringLiteral("regionChipLock")), nullptr);
    EXPECT_NE(find(QStringLiteral("churchChipLock")), nullptr);

    window->resize(1280, 800);
    // Both conditions are polled together because the flag may change before the new widgets are
    // in place.
    ASSERT_TRUE(waitUntil([&] { return !tab()->isCompact() && find(QStringLiteral("currentSelectionCard")); }));
    EXPECT_EQ(find(QStringLiteral("compactSelectionRow")), nullptr);
    EXPECT_NE(find(QStringLiteral("selectLocationHeader")), nullptr);

    window->resize(1280, 799);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("compactSelectionRow")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("selectLocationHeader")), nullptr);
}

TEST_F(SelectionTabTest, RegionColumnsChangeAt1200) {
    signIn(kSuper, {1201, 800});
    ASSERT_NE(waitForTile(QStringLiteral("regionCard_")), nullptr);
    EXPECT_EQ(find<SelectionGrid>(QStringLiteral("regionGrid"))->columnCount(), 4);
    window->resize(1200, 800);
    ASSERT_TRUE(waitUntil([&] {
        // The grid is looked up again on each poll and may be missing for a moment, since a resize
        // can replace it. A pointer kept from before the resize could be stale.
        auto* grid = find<SelectionGrid>(QStringLiteral("regionGrid"));
        return grid && grid->isVisible() && grid->columnCount() == 3;
    }));
}

// Takes one dialog through three attempts: a name that is too short, a valid name while offline,
// and a valid name online. The first two must leave it open.
TEST_F(SelectionTabTest, CreateServiceValidatesAndNeedsTheNetwork) {
    signIn(kChurchAdmin);
    ASSERT_TRUE(waitForStep(Step::service));
    ASSERT_NE(waitForTile(QStringLiteral("serviceCard_")), nullptr);
    const qsizetype before = state().services().size();

    click(find(QStringLiteral("openCreateServiceButton")));
    auto* dialog = find<CreateServiceDialog>(QStringLiteral("createServiceDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("createServiceChurch"))->text(),
              QStringLiteral("Church: %1").arg(state().selectedChurch()->congregationName()));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("serviceNameField"));
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("serviceNameError"));
    auto* create = dialog->findChild<QPushButton*>(QStringLiteral("createServiceButton"));

    field->setText(QStringLiteral("a"));
    click(create);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Service name must be at least 2 characters"));
    // The name is checked before any request starts, so no creation may be under way after a
    // rejected name.
    EXPECT_FALSE(state().isCreatingService()) << "nothing is sent";

    // Offline: the reason shows inside the dialog, which stays open.
    connectivity->handlePlatformNotification(false);
    ASSERT_FALSE(connectivity->isOnline());
    field->setText(QStringLiteral("Evening Prayer"));
    // The Return key has to submit just as the button does; the other two attempts use the button.
    QTest::keyClick(field, Qt::Key_Return);
    auto* box = dialog->findChild<QWidget*>(QStringLiteral("createServiceErrorBox"));
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
    EXPECT_TRUE(dialog->isVisible());
    // The message about the name goes away once the name is valid, so the two kinds of error are
    // not shown together.
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(*state().createServiceError(), QStringLiteral("Creating services requires an internet connection"));
    saveScreenshot(window.get(), QStringLiteral("create_service_offline"));

    // Back online the service is made, selected, and the dialog closes.
    test::await(connectivity->checkConnectivity());
    ASSERT_TRUE(connectivity->isOnline());
    // The time in milliseconds makes the name differ from services left on the portal by earlier
    // attempts.
    const QString name = QStringLiteral("Evening Prayer %1").arg(QDateTime::currentMSecsSinceEpoch());
    field->setText(name);
    click(create);
    // Closing may delete the dialog as well as hide it. The guarded pointer turns null on
    // deletion, so the wait accepts either outcome without touching freed memory.
    QPointer<CreateServiceDialog> guard(dialog);
    ASSERT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }, 10000));
    ASSERT_TRUE(waitForStep(Step::completed));
    EXPECT_EQ(state().selectedService()->serviceName(), name);
    EXPECT_EQ(state().services().size(), before + 1);
}

// The tab follows the state in place: a notification that does not touch what a part shows leaves
// that part's widgets as they are, and a hidden tab does nothing until it is shown again.
TEST_F(SelectionTabTest, PartsStayInPlaceAndAHiddenTabCatchesUpWhenShown) {
    signIn(kChurchAdmin);
    ASSERT_TRUE(waitForStep(Step::service));
    ASSERT_NE(waitForTile(QStringLiteral("serviceCard_")), nullptr);
    ASSERT_GE(state().filteredServices().size(), 2);
    // Collects the parts in a fixed order that later lines index into. Guarded pointers are used
    // because one that has been rebuilt leaves a null behind in the older list.
    const auto parts = [&] {
        return QList<QPointer<QWidget>>{
            find(QStringLiteral("selectLocationHeader")), find(QStringLiteral("roleBanner")),
            find(QStringLiteral("currentSelectionCard")), find(QStringLiteral("serviceStep")),
            find(QStringLiteral("serviceToolbar")),       find(QStringLiteral("serviceGrid")),
            waitForTile(QStringLiteral("serviceCard_"))};
    };
    const QList<QPointer<QWidget>> before = parts();
    // None may be missing at the start, because two nulls would compare as equal later and hide a
    // missing part.
    for (const QPointer<QWidget>& part : before) {
        ASSERT_FALSE(part.isNull());
    }

    // A card scan refused for want of a service notifies; nothing shown here depends on it.
    test::await(state().processCardInput(QStringLiteral("NOSUCHCARD1")));
    QApplication::processEvents();
    // Compares the widgets by identity, not by content: a part rebuilt with the same text would
    // still fail here.
    EXPECT_EQ(parts(), before);

    // Typing in the search keeps the toolbar, and with it the field and its focus.
    auto* search = find<QLineEdit>(QStringLiteral("serviceSearchField"));
    QApplication::setActiveWindow(window.get());
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("S"));
    // Taken after the first letter, so the comparison covers the step from one letter to two, when
    // the field was already filled.
    QPointer<QWidget> toolbar = find(QStringLiteral("serviceToolbar"));
    QTest::keyClicks(search, QStringLiteral("u"));
    EXPECT_EQ(find(QStringLiteral("serviceToolbar")), toolbar.data());
    EXPECT_TRUE(search->hasFocus());
    // Index 2 is the selection card in the list built above.
    EXPECT_EQ(find(QStringLiteral("currentSelectionCard")), before[2].data()) << "the selection did not change";
    click(find(QStringLiteral("clearServiceSearchButton")));
    ASSERT_NE(waitForTile(QStringLiteral("serviceCard_")), nullptr);

    // Hidden behind the scanner tab: no rebuild however often the hub notifies.
    click(waitForTile(QStringLiteral("serviceCard_")));
    ASSERT_TRUE(waitForStep(Step::completed));
    QPointer<QWidget> complete = find(QStringLiteral("setupCompleteSection"));
    ASSERT_FALSE(complete.isNull());
    window->setCurrentTab(MainApp::scannerTab);
    ASSERT_FALSE(tab()->isVisible());
    int redraws = 0;
    // Counts the tab's own signal, so a rebuild is noticed even if it produces widgets that look
    // the same.
    QObject::connect(tab(), &RegionChurchSelectionTab::redrawn, [&] { ++redraws; });
    for (int i = 0; i < 5; ++i) {
        test::await(state().processCardInput(QStringLiteral("NOSUCHCARD%1").arg(i)));
    }
    QApplication::processEvents();
    EXPECT_EQ(redraws, 0);

    // A real change while hidden shows once the tab is shown again.
    test::await(state().clearServiceSelection());
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(find(QStringLiteral("setupCompleteSection")), complete.data()) << "still the old part while hidden";
    window->setCurrentTab(MainApp::churchTab);
    // At least one redraw is required and no exact number, since showing the tab may cause more
    // than one.
    ASSERT_TRUE(waitUntil([&] { return redraws >= 1; }));
    EXPECT_EQ(find(QStringLiteral("setupCompleteSection")), nullptr);
    EXPECT_NE(waitForTile(QStringLiteral("serviceCard_")), nullptr);
    EXPECT_EQ(find(QStringLiteral("serviceChangeButton")), nullptr);
}

// Adds a window size as parameter to the existing fixture. Deriving from the fixture does not
// repeat its tests; only the parameterized test below runs for each size.
class SelectionScreenshots : public SelectionTabTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(SelectionScreenshots, LoginAndEveryStep) {
    const QSize size = GetParam();
    {
        // The login screen lives in its own block so that it is gone before the sign-in below
        // changes the service it refers to.
        LoginScreen login(*auth);
        login.resize(size);
        login.show();
        saveScreenshot(&login, QStringLiteral("login"));
    }
    signIn(kSuper, size);
    // Waits for the tiles, not just for the step, so that the picture shows the loaded content.
    // The same is done before the next two pictures.
    ASSERT_NE(waitForTile(QStringLiteral("regionCard_")), nullptr);
    saveScreenshot(window.get(), QStringLiteral("step1_region"));
    click(waitForTile(QStringLiteral("regionCard_")));
    ASSERT_TRUE(waitForStep(Step::church));
    ASSERT_NE(waitForTile(QStringLiteral("churchCard_")), nullptr);
    saveScreenshot(window.get(), QStringLiteral("step2_church"));
    click(waitForTile(QStringLiteral("churchCard_")));
    ASSERT_TRUE(waitForStep(Step::service));
    ASSERT_NE(waitForTile(QStringLiteral("serviceCard_")), nullptr);
    saveScreenshot(window.get(), QStringLiteral("step3_service"));
    click(waitForTile(QStringLiteral("serviceCard_")));
    ASSERT_TRUE(waitForStep(Step::completed));
    saveScreenshot(window.get(), QStringLiteral("step4_complete"));
}

// The first size gives the full layout; the other two are under 800 high and give the compact one.
INSTANTIATE_TEST_SUITE_P(Sizes, SelectionScreenshots,
                         ::testing::Values(QSize(1280, 800), QSize(1000, 700), QSize(760, 600)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and they must be unique, hence forms such as 1000x700.
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// Covers an account with nothing fixed over two sign-ins: the first makes a choice, including one
// step back, and the second must find that choice again.
TEST_F(SelectionTabTest, UsherSeesTheRegionsAtOnceAndNextTimeStartsWhereTheyWere) {
    signIn(kUsher);
    QWidget* region = waitForTile(QStringLiteral("regionCard_"));
    ASSERT_NE(region, nullptr) << "the regions come without Retry";
    EXPECT_EQ(find(QStringLiteral("retryRegionsButton")), nullptr);
    saveScreenshot(window.get(), QStringLiteral("usher_regions"));
    // A region chosen by mistake is left again before any church is chosen.
    click(region);
    ASSERT_NE(waitForTile(QStringLiteral("churchCard_")), nullptr);
    QWidget* back = find(QStringLiteral("regionChangeButton"));
    ASSERT_NE(back, nullptr) << "no way back from the region chosen";
    saveScreenshot(window.get(), QStringLiteral("usher_region_chosen"));
    click(back);
    ASSERT_TRUE(waitForStep(Step::region));
    EXPECT_FALSE(state().selectedRegion().has_value());
    region = waitForTile(QStringLiteral("regionCard_"));
    ASSERT_NE(region, nullptr);
    click(region);
    click(waitForTile(QStringLiteral("churchCard_")));
    ASSERT_TRUE(waitForStep(Step::service));
    click(waitForTile(QStringLiteral("serviceCard_")));
    ASSERT_TRUE(waitForStep(Step::completed));
    const std::int64_t serviceId = state().selectedService()->id();
    // A copy, not a reference, because the state it comes from is destroyed with the window a few
    // lines below.
    const Service service = *state().selectedService();

    // Signed out and in again (the stored selection stays with the PC).
    window.reset();
    test::await(auth->logout());
    signIn(kUsher);
    ASSERT_TRUE(waitForStep(Step::completed));
    EXPECT_EQ(state().selectedService()->id(), serviceId);
    ASSERT_NE(find(QStringLiteral("startScanningButton")), nullptr);
    saveScreenshot(window.get(), QStringLiteral("usher_restored"));
    // Nothing of it is fixed for an usher: another week, another church.
    EXPECT_NE(find(QStringLiteral("regionChangeButton")), nullptr);
    EXPECT_NE(find(QStringLiteral("churchChangeButton")), nullptr);
    EXPECT_EQ(find(QStringLiteral("regionLock")), nullptr);
    click(find(QStringLiteral("startScanningButton")));
    EXPECT_EQ(window->currentTab(), MainApp::scannerTab) << "one click from scanning";
    window->setCurrentTab(MainApp::churchTab);
    click(find(QStringLiteral("churchChangeButton")));
    ASSERT_TRUE(waitForStep(Step::church));
    // Going back to the churches keeps the region, which is compared with the region of the
    // service chosen before signing out.
    EXPECT_EQ(state().selectedRegion()->id(), service.congregation().region().id());
}

} // namespace
} // namespace pewmark
