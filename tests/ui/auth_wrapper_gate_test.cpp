/*
 * Drives the auth gate against a scripted local server and an in-memory store, from start-up
 * through sign-in to sign-out. The server is scripted, the first connectivity probe finished and
 * the store prepared before the gate is shown, because start-up depends on both the online state
 * and the stored entries. Outcomes are read from the current view's object name, the signed-in
 * user and, for start-up, the requests the server recorded. Views change asynchronously, so the
 * tests poll with waitUntil.
 */
#include "platform/in_memory_secure_store.h"
#include "portal/auth_service.h"
#include "screens/login_screen.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"
#include "views/auth_wrapper.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pewmark {
namespace {

using test::ScriptedServer;
using test::waitUntil;

const std::string kLoginReply = R"({"access":"a.b.c","refresh":"d.e.f","user_type":"superadmin","username":"alice"})";

enum class Shown { login, main };

struct StartCase {
    const char* name;
    bool online;
    bool storedSession;
    bool savedCredentials;
    int loginStatus; // what the portal answers to a sign-in
    Shown expected;
    // Paths are joined by single spaces, and an empty string means that no call may be made.
    const char* expectedPaths; // portal calls besides the reachability probe, in order
};

// GoogleTest prints a parameter through this operator, so a failure shows the case name instead of
// raw bytes.
std::ostream& operator<<(std::ostream& os, const StartCase& c) {
    return os << c.name;
}

class GateStartTest : public ::testing::TestWithParam<StartCase> {};

// The gate must go from the loading view to its final one in a single change, so a login screen
// flashing up before the main view would fail the count.
TEST_P(GateStartTest, ShowsOneViewAfterResolvingTheSession) {
    const StartCase& c = GetParam();
    ScriptedServer server;
    // A token refresh succeeds in all cases, a sign-in gets the status of the case, and other
    // paths, such as the reachability probe, get a plain 200.
    server.setHandler([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/auth/token/refresh/") {
            response.set_content(R"({"access":"renewed"})", "application/json");
        } else if (request.path == "/auth/login/") {
            response.status = c.loginStatus;
            response.set_content(c.loginStatus == 200 ? kLoginReply : R"({"detail":"bad"})", "application/json");
        } else {
            response.status = 200;
        }
    });
    auto store = std::make_shared<InMemorySecureStore>();
    if (c.storedSession) {
        store->set(QStringLiteral("access_token"), QStringLiteral("old"));
        store->set(QStringLiteral("refresh_token"), QStringLiteral("r"));
        store->set(QStringLiteral("username"), QStringLiteral("alice"));
        store->set(QStringLiteral("user_type"), QStringLiteral("church_admin"));
    }
    if (c.savedCredentials) {
        store->set(QStringLiteral("saved_username"), QStringLiteral("alice"));
        store->set(QStringLiteral("saved_password"), QStringLiteral("pw"));
    }
    ConnectivityService::Options options;
    options.probeTimeout = std::chrono::milliseconds(500);
    options.watchPlatformNotifications = false;
    // Stopping the server before the connectivity service is built makes its first probe fail,
    // which gives the offline cases a portal that really cannot be reached.
    if (!c.online) {
        server.stop();
    }
    ConnectivityService connectivity(server.baseUrl(), nullptr, options);
    // Blocks until the first probe is done, so the gate starts with a settled online state.
    QCoro::waitFor(connectivity.initialize());
    ASSERT_EQ(connectivity.isOnline(), c.online);
    // Requests made so far are probes, and their count is where the gate's own calls begin: after
    // one probe, the paths are read from index 1.
    const int probes = server.requestCount();

    AuthService auth(store, server.baseUrl());
    AuthWrapper gate(auth, connectivity);
    QSignalSpy changes(&gate, &AuthWrapper::viewChanged);
    gate.resize(900, 600);
    gate.show();
    EXPECT_EQ(gate.currentView()->objectName(), QStringLiteral("authLoading"));
    ASSERT_TRUE(waitUntil([&] { return !gate.isLoading(); }));

    // Exactly one switch, straight to the final view.
    EXPECT_EQ(changes.count(), 1);
    const bool showsMain = c.expected == Shown::main;
    EXPECT_EQ(gate.currentView()->objectName(), showsMain ? QStringLiteral("mainView") : QStringLiteral("loginScreen"));
    EXPECT_EQ(auth.currentUser().has_value(), showsMain);

    QStringList paths;
    const auto requests = server.requests();
    for (std::size_t i = static_cast<std::size_t>(probes); i < requests.size(); ++i) {
        paths << QString::fromStdString(requests[i].path);
    }
    EXPECT_EQ(paths.join(QLatin1Char(' ')), QString::fromLatin1(c.expectedPaths));

    // When the login screen is the outcome, the saved name must still be offered in the form. The
    // text may arrive after the screen does, hence the wait.
    if (!showsMain && c.savedCredentials) {
        auto* field = gate.currentView()->findChild<QLineEdit*>(QStringLiteral("usernameField"));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !field->text().isEmpty(); }));
        EXPECT_EQ(field->text(), QStringLiteral("alice"));
    }
}

