// Redirects and what a request carries: a bearer token, a password, the update feed. A front server
// on 127.0.0.1 redirects every request to a sink on 127.0.0.2, another origin on this machine; the
// sink must never see a request, whatever the operation.

#include "models/auth_exception.h"
#include "platform/http_client.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/api_service.h"
#include "portal/auth_service.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/self_signed_certificate.h"
#include "support/update_feed_harness.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::ScriptedServer;

const DateTime scanTime = DateTime::utc(2025, 3, 9, 2, 15, 30);

// Joins a redirecting front to a sink that counts what reaches it. Tests call the front through
// the client, the API service or the sign-in service, and TearDown makes the check on the sink for
// each of them, so a new test in this fixture gets it without asking.
class RedirectPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTraceSink([](const QString&) {});
        // A complete login reply, so that a sign-in which did follow the redirect would succeed
        // and be noticed, rather than fail for some other reason.
        sink.respondWith(200, R"({"access":"a","refresh":"r","user_type":"superadmin","username":"u"})");
        redirectEverythingTo(sink.baseUrl());
    }
    void TearDown() override {
        EXPECT_EQ(sink.requestCount(), 0) << "a redirect reached another origin";
        setTraceSink({});
    }

    // Every request to the front is answered 307 with the same path (and query) under `target`.
    void redirectEverythingTo(const QUrl& target, int status = 307) {
        // Status 307 tells a client to repeat the same method and body at the new address, so a
        // followed POST would carry its password or token along. The base address is copied into
        // the handler, which runs later on the server's side.
        const std::string base = target.toString().toStdString();
        front.setHandler([base, status](const httplib::Request& req, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", base + req.target);
        });
    }

    // The service sends through the fixture's client and is always offered a token. Its send
    // callback holds `this`, so the service must not outlive the fixture.
    std::unique_ptr<ApiService> makeApi() {
        ApiService::Options options;
        options.baseUrl = front.baseUrl();
        options.peopleSearchAccessKey = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv12");
        options.requestTimeout = 5s;
        options.directoryPageTimeout = 5s;
        return std::make_unique<ApiService>([this](HttpRequest r) { return http.send(std::move(r)); },
                                            [] { return std::optional<QString>(QStringLiteral("token-secret")); },
                                            options);
    }

    // Shares the fixture's store, so a test can put a saved session there before it creates the
    // service.
    std::unique_ptr<AuthService> makeAuth() {
        return std::make_unique<AuthService>(store, front.baseUrl(), nullptr, clock, AuthService::Options{5s});
    }

    ScriptedServer sink{"127.0.0.2"};
    ScriptedServer front;
    HttpClient http;
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    ManualClock clock{DateTime::utc(2025, 3, 9, 10, 0)};
};

