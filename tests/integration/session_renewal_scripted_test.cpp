// The session kept alive through short-lived access tokens: AuthHttpClient renews before a token
// expires and after a 401, shares one renewal between requests, and signs out only when the portal
// refuses the renewal itself.

#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/auth_http_client.h"
#include "portal/auth_service.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::ScriptedServer;
using Reply = ScriptedServer::Reply;

const std::string kRefresh = "/auth/token/refresh/";
const std::string kRegions = "/api/regions/";

std::string loginReply(const std::string& access) {
    return R"({"access":")" + access + R"(","refresh":"ref-1","user_type":"church_admin","username":"usher"})";
}

// A JWT the client can read the times of (the signature is never checked on this side).
std::string jwt(std::int64_t issuedAt, std::int64_t expiresAt) {
    const QByteArray payload = QStringLiteral(R"({"iat":%1,"exp":%2})").arg(issuedAt).arg(expiresAt).toUtf8();
    return "eyJhbGciOiJIUzI1NiJ9." +
           payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString() + ".c2ln";
}

class SessionRenewalTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTraceSink([](const QString&) {});
    }
    void TearDown() override {
        client->close();
        auth->dispose();
        setTraceSink({});
    }

    void signIn(const std::string& access = "acc-1") {
        server.script("POST", "/auth/login/", {{200, loginReply(access)}});
        await(auth->login(QStringLiteral("usher"), QStringLiteral("pw")));
    }

    // Answers the listing only for `accepted` tokens; every other bearer gets SimpleJWT's 401.
    void acceptOnly(std::vector<std::string> accepted) {
        server.setHandler([accepted](const httplib::Request& req, httplib::Response& res) {
            const std::string bearer = req.get_header_value("Authorization");
            for (const std::string& token : accepted) {
                if (bearer == "Bearer " + token) {
                    res.status = 200;
                    res.set_content(R"({"results":[]})", "application/json");
                    return;
                }
            }
            res.status = 401;
            res.set_content(R"({"detail":"Given token not valid for any token type","code":"token_not_valid"})",
                            "application/json");
        });
    }

    HttpResponse getRegions(const QUrl& baseUrl = {}) {
        HttpRequest request;
        request.url =
            QUrl((baseUrl.isEmpty() ? server.baseUrl() : baseUrl).toString() + QString::fromStdString(kRegions));
        request.headers = {{"Content-Type", "application/json"},
                           {"Authorization", "Bearer " + auth->getValidAccessToken().value_or(QString()).toUtf8()}};
        return await(client->send(request));
    }

    std::vector<std::string> bearersSent() const {
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo("GET", kRegions)) {
            out.push_back(r.header("Authorization"));
        }
        return out;
    }

    ScriptedServer server;
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    ManualClock clock{DateTime::fromSecondsSinceEpoch(1'700'000'000, true)};
    std::unique_ptr<AuthService> auth =
        std::make_unique<AuthService>(store, server.baseUrl(), nullptr, clock, AuthService::Options{2s});
    int unreachable = 0;
    std::unique_ptr<AuthHttpClient> client =
        std::make_unique<AuthHttpClient>(*auth, nullptr, [this] { ++unreachable; });
};

TEST_F(SessionRenewalTest, A401RenewsTheTokenAndSendsTheRequestOnceMore) {
    signIn();
    acceptOnly({"acc-2"});
    server.script("POST", kRefresh, {{200, R"({"access":"acc-2"})"}});

    const HttpResponse response = getRegions();

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(bearersSent(), (std::vector<std::string>{"Bearer acc-1", "Bearer acc-2"}));
    ASSERT_EQ(server.requestsTo("POST", kRefresh).size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(server.requestsTo("POST", kRefresh)[0].body)["refresh"], "ref-1");
    EXPECT_EQ(auth->getValidAccessToken(), QStringLiteral("acc-2"));
    EXPECT_EQ(store->values().value(QStringLiteral("access_token")), QStringLiteral("acc-2"));
    EXPECT_EQ(unreachable, 0);
}

TEST_F(SessionRenewalTest, RequestsThatMeetThe401TogetherShareOneRenewal) {
    signIn();
    acceptOnly({"acc-2"});
    server.script("POST", kRefresh, {{200, R"({"access":"acc-2"})", "application/json", 200ms}});
    HttpRequest request;
    request.url = QUrl(server.baseUrl().toString() + QString::fromStdString(kRegions));
    request.headers = {{"Authorization", "Bearer acc-1"}};

    std::vector<QCoro::Task<HttpResponse>> running;
    for (int i = 0; i < 4; ++i) {
        running.push_back(client->send(request));
    }
    for (auto& task : running) {
        EXPECT_EQ(await(std::move(task)).status, 200);
    }
    EXPECT_EQ(server.requestsTo("POST", kRefresh).size(), 1U);
    EXPECT_EQ(server.requestsTo("GET", kRegions).size(), 8U);
}

TEST_F(SessionRenewalTest, OnlyARefusedRenewalEndsTheSessionAndSaysWhy) {
    struct Case {
        const char* name;
        Reply refresh;
        bool signedOut;
    };
    const Case cases[] = {
        {"refresh token expired", {401, R"({"detail":"Token is invalid or expired","code":"token_not_valid"})"}, true},
        {"refresh token malformed", {400, R"({"refresh":["This field may not be blank."]})"}, true},
        {"portal down for a moment", {503, "<html>Service Unavailable</html>", "text/html"}, false},
        {"refresh reply unreadable", {200, "{\"acc"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        acceptOnly({});
        server.script("POST", kRefresh, {c.refresh});
        QSignalSpy changed(auth.get(), &AuthService::changed);

        const HttpResponse response = getRegions();

        EXPECT_EQ(response.status, 401);
        EXPECT_EQ(!auth->currentUser().has_value(), c.signedOut);
        EXPECT_EQ(changed.count(), c.signedOut ? 1 : 0);
        EXPECT_EQ(auth->sessionEndedReason(),
                  c.signedOut
                      ? std::optional<QString>(QStringLiteral("Your session ended at the portal — sign in again."))
                      : std::nullopt);
    }
    // The next sign-in starts with nothing to explain.
    signIn();
    EXPECT_EQ(auth->sessionEndedReason(), std::nullopt);
}

TEST_F(SessionRenewalTest, ATokenAboutToExpireIsRenewedBeforeTheRequestGoesOut) {
    const std::int64_t now = clock.now().secondsSinceEpoch();
    const std::string first = jwt(now, now + 300);
    const std::string second = jwt(now + 280, now + 580);
    signIn(first);
    acceptOnly({first, second});
    server.script("POST", kRefresh, {{200, R"({"access":")" + second + R"("})"}});

    EXPECT_EQ(getRegions().status, 200);
    clock.advanceMilliseconds(269'000); // the margin is 30 s: not yet due
    EXPECT_EQ(getRegions().status, 200);
    EXPECT_TRUE(server.requestsTo("POST", kRefresh).empty());
    clock.advanceMilliseconds(2'000);
    EXPECT_EQ(getRegions().status, 200);

    EXPECT_EQ(server.requestsTo("POST", kRefresh).size(), 1U);
    EXPECT_EQ(bearersSent(), (std::vector<std::string>{"Bearer " + first, "Bearer " + first, "Bearer " + second}));
}

TEST_F(SessionRenewalTest, ABrokenOffReplyIsATransportFailureAndSaysThePortalIsOutOfReach) {
    signIn();
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content_provider(10'000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            const std::string piece = R"({"results":[)";
            return offset == 0 && sink.write(piece.data(), piece.size());
        });
    });
    try {
        getRegions();
        ADD_FAILURE() << "a broken-off reply was handed on";
    } catch (const HttpException& e) {
        EXPECT_EQ(e.kind(), HttpException::Kind::Socket);
    }
    EXPECT_EQ(unreachable, 1);

    ScriptedServer gone;
    gone.stop();
    EXPECT_THROW(getRegions(gone.baseUrl()), HttpException);
    EXPECT_EQ(unreachable, 2);
}

} // namespace
} // namespace pewmark
