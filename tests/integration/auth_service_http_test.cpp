/*
 * Exercises sign-in, the session check at startup and the renewal after a 401 over real HTTP, with
 * a scripted local server in place of the portal. A test scripts the reply or a failure, makes one
 * or more calls, then compares what each side shows: the requests received, the current user, the
 * stored keys, the changed signal and the trace lines. AuthService keeps the session both in
 * memory and in the secure store, so many checks look at the two together. AuthHttpClient sits on
 * top of it and turns a 401 into a renewal attempt.
 */
#include "models/auth_exception.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/auth_http_client.h"
#include "portal/auth_service.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace pewmark;
using namespace std::chrono_literals;
using pewmark::test::await;
using pewmark::test::ScriptedServer;
using pewmark::test::waitUntil;

namespace {

// The ids are JSON numbers here but are kept as text in the store: 12 becomes "12".
const char* const churchAdminLogin = R"({"access":"acc-new","refresh":"ref-new","user_type":"church_admin",
    "username":"usher","congregation_id":12,"congregation_name":"Grace","region_id":3,"region_name":"North"})";
// Carries no region or congregation, which is what the test of leftover assignments depends on.
const char* const superAdminLogin = R"({"access":"acc-su","refresh":"ref-su","user_type":"superadmin",
    "username":"root"})";

// Collects trace lines while it lives. The sink holds a pointer to this object, so it must not be
// copied or moved, and a second recorder alive at the same time would take over the sink.
class TraceRecorder {
public:
    TraceRecorder() {
        setTraceSink([this](const QString& line) { lines << line; });
    }
    // Without this the sink would go on appending to a destroyed list.
    ~TraceRecorder() { setTraceSink(nullptr); }
    QStringList lines;
};

// Member order matters: auth is built from the server's address, the store and the clock, so it is
// declared after them and destroyed before them.
class AuthServiceHttp : public ::testing::Test {
protected:
    ScriptedServer server;
    // Shared with the service, so tests can read and change what it stored, and a replacement
    // service from makeAuth() finds the same session.
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    ManualClock clock{DateTime::utc(2025, 3, 9, 10, 0)};
    std::unique_ptr<AuthService> auth = makeAuth(server.baseUrl());

    std::unique_ptr<AuthService> makeAuth(const QUrl& baseUrl) {
        // The 300 ms time-out keeps the slow-server tests short; their handlers sleep 700 ms to be
        // clearly beyond it.
        return std::make_unique<AuthService>(store, baseUrl, nullptr, clock, AuthService::Options{300ms});
    }

    // Puts a signed-in session straight into the store without a login request. A service sees it
    // only once it loads the stored user or resolves the startup session.
    void storeSession() {
        store->set(QStringLiteral("access_token"), QStringLiteral("acc-old"));
        store->set(QStringLiteral("refresh_token"), QStringLiteral("ref-old")); // no readable expiry
        store->set(QStringLiteral("username"), QStringLiteral("usher"));
        store->set(QStringLiteral("user_type"), QStringLiteral("church_admin"));
        store->set(QStringLiteral("assigned_region_id"), QStringLiteral("3"));
        store->set(QStringLiteral("saved_username"), QStringLiteral("usher"));
        store->set(QStringLiteral("saved_password"), QStringLiteral("pw"));
    }

    // Turns the outcome into text for comparing. An exception of another type is not caught and
    // fails the test, and a login that succeeds gives "no error", which matches none of the
    // expected prefixes.
    QString loginError(const QString& username = QStringLiteral("usher")) {
        try {
            await(auth->login(username, QStringLiteral("pw")));
        } catch (const AuthException& e) {
            return e.toString();
        }
        return QStringLiteral("no error");
    }
};

} // namespace

