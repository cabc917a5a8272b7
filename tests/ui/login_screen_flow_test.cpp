/*
 * Drives a real login screen and session service against a scripted HTTP portal and checks what
 * the user sees, what is sent and what is stored. The usual path is to script the server, build
 * the screen, fill in the fields, submit, and wait for loading to end before looking at the
 * labels, the recorded requests or the store. Replies have to be scripted, or the server stopped,
 * before the first request goes out.
 */
#include "platform/in_memory_secure_store.h"
#include "portal/auth_http_client.h"
#include "portal/auth_service.h"
#include "screens/login_screen.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "theme/circular_progress.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace pewmark {
namespace {

using test::ScriptedServer;
using test::waitUntil;

// The access part has to stay equal to the bearer token that the ended-session test writes by hand
// into its request.
const std::string kLoginReply = R"({"access":"a.b.c","refresh":"d.e.f","user_type":"superadmin","username":"alice"})";

// A login screen over a real session service that talks to a scripted portal.
class LoginScreenTest : public ::testing::Test {
protected:
    LoginScreenTest()
        : m_store(std::make_shared<InMemorySecureStore>()) {}

    // Kept out of the constructor so that a test can first script or stop the server, or swap the
    // store. The service is made before the screen because the screen takes it by reference. A
    // failed assertion in here leaves just this helper, not the calling test.
    void build() {
        m_auth = std::make_unique<AuthService>(m_store, m_server.baseUrl());
        m_screen = std::make_unique<LoginScreen>(*m_auth);
        m_screen->resize(1000, 700);
        m_screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_screen.get()));
        QCoreApplication::processEvents();
    }

    template <typename T> T* find(const char* name) const {
        T* widget = m_screen->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* username() const { return find<QLineEdit>("usernameField"); }
    QLineEdit* password() const { return find<QLineEdit>("passwordField"); }
    QPushButton* button() const { return find<QPushButton>("loginButton"); }
    QLabel* errorText() const { return find<QLabel>("loginErrorText"); }
    bool errorBoxShown() const { return find<QWidget>("loginErrorBox")->isVisible(); }

    // Relies on the click itself switching loading on: the wait then covers the whole request.
    // When validation stops the submit, loading stays off and the wait ends at once.
    void typeAndSubmit(const QString& user, const QString& pass) {
        username()->setText(user);
        password()->setText(pass);
        QTest::mouseClick(button(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !m_screen->isLoading(); }));
    }

    // Members go in reverse order: the screen before the service it refers to, and the service
    // before the store and the server.
    ScriptedServer m_server;
    std::shared_ptr<InMemorySecureStore> m_store;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<LoginScreen> m_screen;
};

TEST_F(LoginScreenTest, ValidationRunsOnSubmitOnly) {
    m_server.respondWith(200, kLoginReply);
    build();
    const struct {
        const char* username;
        const char* password;
        const char* usernameError;
        const char* passwordError;
        const char* sentPassword; // null: nothing is sent
    } cases[] = {
        {"", "", "Please enter your username", "Please enter your password", nullptr},
        {"   ", "secret", "Please enter your username", "", nullptr},
        {"alice", "", "", "Please enter your password", nullptr},
        {"alice", " ", "", "", " "}, // a blank password is still a password
    };
    // Typing alone never shows a message.
    username()->setText(QStringLiteral("   "));
    QCoreApplication::processEvents();
    EXPECT_FALSE(find<QLabel>("usernameError")->isVisible());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.username + "' / '" + c.password + "'");
        // Requests add up over the rows, so each row compares with the count taken just before its
        // own submit.
        const int before = m_server.requestCount();
        typeAndSubmit(QString::fromLatin1(c.username), QString::fromLatin1(c.password));

        QLabel* userError = find<QLabel>("usernameError");
        QLabel* passError = find<QLabel>("passwordError");
        EXPECT_EQ(userError->isVisible() ? userError->text() : QString(), QString::fromLatin1(c.usernameError));
        EXPECT_EQ(passError->isVisible() ? passError->text() : QString(), QString::fromLatin1(c.passwordError));
        EXPECT_EQ(username()->property("hasError").toBool(), *c.usernameError != '\0');
        if (c.sentPassword) {
            ASSERT_EQ(m_server.requestCount(), before + 1);
            const auto body = nlohmann::json::parse(m_server.requests().back().body);
            EXPECT_EQ(body.at("password"), c.sentPassword);
        } else {
            EXPECT_EQ(m_server.requestCount(), before);
        }
        // Reset the session for the next case.
        if (m_auth->currentUser()) {
            // Just the row with the blank password gets a session, since the rows before it send
            // nothing; without the logout a row added after it would start signed in.
            test::await(m_auth->logout());
        }
    }
}