// OfflineStoredSession has both a session and saved credentials and reaches the main view without
// a request, whereas OfflineWithoutSession has only credentials and stays at login, since using
// them takes a portal call. With 401 the sign-in call is still recorded, but the login view
// follows. The lambda makes each name part of a test name, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Start, GateStartTest,
    ::testing::Values(
        StartCase{"OnlineStoredSessionAccepted", true, true, false, 200, Shown::main, "/auth/token/refresh/"},
        StartCase{"OfflineStoredSession", false, true, true, 200, Shown::main, ""},
        StartCase{"OnlineSavedCredentialsSignInAgain", true, false, true, 200, Shown::main, "/auth/login/"},
        StartCase{"OnlineSavedCredentialsRefused", true, false, true, 401, Shown::login, "/auth/login/"},
        StartCase{"OfflineWithoutSession", false, false, true, 200, Shown::login, ""},
        StartCase{"OnlineNothingStored", true, false, false, 200, Shown::login, ""}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Signs in and out twice on one gate. The second round shows that the gate works again after a
// sign-out and that the main view is built afresh, not reused.
TEST(GateSwitchTest, SignInAndSignOutSwapTheViews) {
    ScriptedServer server;
    server.setHandler([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/auth/login/") {
            response.set_content(kLoginReply, "application/json");
        }
    });
    ConnectivityService::Options options;
    options.watchPlatformNotifications = false;
    ConnectivityService connectivity(server.baseUrl(), nullptr, options);
    QCoro::waitFor(connectivity.initialize());
    auto store = std::make_shared<InMemorySecureStore>();
    AuthService auth(store, server.baseUrl());
    int mainViewsBuilt = 0;
    // The factory counts its calls and returns the placeholder view. It captures locals by
    // reference, which holds because they are declared before the gate and so outlive it.
    AuthWrapper gate(auth, connectivity, [&](QWidget* parent) {
        ++mainViewsBuilt;
        return AuthWrapper::createPlaceholderMainView(auth, parent);
    });
    gate.resize(900, 600);
    gate.show();
    ASSERT_TRUE(waitUntil([&] { return !gate.isLoading(); }));

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // QPointer turns null when the widget is destroyed, so deletion can be observed without
        // touching a dangling pointer.
        QPointer<QWidget> login = gate.currentView();
        ASSERT_EQ(login->objectName(), QStringLiteral("loginScreen"));
        login->findChild<QLineEdit*>(QStringLiteral("usernameField"))->setText(QStringLiteral("alice"));
        login->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("pw"));
        QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return gate.currentView()->objectName() == QStringLiteral("mainView"); }));
        ASSERT_TRUE(waitUntil([&] { return login.isNull(); })) << "the login screen is torn down";
        EXPECT_EQ(mainViewsBuilt, round) << "a new main view per sign-in";

        QPointer<QWidget> main = gate.currentView();
        QTest::mouseClick(main->findChild<QPushButton*>(QStringLiteral("logoutButton")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return gate.currentView()->objectName() == QStringLiteral("loginScreen"); }));
        ASSERT_TRUE(waitUntil([&] {
            // The sign-out finished inside the click, outside any event loop: run the deferred deletion.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return main.isNull();
        })) << "the main view is torn down";
        EXPECT_FALSE(auth.currentUser().has_value());
    }
}

// When the stored tokens cannot be removed, the sign-out must leave things as they were: the same
// view widget and the same user, plus a visible message.
TEST(GateSwitchTest, FailedSignOutKeepsTheMainViewAndSaysWhy) {
    ScriptedServer server;
    server.respondWith(200);
    ConnectivityService::Options options;
    options.watchPlatformNotifications = false;
    ConnectivityService connectivity(server.baseUrl(), nullptr, options);
    QCoro::waitFor(connectivity.initialize());
    auto store = std::make_shared<InMemorySecureStore>();
    store->set(QStringLiteral("access_token"), QStringLiteral("old"));
    store->set(QStringLiteral("refresh_token"), QStringLiteral("r"));
    store->set(QStringLiteral("username"), QStringLiteral("alice"));
    store->set(QStringLiteral("user_type"), QStringLiteral("superadmin"));
    // Replaces the plain 200 that served the probe: the refresh at start-up now gets a renewed
    // access token, and the gate lands on the main view.
    server.respondWith(200, R"({"access":"renewed"})");
    AuthService auth(store, server.baseUrl());
    AuthWrapper gate(auth, connectivity);
    gate.show();
    ASSERT_TRUE(waitUntil([&] { return !gate.isLoading(); }));
    ASSERT_EQ(gate.currentView()->objectName(), QStringLiteral("mainView"));

    store->setIgnoreRemoves(true); // the keychain keeps the token
    QWidget* main = gate.currentView();
    QTest::mouseClick(main->findChild<QPushButton*>(QStringLiteral("logoutButton")), Qt::LeftButton);
    auto* error = main->findChild<QWidget*>(QStringLiteral("logoutError"));
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(gate.currentView(), main);
    EXPECT_TRUE(auth.currentUser().has_value());
    EXPECT_EQ(error->findChild<QLabel*>()->text(),
              QStringLiteral("Error logging out: AuthException: Could not clear the stored session from the keychain. "
                             "Please quit and reopen the app."));
}

} // namespace
} // namespace pewmark