TEST_F(AuthServiceHttp, LoginPostsCredentialsStoresTheSessionAndNotifies) {
    TraceRecorder traces;
    server.respondWith(200, churchAdminLogin);
    // Created before the login, because a spy records only signals sent after it is attached.
    QSignalSpy notified(auth.get(), &AuthService::changed);

    const AuthUser user = await(auth->login(QStringLiteral("usher"), QStringLiteral("s3cret pw")));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/auth/login/");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    // Compared as exact text, so the order of the keys and the lack of spaces count as well.
    EXPECT_EQ(requests[0].body, R"({"username":"usher","password":"s3cret pw"})");

    EXPECT_EQ(user.accessToken(), QStringLiteral("acc-new"));
    EXPECT_EQ(auth->getValidAccessToken(), QStringLiteral("acc-new"));
    EXPECT_EQ(notified.size(), 1);
    // The whole map is compared: a key too many fails the test just like a missing one.
    const QMap<QString, QString> expected{
        {"access_token", "acc-new"},
        {"refresh_token", "ref-new"},
        {"username", "usher"},
        {"user_type", "church_admin"},
        {"assigned_region_id", "3"},
        {"assigned_region_name", "North"},
        {"assigned_congregation_id", "12"},
        {"assigned_congregation_name", "Grace"},
        {"saved_username", "usher"},
        {"saved_password", "s3cret pw"},
    };
    EXPECT_EQ(store->values(), expected);
    EXPECT_TRUE(traces.lines.contains(QStringLiteral("Login successful for user: usher (church_admin)")));
    for (const QString& line : traces.lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("acc-new")) || line.contains(QStringLiteral("s3cret")))
            << "secrets in a trace line: " << line.toStdString();
    }
}