// The origin is scheme, host and port together. Host case does not matter and a missing port means
// the scheme's default, so PORTAL.example:443 equals portal.example over https. The host must
// match whole: portal.example.evil.example begins with the right name and is still another origin.
// A step up from http to https is a change of origin too.
TEST(SameOrigin, OnlyTheSameSchemeHostAndPortAreOneOrigin) {
    const struct {
        const char* from;
        const char* to;
        bool same;
    } cases[] = {
        {"https://portal.example/api/", "https://portal.example/api/v2/", true},
        {"https://portal.example/", "https://PORTAL.example:443/x", true},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?page=2", true},
        {"https://portal.example/", "http://portal.example/", false}, // never down to plain http
        {"https://portal.example/", "https://portal.example:8443/", false},
        {"https://portal.example/", "https://evil.example/", false},
        {"https://portal.example/", "https://portal.example.evil.example/", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.2:8080/", false},
        {"http://portal.example/", "https://portal.example/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSameOrigin(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))), c.same)
            << c.from << " -> " << c.to;
    }
}

TEST_F(RedirectPolicyTest, ARedirectToAnotherOriginFailsInWordsForEveryMethod) {
    for (const char* method : {"GET", "HEAD", "POST", "PUT", "DELETE"}) {
        HttpRequest request;
        request.method = method;
        // The query holds a key on purpose: the message expected below names the sink's address
        // and the path but stops before the question mark, so the key does not show up in an error
        // text.
        request.url = front.baseUrl().resolved(QUrl(QStringLiteral("/api/attendance/card/?access_key=k123")));
        request.headers = {{"Authorization", "Bearer token-secret"}};
        request.body = R"({"password":"s3cret"})";
        try {
            // The refusal has to arrive as an exception. Returning the 307 as an ordinary response
            // would count as a failure too, since callers could take it for an answer.
            await(http.send(request));
            ADD_FAILURE() << method << " followed the redirect or returned it";
        } catch (const HttpException& e) {
            EXPECT_EQ(e.kind(), HttpException::Kind::Protocol) << method;
            EXPECT_EQ(e.message(),
                      QStringLiteral("The server redirected the request to another server (%1/api/attendance/card/); "
                                     "it was not followed, so nothing was sent there")
                          .arg(sink.baseUrl().toString()))
                << method;
        }
    }
    // One request for each of the five methods: a refused redirect is not tried again.
    EXPECT_EQ(front.requestCount(), 5);
}

TEST_F(RedirectPolicyTest, ARedirectWithinTheOriginIsFollowedWithItsHeaders) {
    front.setHandler([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/old/") {
            // Like 307, 308 keeps the method and body, so the second request must again be a POST.
            // The relative Location resolves against the front's own address and therefore stays
            // within the origin.
            res.status = 308;
            res.set_header("Location", "/new/");
        } else {
            res.status = 200;
            res.set_content("moved", "text/plain");
        }
    });
    HttpRequest request;
    request.method = "POST";
    request.url = front.baseUrl().resolved(QUrl(QStringLiteral("/old/")));
    request.headers = {{"Authorization", "Bearer token-secret"}};
    request.body = "{}";
    const HttpResponse response = await(http.send(request));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "moved");
    const auto moved = front.requestsTo("POST", "/new/");
    ASSERT_EQ(moved.size(), 1u);
    // Within one origin the token has to go along, or a redirected call would arrive signed out.
    EXPECT_EQ(moved[0].header("Authorization"), "Bearer token-secret");
}

TEST(RedirectPolicy, HttpsNeverFallsToPlainHttpOnTheSameHost) {
    QTemporaryDir dir;
    const test::SelfSignedCertificate certificate(dir.path());
    // Without this trust the handshake would fail on the self-signed certificate, and the client
    // would never see the redirect.
    const test::ScopedTrustedCertificate trusted(certificate.certificate());
    ScriptedServer plain;
    httplib::SSLServer secure(certificate.certificateFile().toStdString().c_str(),
                              certificate.keyFile().toStdString().c_str());
    const std::string target = plain.baseUrl().toString().toStdString();
    secure.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", target + req.path);
    });
    secure.set_keep_alive_max_count(1); // so that stopping does not wait out a kept-alive connection
    // Binding comes before the thread starts, so the port is known for the URL. The assertion also
    // has to come first: returning from the test with a running, unjoined thread would end the
    // whole process.
    const int port = secure.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { secure.listen_after_bind(); });

    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/api/regions/").arg(port));
    request.headers = {{"Authorization", "Bearer token-secret"}};
    HttpClient http;
    try {
        await(http.send(request));
        ADD_FAILURE() << "followed a redirect from https to http";
    } catch (const HttpException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The server redirected the request from https to plain http "
                                              "(%1/api/regions/); it was not followed")
                                   .arg(plain.baseUrl().toString()));
    }
    EXPECT_EQ(plain.requestCount(), 0);
    // The listening call blocks its thread until the server is stopped, so joining first would
    // wait for ever.
    secure.stop();
    serving.join();
}

TEST_F(RedirectPolicyTest, SignInSendsNoPasswordToAnotherOrigin) {
    auto auth = makeAuth();
    try {
        await(auth->login(QStringLiteral("usher"), QStringLiteral("s3cret")));
        ADD_FAILURE() << "signed in through a redirect";
    } catch (const AuthException& e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Login error: ProtocolException: The server redirected the request to another server")))
            << e.message().toStdString();
    }
    // The failed login must leave nobody signed in, and the single POST to the front shows that
    // the password was sent once, to the portal's own address.
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(front.requestsTo("POST", "/auth/login/").size(), 1u);
}

