/*
 * Drives AuthService against a portal process that the whole suite shares: sign-in for each demo
 * role, a refused password, the outcomes of a start, and the sign-out after a refused renewal.
 * Each test has a store and a clock of its own, and all services made by newService share them, so
 * a second service over the same store stands for a restart of the app. The startup test depends
 * on its order, since its blocks build on what earlier ones left in the store.
 */
#include "models/auth_exception.h"
#include "platform/in_memory_secure_store.h"
#include "portal/auth_http_client.h"
#include "portal/auth_service.h"
#include "support/await_task.h"
#include "support/portal_sim_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace pewmark;
using pewmark::test::await;
using pewmark::test::PortalSimProcess;
using pewmark::test::waitUntil;

namespace {

// Sign-in data and what the resulting AuthUser must report. An empty id means that the account
// must have no such assignment, not that the check is skipped, because the optionals themselves
// are compared.
struct DemoAccount {
    const char* username;
    const char* password;
    const char* userType;
    std::optional<std::int64_t> regionId;
    std::optional<std::int64_t> congregationId;
    bool canChangeChurch;
};

const DemoAccount demoAccounts[] = {
    {"superadmin", "demo-super-2026", "superadmin", std::nullopt, std::nullopt, true},
    {"north_admin", "demo-region-2026", "region_admin", 1, std::nullopt, true},
    {"grace_admin", "demo-church-2026", "church_admin", 1, 1, false},
    {"grace_usher", "demo-usher-2026", "usher", 1, 1, false},
};

class AuthServicePortal : public ::testing::Test {
protected:
    // A failed start is kept as text instead of thrown, so that SetUp can choose between skipping
    // and failing for each test.
    static void SetUpTestSuite() {
        try {
            portal = std::make_unique<PortalSimProcess>();
        } catch (const std::exception& e) {
            startError = e.what();
        }
    }
    static void TearDownTestSuite() { portal.reset(); }

    void SetUp() override {
        // The project skeleton ships a stand-in binary until the real server is part of the build.
        if (startError.find("not built yet") != std::string::npos) {
            GTEST_SKIP() << "portal-sim is still the stand-in";
        }
        ASSERT_TRUE(portal) << startError;
    }

    // The default address is read from portal at each call, so it needs the running process. Tests
    // pass another address to get a server that does not answer.
    std::unique_ptr<AuthService> newService(const QUrl& baseUrl = portal->baseUrl()) {
        return std::make_unique<AuthService>(store, baseUrl, nullptr, clock);
    }

    // An authorised call, as the portal client will make it.
    int regionsStatus(AuthService& auth, const QString& token) {
        // The token comes from the caller rather than from auth, so a test can send one the portal
        // refuses. The client lives until await has finished the request.
        AuthHttpClient client(auth);
        HttpRequest request;
        request.url = portalUrl(portal->baseUrl(), QStringLiteral("/api/regions/"));
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
        return await(client.send(request)).status;
    }

    static inline std::unique_ptr<PortalSimProcess> portal;
    static inline std::string startError;
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    // Begins at the real time, so the portal's tokens are still valid until a test moves the
    // clock.
    ManualClock clock{DateTime::currentLocal()};
};

} // namespace

TEST_F(AuthServicePortal, EveryDemoRoleSignsInWithItsAssignment) {
    for (const DemoAccount& account : demoAccounts) {
        SCOPED_TRACE(account.username);
        auto auth = newService();
        const AuthUser user =
            await(auth->login(QString::fromLatin1(account.username), QString::fromLatin1(account.password)));
        EXPECT_EQ(user.username(), QString::fromLatin1(account.username));
        EXPECT_EQ(user.userType(), QString::fromLatin1(account.userType));
        EXPECT_EQ(user.regionId(), account.regionId);
        // Only the presence of a name is compared; the wording belongs to the portal's data.
        EXPECT_EQ(user.regionName().has_value(), account.regionId.has_value());
        EXPECT_EQ(user.congregationId(), account.congregationId);
        EXPECT_EQ(user.canChangeChurch(), account.canChangeChurch);
        EXPECT_TRUE(AuthService::jwtExpiry(user.refreshToken()).has_value());
        EXPECT_EQ(regionsStatus(*auth, user.accessToken()), 200) << "the new access token is accepted";
        // All accounts share this test's store, so each session is ended before the next account
        // signs in.
        await(auth->logout());
    }
}

TEST_F(AuthServicePortal, AWrongPasswordIsRefused) {
    auto auth = newService();
    try {
        await(auth->login(QStringLiteral("grace_usher"), QStringLiteral("wrong")));
        FAIL() << "expected a refusal";
    } catch (const AuthException& e) {
        // Compared whole, so any prefix added to the message would fail here.
        EXPECT_EQ(e.message(), QStringLiteral("No active account found with the given credentials"));
    }
    EXPECT_FALSE(store->values().contains(QStringLiteral("access_token")));
}