TEST_F(AuthServiceHttp, SigningInWithoutAssignmentRemovesTheEarlierAccountsOnes) {
    server.respondWith(200, churchAdminLogin);
    await(auth->login(QStringLiteral("usher"), QStringLiteral("pw")));
    // The second login runs on the same service and store, with no sign-out in between, so the
    // first account's four assignment keys are still there when it starts.
    server.respondWith(200, superAdminLogin);
    const AuthUser root = await(auth->login(QStringLiteral("root"), QStringLiteral("pw2")));

    EXPECT_EQ(root.regionId(), std::nullopt);
    // If these stayed behind, the next load from the store could give root the region and church
    // of the earlier user.
    for (const char* key :
         {"assigned_region_id", "assigned_region_name", "assigned_congregation_id", "assigned_congregation_name"}) {
        EXPECT_FALSE(store->values().contains(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(store->values().value(QStringLiteral("saved_username")), QStringLiteral("root"));
}

TEST_F(AuthServiceHttp, LoginFailuresCarryTheirMessagesAndLeaveTheUserUnchanged) {
    // The script sets up the server or the store just before the login. Only the start of the
    // message is compared, since parser and time-out errors end in details that are not fixed
    // here.
    struct Case {
        const char* name;
        std::function<void()> script;
        QString expectedPrefix;
    };
    // Two kinds of message are told apart: an error status gives the server's own reason, or a
    // general sentence if there is none to show, while a failure in reading the reply, in the
    // connection or in the store is prefixed with "Login error: ".
    const Case cases[] = {
        {"refused by the server", [&] { server.respondWith(401, R"({"detail":"No active account"})"); },
         QStringLiteral("AuthException: No active account")},
        {"refused without a reason", [&] { server.respondWith(401, ""); },
         QStringLiteral("AuthException: Wrong user name or password.")},
        {"refused with field errors",
         [&] { server.respondWith(400, R"({"password":["This field may not be blank."]})"); },
         QStringLiteral("AuthException: This field may not be blank.")},
        {"a proxy's error page", [&] { server.respondWith(502, "<html><h1>502</h1></html>", "text/html"); },
         QStringLiteral("AuthException: The portal answered 502 (Bad Gateway).")},
        {"server error with a Latin-1 body", [&] { server.respondWith(500, "caf\xe9", "text/plain"); },
         QStringLiteral("AuthException: café")},
        {"reply that is not JSON", [&] { server.respondWith(200, "<html>"); },
         QStringLiteral("AuthException: Login error: [json.exception.parse_error")},
        {"reply nested too deep", [&] { server.respondWith(200, std::string(100'000, '[')); },
         QStringLiteral("AuthException: Login error: invalid JSON: nested deeper than 64 levels")},
        {"reply larger than the limit",
         [&] {
             // Announces its length at once and makes its bytes only as they are read.
             server.setHandler([](const httplib::Request&, httplib::Response& res) {
                 // 33 * 1024 * 1024 is 34,603,008 bytes, over 32 MB whichever way a megabyte is
                 // counted.
                 res.set_content_provider(33 * 1024 * 1024, "application/octet-stream",
                                          [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                              static const std::string block(64 * 1024, ' ');
                                              // Writes at most 64 KiB per call, and less when
                                              // fewer bytes are asked for, so the body never
                                              // exceeds the announced length.
                                              return sink.write(block.data(), std::min(length, block.size()));
                                          });
             });
         },
         QStringLiteral("AuthException: Login error: The server's reply is larger than 32 MB")},
        {"reply missing the refresh token",
         [&] { server.respondWith(200, R"({"access":"a","user_type":"x","username":"u"})"); },
         QStringLiteral("AuthException: Login error: invalid JSON field \"refresh\"")},
        {"server too slow",
         [&] {
             server.setHandler([](const httplib::Request&, httplib::Response& res) {
                 // The client gives up after 300 ms, so the 200 set afterwards comes too late to
                 // matter.
                 std::this_thread::sleep_for(700ms);
                 res.status = 200;
             });
         },
         QStringLiteral("AuthException: Login error: TimeoutException: ")},
        {"store failure while saving",
         [&] {
             server.respondWith(200, churchAdminLogin);
             // The reply itself is good; only the store call for the saved password fails. The
             // user must stay unset even though the login got as far as saving.
             store->failNextCall(SecureStoreException(QStringLiteral("locked")), QStringLiteral("saved_password"));
         },
         QStringLiteral("AuthException: Login error: SecureStoreException: locked")},
    };
    // The cases share one service, so a user wrongly kept by one of them would also show in those
    // that follow.
    for (const Case& c : cases) {
        c.script();
        QSignalSpy notified(auth.get(), &AuthService::changed);
        const QString error = loginError();
        EXPECT_TRUE(error.startsWith(c.expectedPrefix)) << c.name << ": " << error.toStdString();
        EXPECT_FALSE(auth->currentUser().has_value()) << c.name;
        EXPECT_TRUE(notified.isEmpty()) << c.name;
    }
}

TEST_F(AuthServiceHttp, LoginToAnUnreachableServerIsALoginError) {
    // Starting a server and then stopping it yields an address with a port where nothing listens
    // any more.
    ScriptedServer gone;
    const QUrl url = gone.baseUrl();
    gone.stop();
    auth = makeAuth(url);
    EXPECT_TRUE(loginError().startsWith(QStringLiteral("AuthException: Login error: SocketException: ")))
        << loginError().toStdString();
}

TEST_F(AuthServiceHttp, StartupVerifiedRenewsOnlyTheAccessToken) {
    TraceRecorder traces;
    storeSession();
    // The reply also offers a new refresh token. The checks below expect it to be ignored: ref-old
    // stays both in memory and in the store.
    server.respondWith(200, R"({"access":"acc-fresh","refresh":"ref-rotated"})");
    QSignalSpy notified(auth.get(), &AuthService::changed);

    EXPECT_EQ(await(auth->resolveStartupSession(true)), StartupSession::verified);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/auth/token/refresh/");
    EXPECT_EQ(requests[0].body, R"({"refresh":"ref-old"})");
    // The old access token is not sent along; the refresh token in the body is the only
    // credential.
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(auth->getValidAccessToken(), QStringLiteral("acc-fresh"));
    EXPECT_EQ(auth->currentUser()->refreshToken(), QStringLiteral("ref-old"));
    EXPECT_EQ(store->values().value(QStringLiteral("access_token")), QStringLiteral("acc-fresh"));
    EXPECT_EQ(store->values().value(QStringLiteral("refresh_token")), QStringLiteral("ref-old"));
    EXPECT_EQ(store->values().value(QStringLiteral("assigned_region_id")), QStringLiteral("3"));
    // Renewing the token leaves the same user signed in, so listeners are not told of a change.
    EXPECT_TRUE(notified.isEmpty());
    EXPECT_TRUE(traces.lines.contains(QStringLiteral("Startup session verified; access token renewed")));
}

TEST_F(AuthServiceHttp, StartupRejectedClearsTheSessionButKeepsSavedCredentials) {
    TraceRecorder traces;
    storeSession();
    // A 400 counts as a refusal just as a 401 would, and unlike a time-out it ends the session.
    server.respondWith(400, R"({"detail":"Token is invalid"})");
    EXPECT_EQ(await(auth->resolveStartupSession(true)), StartupSession::rejected);
    EXPECT_FALSE(auth->currentUser().has_value());
    // The map returns its keys sorted, so the expected list has to be in alphabetical order.
    EXPECT_EQ(store->values().keys(), (QStringList{"saved_password", "saved_username"}));
    EXPECT_TRUE(traces.lines.contains(QStringLiteral("Server refused stored session (400) — signing out")));
}

TEST_F(AuthServiceHttp, StartupThatCannotReachTheServerIsAcceptedOffline) {
    ScriptedServer gone;
    const QUrl goneUrl = gone.baseUrl();
    gone.stop();
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(700ms); // beyond the 300 ms time-out of these tests
        res.status = 200;
    });
    // Covers both ways of not getting an answer: a server that accepts the request but replies too
    // late, and a port that refuses the connection.
    for (const QUrl& url : {server.baseUrl(), goneUrl}) {
        SCOPED_TRACE(url.toString().toStdString());
        // Made anew in each pass, so the count of one trace line below covers that pass alone.
        TraceRecorder traces;
        storeSession();
        // The new service shares the fixture's store, so it starts from the session just written
        // there.
        auth = makeAuth(url);
        EXPECT_EQ(await(auth->resolveStartupSession(true)), StartupSession::acceptedOffline);
        EXPECT_EQ(auth->getValidAccessToken(), QStringLiteral("acc-old"));
        EXPECT_EQ(store->values().value(QStringLiteral("access_token")), QStringLiteral("acc-old"));
        // The text stops at the opening bracket because the reason after it differs between the
        // two addresses.
        EXPECT_EQ(traces.lines.filter(QStringLiteral("Could not reach server to verify session (")).size(), 1);
    }
}

TEST_F(AuthServiceHttp, StartupWithAMalformedRefreshReplyFailsWithoutSigningOut) {
    storeSession();
    // A 200 without an access token is neither a refusal nor an unreachable server, so the error
    // goes to the caller and the stored session stays as it was.
    server.respondWith(200, R"({"token":"x"})");
    EXPECT_ANY_THROW(await(auth->resolveStartupSession(true)));
    EXPECT_EQ(store->values().value(QStringLiteral("access_token")), QStringLiteral("acc-old"));
}

TEST_F(AuthServiceHttp, AuthHttpClientSignsOutWhenThePortalRefusesTheRenewalAfterA401) {
    TraceRecorder traces;
    storeSession();
    ASSERT_TRUE(await(auth->loadStoredUser()));
    QSignalSpy notified(auth.get(), &AuthService::changed);
    AuthHttpClient client(*auth);

    server.respondWith(403, R"({"detail":"forbidden"})");
    HttpRequest request;
    // The query holds a key so that the trace check at the end can show that addresses are logged
    // without their query.
    request.url = QUrl(server.baseUrl().toString() + QStringLiteral("/api/people/all/?access_key=K3Y&search=x"));
    request.headers = {{"Authorization", "Bearer acc-old"}};
    EXPECT_EQ(await(client.send(request)).status, 403);
    EXPECT_TRUE(auth->currentUser().has_value()) << "only a 401 asks for a renewal";
    EXPECT_TRUE(server.requestsTo("POST", "/auth/token/refresh/").empty());

    // The refresh is refused too: the session has ended.
    server.respondWith(401, R"({"detail":"expired"})");
    // One send() makes two requests here: the original gets a 401, then the refresh gets a 401 as
    // well. The user is signed out and the caller receives a 401 response, not an exception.
    const HttpResponse response = await(client.send(request));
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.body, R"({"detail":"expired"})");
    EXPECT_FALSE(auth->currentUser().has_value());
    // The spy has been attached since before the 403, so this also shows that the 403 sent no
    // signal.
    EXPECT_EQ(notified.size(), 1);
    EXPECT_FALSE(store->values().contains(QStringLiteral("access_token")));
    // A refused refresh is not tried again.
    EXPECT_EQ(server.requestsTo("POST", "/auth/token/refresh/").size(), 1U);
    const QString expectedTrace = QStringLiteral("AuthHttpClient: 401 on %1/api/people/all/ — renewing the session")
                                      .arg(server.baseUrl().toString());
    EXPECT_TRUE(traces.lines.contains(expectedTrace)) << traces.lines.join('\n').toStdString();
    EXPECT_TRUE(traces.lines.filter(QStringLiteral("K3Y")).isEmpty());
}

TEST_F(AuthServiceHttp, AFailedBackgroundSignOutLeavesTheUserSignedIn) {
    storeSession();
    ASSERT_TRUE(await(auth->loadStoredUser()));
    AuthHttpClient client(*auth);
    server.respondWith(401);
    // Armed after the stored user is loaded, so that the failure hits the store call made while
    // signing out and not the load.
    store->failNextCall(SecureStoreException(QStringLiteral("denied")), QStringLiteral("access_token"));
    HttpRequest request;
    request.url = server.baseUrl();
    request.headers = {{"Authorization", "Bearer acc-old"}};
    // The store's exception does not reach the caller of send(), who just sees the 401.
    EXPECT_EQ(await(client.send(request)).status, 401);
    EXPECT_TRUE(auth->currentUser().has_value());
    // With the sign-out not completed, no reason for an ended session may be reported while the
    // user is still signed in.
    EXPECT_EQ(auth->sessionEndedReason(), std::nullopt);
}