TEST_F(RedirectPolicyTest, TheStartupRefreshSendsNoTokenToAnotherOrigin) {
    store->set(QStringLiteral("access_token"), QStringLiteral("acc-old"));
    store->set(QStringLiteral("refresh_token"), QStringLiteral("ref-old"));
    store->set(QStringLiteral("username"), QStringLiteral("usher"));
    store->set(QStringLiteral("user_type"), QStringLiteral("church_admin"));
    auto auth = makeAuth();
    // A portal that cannot be followed is not reached: the local expiry check decides, as offline.
    EXPECT_EQ(await(auth->resolveStartupSession(true)), StartupSession::acceptedOffline);
    // Shows that a refresh was really attempted, and that the session was not accepted merely by
    // skipping the portal.
    EXPECT_EQ(front.requestsTo("POST", "/auth/token/refresh/").size(), 1u);
}

TEST_F(RedirectPolicyTest, NoPortalCallFollowsARedirectToAnotherOrigin) {
    auto api = makeApi();
    // A coroutine lambda reads its captures from the lambda object, not from its own frame, so the
    // object must live until the call has finished. This array keeps them alive through each await
    // below.
    const std::function<QCoro::Task<>(ApiService&)> calls[] = {
        [](ApiService& a) -> QCoro::Task<> { co_await a.getRegions(); },
        [](ApiService& a) -> QCoro::Task<> { co_await a.getChurchesByRegion(3); },
        [](ApiService& a) -> QCoro::Task<> { co_await a.getServices(12); },
        [](ApiService& a) -> QCoro::Task<> { co_await a.createService(QStringLiteral("Evening"), 12); },
        [](ApiService& a) -> QCoro::Task<> { co_await a.getAttendances(AttendanceQuery{.serviceId = 5}); },
        [this](ApiService& a) -> QCoro::Task<> {
            // This call takes a full address instead of building one. It starts at the front, so
            // the redirect is what gets refused, not the address passed in.
            co_await a.getAttendancesFromUrl(front.baseUrl().toString() + QStringLiteral("/api/attendance/?page=2"));
        },
        [](ApiService& a) -> QCoro::Task<> {
            co_await a.submitAttendance(AttendanceRequest(7, 5, scanTime), QStringLiteral("k1"));
        },
        [](ApiService& a) -> QCoro::Task<> { co_await a.submitManualAttendance(7, 5, QStringLiteral("k2"), scanTime); },
        [](ApiService& a) -> QCoro::Task<> {
            co_await a.submitCardAttendance(CardAttendanceRequest(QStringLiteral("0412345678"), 5, scanTime),
                                            QStringLiteral("k3"));
        },
        [](ApiService& a) -> QCoro::Task<> {
            co_await a.submitNewPersonAttendance(
                NewPersonAttendanceRequest(QStringLiteral("陳大文"), 5, scanTime, QStringLiteral("91234567")),
                QStringLiteral("k4"));
        },
        [](ApiService& a) -> QCoro::Task<> { co_await a.deleteAttendance(99, QStringLiteral("k5")); },
        [](ApiService& a) -> QCoro::Task<> { co_await a.getAllPeopleForCache(); },
    };
    int i = 0;
    for (const auto& call : calls) {
        try {
            await(call(*api));
            ADD_FAILURE() << "call " << i << " succeeded through a redirect";
        } catch (const std::exception& e) {
            // Caught as the base type because the calls may wrap the client's error in different
            // types; the wording has to survive in what() whichever it is.
            EXPECT_TRUE(
                QString::fromUtf8(e.what()).contains(QStringLiteral("redirected the request to another server")))
                << "call " << i << ": " << e.what();
        }
        ++i;
    }
    // The search never fails; it finds nothing.
    EXPECT_TRUE(await(api->searchPeople(QStringLiteral("chan"))).isEmpty());
    // Twelve calls and the search make 13 requests, so none is repeated after a refusal, not even
    // the submissions that carry an idempotency key or the directory download.
    EXPECT_EQ(front.requestCount(), static_cast<int>(std::size(calls)) + 1);
}

TEST_F(RedirectPolicyTest, TheUpdateFeedFollowsNoRedirectToAnotherOrigin) {
    testing::UpdateFeedHarness harness;
    auto controller = harness.makeControllerAt(front.baseUrl().resolved(QUrl(QStringLiteral("/app-archive.json"))));
    // The check reports a refusal through the controller's state and failure text instead of
    // throwing, so both are read afterwards.
    QCoro::waitFor(controller->check(false));
    EXPECT_EQ(controller->state(), UpdateState::Failed);
    EXPECT_TRUE(controller->failure().contains(QStringLiteral("redirected the request to another server")))
        << controller->failure().toStdString();
}

} // namespace
} // namespace pewmark