TEST_F(LoginScreenTest, UsernameIsSentAndSavedWithoutSurroundingSpace) {
    m_server.respondWith(200, kLoginReply);
    build();
    typeAndSubmit(QStringLiteral("  alice \t"), QStringLiteral(" pw "));

    ASSERT_EQ(m_server.requestCount(), 1);
    const auto body = nlohmann::json::parse(m_server.requests().front().body);
    EXPECT_EQ(body.at("username"), "alice");
    EXPECT_EQ(body.at("password"), " pw ");
    EXPECT_EQ(m_store->values().value(QStringLiteral("saved_username")), QStringLiteral("alice"));
    EXPECT_EQ(m_store->values().value(QStringLiteral("saved_password")), QStringLiteral(" pw "));
    EXPECT_TRUE(m_auth->currentUser().has_value());
    EXPECT_FALSE(m_screen->errorMessage().has_value());
}

// Dropped here because the portal refused to renew the session: the screen says so until the next try.
TEST_F(LoginScreenTest, ASessionEndedByThePortalIsExplained) {
    // Login succeeds, the refresh is refused, and the general 401 covers the plain request below,
    // whose path has no script.
    m_server.script("POST", "/auth/login/", {{200, kLoginReply}});
    m_server.script("POST", "/auth/token/refresh/", {{401, R"({"detail":"Token is invalid or expired"})"}});
    m_server.respondWith(401, R"({"detail":"Given token not valid for any token type"})");
    m_auth = std::make_unique<AuthService>(m_store, m_server.baseUrl());
    test::await(m_auth->login(QStringLiteral("alice"), QStringLiteral("pw")));
    AuthHttpClient client(*m_auth);
    HttpRequest request;
    request.url = m_server.baseUrl();
    request.headers = {{"Authorization", "Bearer a.b.c"}};
    // The 401 makes the client try a refresh, and the refusal of that one ends the session, while
    // the caller still gets the 401 as its answer.
    EXPECT_EQ(test::await(client.send(request)).status, 401);
    ASSERT_FALSE(m_auth->currentUser().has_value());

    // Created by hand after the session has ended, because build() would replace the service that
    // this session belonged to.
    m_screen = std::make_unique<LoginScreen>(*m_auth);
    m_screen->resize(1000, 700);
    m_screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_screen.get()));
    ASSERT_TRUE(errorBoxShown());
    EXPECT_EQ(errorText()->text(), QStringLiteral("Your session ended at the portal — sign in again."));

    // With an empty body there are no words from the portal to show, so the screen falls back to
    // its own text, which also replaces the session message.
    m_server.script("POST", "/auth/login/", {{401, ""}});
    typeAndSubmit(QStringLiteral("alice"), QStringLiteral("wrong"));
    EXPECT_EQ(errorText()->text(), QStringLiteral("Wrong user name or password."));
}