TEST_F(AuthServicePortal, TheFiveStartupOutcomes) {
    // none: nothing stored yet.
    EXPECT_EQ(await(newService()->resolveStartupSession(true)), StartupSession::none);

    // verified: a fresh service finds the stored session and the server renews its access token.
    {
        // This service goes away without a logout, which leaves its session in the store for the
        // blocks below.
        auto first = newService();
        await(first->login(QStringLiteral("grace_admin"), QStringLiteral("demo-church-2026")));
    }
    {
        auto auth = newService();
        EXPECT_EQ(await(auth->resolveStartupSession(true)), StartupSession::verified);
        // The renewed token must be in the store as well as in the service, or the next start
        // would begin with the old one.
        EXPECT_EQ(store->values().value(QStringLiteral("access_token")), *auth->getValidAccessToken());
        EXPECT_EQ(regionsStatus(*auth, *auth->getValidAccessToken()), 200);
        EXPECT_EQ(auth->currentUser()->congregationId(), 1);
    }

    // acceptedOffline: offline at start, and online but with the server out of reach.
    EXPECT_EQ(await(newService()->resolveStartupSession(false)), StartupSession::acceptedOffline);
    {
        PortalSimProcess stopped;
        const QUrl goneUrl = stopped.baseUrl();
        stopped.stop();
        auto auth = newService(goneUrl);
        EXPECT_EQ(await(auth->resolveStartupSession(true)), StartupSession::acceptedOffline);
        EXPECT_TRUE(auth->currentUser().has_value());
    }

    // rejected: the server refuses a refresh token whose signature is not its own.
    {
        QString refresh = store->values().value(QStringLiteral("refresh_token"));
        // Keeps the first two dot-separated parts and replaces the signature: "h.p.s" becomes
        // "h.p" plus the new ending. The expiry inside the payload stays readable and in the
        // future, so the outcome is rejected and not expired.
        refresh = refresh.section(QLatin1Char('.'), 0, 1) + QStringLiteral(".Zm9yZ2Vk");
        store->set(QStringLiteral("refresh_token"), refresh);
        auto auth = newService();
        EXPECT_EQ(await(auth->resolveStartupSession(true)), StartupSession::rejected);
        EXPECT_FALSE(auth->currentUser().has_value());
        EXPECT_FALSE(store->values().contains(QStringLiteral("access_token")));
        EXPECT_EQ(store->values().value(QStringLiteral("saved_username")), QStringLiteral("grace_admin"));
    }

    // expired: past the refresh token's own expiry, even online, the server is not asked.
    {
        // The rejected session is gone from the store, so a new sign-in has to supply a refresh
        // token.
        await(newService()->login(QStringLiteral("grace_usher"), QStringLiteral("demo-usher-2026")));
        const auto expiry = AuthService::jwtExpiry(store->values().value(QStringLiteral("refresh_token")));
        ASSERT_TRUE(expiry.has_value());
        clock.set(expiry->addSeconds(1));
        // With no portal at this address, a service that tried to renew would end as
        // acceptedOffline, like the stopped server above; expired shows that the clock alone
        // decided.
        auto auth = newService(QUrl(QStringLiteral("http://127.0.0.1:9")));
        EXPECT_EQ(await(auth->resolveStartupSession(true)), StartupSession::expired);
        EXPECT_FALSE(store->values().contains(QStringLiteral("refresh_token")));
    }
}

// A 401 first renews the session; a portal that refuses the refresh token too has ended it.
TEST_F(AuthServicePortal, A401WhoseRenewalIsRefusedSignsTheUserOut) {
    auto auth = newService();
    await(auth->login(QStringLiteral("grace_usher"), QStringLiteral("demo-usher-2026")));
    store->set(QStringLiteral("access_token"), QStringLiteral("not-a-token"));
    store->set(QStringLiteral("refresh_token"), QStringLiteral("not-a-refresh-token"));
    // The login filled the store with a user and a saved password. With both tokens replaced
    // there, a new service loads them as a restart would.
    auth = newService();
    ASSERT_TRUE(await(auth->loadStoredUser()));
    // Attached after loading, so that only the signal of the sign-out is counted.
    QSignalSpy notified(auth.get(), &AuthService::changed);

    // The caller still gets the 401 once the renewal has failed; the sign-out happens on the way,
    // inside the client's call.
    EXPECT_EQ(regionsStatus(*auth, QStringLiteral("not-a-token")), 401);
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(auth->sessionEndedReason(), AuthService::sessionEndedAtPortalText());
    EXPECT_EQ(notified.size(), 1);
    EXPECT_FALSE(store->values().contains(QStringLiteral("access_token")));
    // Ending the session removes the tokens but keeps the saved password.
    EXPECT_EQ(store->values().value(QStringLiteral("saved_password")), QStringLiteral("demo-usher-2026"));
}