TEST_F(LoginScreenTest, RefusedSignInShowsTheServiceMessageWithoutTheExceptionName) {
    std::atomic<int> calls{0};
    m_server.setHandler([&](const httplib::Request&, httplib::Response& response) {
        // The counter yields its old value: 0 for the first call, which is answered at once, and 1
        // for the second, which waits 400 ms so that the busy state can be inspected.
        if (calls++ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        response.status = 401;
        response.set_content(R"({"detail":"No active account found with the given credentials"})", "application/json");
    });
    build();
    typeAndSubmit(QStringLiteral("alice"), QStringLiteral("wrong"));

    ASSERT_TRUE(errorBoxShown());
    // The portal's words, never its JSON.
    EXPECT_EQ(errorText()->text(), QStringLiteral("No active account found with the given credentials"));
    EXPECT_FALSE(errorText()->text().contains(QStringLiteral("AuthException")));
    EXPECT_FALSE(m_auth->currentUser().has_value());
    EXPECT_TRUE(button()->isEnabled());

    // The next attempt clears the box while it runs and disables the button behind a ring.
    QTest::mouseClick(button(), Qt::LeftButton);
    // There is no wait between the click and this check, so loading must begin inside the click
    // handler.
    ASSERT_TRUE(m_screen->isLoading());
    EXPECT_FALSE(errorBoxShown());
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_TRUE(button()->text().isEmpty());
    EXPECT_TRUE(find<CircularProgress>("loginProgress")->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !m_screen->isLoading(); }));
    EXPECT_TRUE(errorBoxShown());
    EXPECT_EQ(button()->text(), QStringLiteral("Login"));
}

TEST_F(LoginScreenTest, UnreachablePortalShowsLoginError) {
    m_server.stop();
    build();
    typeAndSubmit(QStringLiteral("alice"), QStringLiteral("pw"));
    ASSERT_TRUE(errorBoxShown());
    EXPECT_TRUE(errorText()->text().startsWith(QStringLiteral("Login error: "))) << errorText()->text().toStdString();
}

TEST_F(LoginScreenTest, PrefillsFromSavedCredentials) {
    const struct {
        const char* savedUser;
        const char* savedPassword;
    } cases[] = {{"bob", "s3cret"}, {nullptr, nullptr}, {"bob", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savedUser ? c.savedUser : "(none)");
        // A new store starts with an empty call log, so the wait below cannot be met by the read
        // of an earlier row.
        m_store = std::make_shared<InMemorySecureStore>();
        if (c.savedUser) {
            m_store->set(QStringLiteral("saved_username"), QString::fromLatin1(c.savedUser));
        }
        if (c.savedPassword) {
            m_store->set(QStringLiteral("saved_password"), QString::fromLatin1(c.savedPassword));
        }
        // The old screen refers to the service that build() is about to replace, so it has to go
        // first.
        m_screen.reset();
        build();
        // The logged read shows that the screen asked the store; the event pass after it lets the
        // fields fill.
        ASSERT_TRUE(waitUntil([&] { return m_store->calls().contains(QStringLiteral("read:saved_username")); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(username()->text(), QString::fromLatin1(c.savedUser ? c.savedUser : ""));
        EXPECT_EQ(password()->text(), QString::fromLatin1(c.savedPassword ? c.savedPassword : ""));
        EXPECT_FALSE(errorBoxShown());
    }
}

TEST_F(LoginScreenTest, EnterInEitherFieldSubmits) {
    // A refusal keeps the session from starting, so the same screen can submit again for the
    // second field.
    m_server.respondWith(401, "{}");
    build();
    for (const char* field : {"usernameField", "passwordField"}) {
        SCOPED_TRACE(field);
        const int before = m_server.requestCount();
        username()->setText(QStringLiteral("alice"));
        password()->setText(QStringLiteral("pw"));
        QTest::keyClick(find<QLineEdit>(field), Qt::Key_Return);
        // Loading is also off when Enter does nothing, so the request count is what proves the
        // submit.
        ASSERT_TRUE(waitUntil([&] { return m_server.requestCount() == before + 1 && !m_screen->isLoading(); }));
    }
}

} // namespace
} // namespace pewmark
