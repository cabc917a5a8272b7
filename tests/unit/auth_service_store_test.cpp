#include "models/auth_exception.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

using namespace pewmark;
using pewmark::test::await;

namespace {

// Nothing listens on the discard port; no test here reaches the network.
const QUrl unusedPortal(QStringLiteral("http://127.0.0.1:9"));

// Joins header, payload and a fixed third part with dots, the first two in URL-safe base64 without
// padding as JWTs use it. The payload is encoded as given, so callers can pass bytes that are not
// valid JSON or UTF-8.
QString jwtWithPayload(const QByteArray& payloadJson) {
    const QByteArray header = QByteArray(R"({"alg":"HS256","typ":"JWT"})")
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray payload = payloadJson.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(header + '.' + payload + ".c2lnbmF0dXJl");
}

// The exp claim counts whole seconds, so any fraction of a second in the given time is lost.
QString jwtExpiringAt(const DateTime& at) {
    return jwtWithPayload(QByteArray("{\"exp\":") + QByteArray::number(at.secondsSinceEpoch()) + "}");
}

// A missing id takes its name with it, so user(std::nullopt, 12) has neither region value but both
// church values.
AuthUser user(std::optional<std::int64_t> regionId = 3, std::optional<std::int64_t> churchId = 12) {
    return AuthUser(QStringLiteral("usher"), QStringLiteral("church_admin"), QStringLiteral("acc-1"),
                    QStringLiteral("ref-1"), regionId,
                    regionId ? std::optional<QString>(QStringLiteral("North")) : std::nullopt, churchId,
                    churchId ? std::optional<QString>(QStringLiteral("Grace 恩典")) : std::nullopt);
}

// Collects trace lines for as long as it lives. The sink points at this object, so the destructor
// has to take it out before the list goes away. Do not copy a recorder: the end of either copy
// would remove the sink.
class TraceRecorder {
public:
    TraceRecorder() {
        setTraceSink([this](const QString& line) { lines << line; });
    }
    ~TraceRecorder() { setTraceSink(nullptr); }
    QStringList lines;
};

class AuthServiceStore : public ::testing::Test {
protected:
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    ManualClock clock{DateTime::utc(2025, 3, 9, 10, 0)};
    // Declared after the store and the clock because its initializer uses both, and members are
    // built in order of declaration.
    AuthService auth{store, unusedPortal, nullptr, clock};

    // Fills the four keys a session needs. Values put in with set() do not show up in calls(), so
    // tests can prepare the store and still compare the exact calls of the service. The refresh
    // token is the parameter because the startup check takes the expiry from it; the access token
    // is plain text. Assignment keys from earlier are left as they are.
    void storeSession(const QString& refreshToken) {
        store->set(QStringLiteral("access_token"), QStringLiteral("acc-1"));
        store->set(QStringLiteral("refresh_token"), refreshToken);
        store->set(QStringLiteral("username"), QStringLiteral("usher"));
        store->set(QStringLiteral("user_type"), QStringLiteral("church_admin"));
    }
};

} // namespace

TEST(AuthServiceJwt, ReadsExpiryOnlyFromAThreePartTokenWithAnIntegerExp) {
    // The rows with two and four parts carry a readable payload with exp 1, so nothing but the
    // number of parts can rule them out.
    const struct {
        const char* name;
        QString token;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"integer exp", jwtWithPayload(R"({"sub":"1","exp":1741514400})"), 1741514400},
        {"payload needing two pad chars", jwtWithPayload(R"({"exp":1})"), 1},
        {"negative exp", jwtWithPayload(R"({"exp":-5})"), -5},
        {"two parts", QStringLiteral("a.") + jwtWithPayload(R"({"exp":1})").section(QLatin1Char('.'), 1, 1), {}},
        {"four parts", jwtWithPayload(R"({"exp":1})") + QStringLiteral(".x"), {}},
        {"exp 1.5e9 is not an integer", jwtWithPayload(R"({"exp":1.5e9})"), {}},
        {"exp as text", jwtWithPayload(R"({"exp":"1741514400"})"), {}},
        {"no exp", jwtWithPayload(R"({"sub":"1"})"), {}},
        {"payload is an array", jwtWithPayload(R"([1741514400])"), {}},
        {"payload not base64", QStringLiteral("a.***.c"), {}},
        {"payload not JSON", jwtWithPayload("not json"), {}},
        {"payload not UTF-8", jwtWithPayload("{\"exp\":1,\"n\":\"\xff\"}"), {}},
        {"exp beyond any instant", jwtWithPayload(R"({"exp":99999999999999999})"), {}},
        {"empty", QString(), {}},
    };
    TraceRecorder traces;
    for (const auto& c : cases) {
        const auto expiry = AuthService::jwtExpiry(c.token);
        if (c.seconds) {
            ASSERT_TRUE(expiry.has_value()) << c.name;
            // The claim is in seconds and the result in microseconds: 1741514400 becomes
            // 1741514400000000.
            EXPECT_EQ(expiry->microsecondsSinceEpoch(), *c.seconds * 1'000'000) << c.name;
        } else {
            EXPECT_FALSE(expiry.has_value()) << c.name;
        }
    }
    // Undecodable payloads say why; well-formed tokens without a usable exp stay quiet.
    EXPECT_EQ(traces.lines.filter(QStringLiteral("Could not read exp from token: ")).size(), 4)
        << traces.lines.join('\n').toStdString();
}

TEST_F(AuthServiceStore, StoreUserDataWritesInOrderAndDeletesWhatTheAccountLacks) {
    // Left over from an account with a region. If these stayed, the next loadStoredUser would give
    // region 99 to a user who has none.
    store->set(QStringLiteral("assigned_region_id"), QStringLiteral("99"));
    store->set(QStringLiteral("assigned_region_name"), QStringLiteral("Old"));
    await(auth.storeUserData(user(std::nullopt, 12)));

    // The list must match exactly: the four session keys come first, then region, then
    // congregation, and a value the account lacks turns into a remove at the same place in the
    // order.
    EXPECT_EQ(store->calls(),
              (QStringList{"write:access_token", "write:refresh_token", "write:username", "write:user_type",
                           "remove:assigned_region_id", "remove:assigned_region_name", "write:assigned_congregation_id",
                           "write:assigned_congregation_name"}));
    EXPECT_FALSE(store->values().contains(QStringLiteral("assigned_region_id")));
    EXPECT_FALSE(store->values().contains(QStringLiteral("assigned_region_name")));
    EXPECT_EQ(store->values().value(QStringLiteral("assigned_congregation_id")), QStringLiteral("12"));
    EXPECT_EQ(store->values().value(QStringLiteral("assigned_congregation_name")), QStringLiteral("Grace 恩典"));
}

TEST_F(AuthServiceStore, DeleteTreatsOnlyTheMissingEntitlementStatusAsAbsent) {
    TraceRecorder traces;
    // The armed failure is used up by one call, so each deletion that should fail needs its own.
    store->failNextCall(SecureStoreException(QStringLiteral("entitlement (OSStatus -34018)"), -34018));
    EXPECT_NO_THROW(await(auth.deleteIgnoringMissing(QStringLiteral("access_token"))));
    EXPECT_TRUE(traces.lines.contains(
        QStringLiteral("Keychain delete for \"access_token\" reported -34018; treating as already absent")));

    // Any other status, or an error without one, has to reach the caller, since the key may still
    // be in the store.
    for (const std::optional<int> code : {std::optional<int>(-25300), std::optional<int>()}) {
        store->failNextCall(SecureStoreException(QStringLiteral("denied"), code));
        EXPECT_THROW(await(auth.deleteIgnoringMissing(QStringLiteral("access_token"))), SecureStoreException);
    }
    // No failure is armed here: removing a key that does not exist is no error in itself.
    EXPECT_NO_THROW(await(auth.deleteIgnoringMissing(QStringLiteral("never_written"))));
}

TEST_F(AuthServiceStore, LoadStoredUserNeedsTheFirstFourKeys) {
    const QString required[] = {"access_token", "refresh_token", "username", "user_type"};
    for (const QString& missing : required) {
        // Writes all four keys again on each pass, so exactly one is missing when the session is
        // loaded.
        storeSession(QStringLiteral("ref-1"));
        await(store->remove(missing));
        EXPECT_FALSE(await(auth.loadStoredUser())) << missing.toStdString();
        EXPECT_FALSE(auth.currentUser().has_value());
    }
}

TEST_F(AuthServiceStore, LoadStoredUserReadsAssignmentsAndToleratesBadIds) {
    TraceRecorder traces;
    QSignalSpy notified(&auth, &AuthService::changed);
    storeSession(QStringLiteral("ref-1"));
    store->set(QStringLiteral("assigned_region_id"), QStringLiteral("7"));
    store->set(QStringLiteral("assigned_region_name"), QStringLiteral("North"));
    // An id that is not a number is read as no id; it neither fails the load nor discards the name
    // stored beside it.
    store->set(QStringLiteral("assigned_congregation_id"), QStringLiteral("twelve"));
    store->set(QStringLiteral("assigned_congregation_name"), QStringLiteral("Grace"));
    store->clearCalls();

    // Fatal on failure, because currentUser() is dereferenced below.
    ASSERT_TRUE(await(auth.loadStoredUser()));
    EXPECT_EQ(store->calls(), (QStringList{"read:access_token", "read:refresh_token", "read:username", "read:user_type",
                                           "read:assigned_region_id", "read:assigned_region_name",
                                           "read:assigned_congregation_id", "read:assigned_congregation_name"}));
    const AuthUser& loaded = *auth.currentUser();
    EXPECT_EQ(loaded.username(), QStringLiteral("usher"));
    EXPECT_EQ(loaded.accessToken(), QStringLiteral("acc-1"));
    EXPECT_EQ(loaded.regionId(), 7);
    EXPECT_EQ(loaded.regionName(), QStringLiteral("North"));
    EXPECT_EQ(loaded.congregationId(), std::nullopt);
    EXPECT_EQ(loaded.congregationName(), QStringLiteral("Grace"));
    EXPECT_TRUE(notified.isEmpty()) << "loading a stored session does not notify";
    EXPECT_TRUE(traces.lines.contains(QStringLiteral("Loaded stored user: usher (church_admin)")));
}

TEST_F(AuthServiceStore, LoadStoredUserReportsAStoreErrorAsNoSession) {
    TraceRecorder traces;
    storeSession(QStringLiteral("ref-1"));
    // Fails the fourth read, after three have succeeded, so a session read in part must not become
    // the current user. The exception ends up in the trace, and the caller just sees false.
    store->failNextCall(SecureStoreException(QStringLiteral("locked")), QStringLiteral("user_type"));
    EXPECT_FALSE(await(auth.loadStoredUser()));
    EXPECT_FALSE(auth.currentUser().has_value());
    EXPECT_TRUE(traces.lines.contains(QStringLiteral("Error loading stored user: SecureStoreException: locked")));
}

// Whether there is anything to sign out depends on the user in memory, not on the store: a session
// is stored here but was never loaded.
TEST_F(AuthServiceStore, LogoutWithNobodySignedInTouchesNothing) {
    storeSession(QStringLiteral("ref-1"));
    QSignalSpy notified(&auth, &AuthService::changed);
    await(auth.logout());
    EXPECT_TRUE(store->calls().isEmpty());
    EXPECT_TRUE(notified.isEmpty());
}

TEST_F(AuthServiceStore, LogoutClearsTheSessionButKeepsSavedCredentials) {
    TraceRecorder traces;
    storeSession(QStringLiteral("ref-1"));
    store->set(QStringLiteral("assigned_region_id"), QStringLiteral("3"));
    store->set(QStringLiteral("saved_username"), QStringLiteral("usher"));
    store->set(QStringLiteral("saved_password"), QStringLiteral("pw"));
    // Without a loaded user logout would return early and the checks below would test nothing.
    ASSERT_TRUE(await(auth.loadStoredUser()));
    QSignalSpy notified(&auth, &AuthService::changed);

    await(auth.logout());
    EXPECT_FALSE(auth.currentUser().has_value());
    EXPECT_EQ(auth.getValidAccessToken(), std::nullopt);
    EXPECT_EQ(notified.size(), 1);
    // An exact list, so any session or assignment key that logout leaves behind fails the test.
    EXPECT_EQ(store->values().keys(), (QStringList{"saved_password", "saved_username"}));
    EXPECT_TRUE(traces.lines.contains(QStringLiteral("User logged out successfully")));

    const SavedCredentials saved = await(auth.getSavedCredentials());
    EXPECT_EQ(saved.password, QStringLiteral("pw"));
    EXPECT_EQ(saved.username, QStringLiteral("usher"));
}

// The user may be dropped and the change announced only after the stored session is really gone.
// Otherwise the app would look signed out while the next start could load the session again.
TEST_F(AuthServiceStore, LogoutFailsAndKeepsTheUserWhenTheSessionCannotBeCleared) {
    storeSession(QStringLiteral("ref-1"));
    ASSERT_TRUE(await(auth.loadStoredUser()));
    QSignalSpy notified(&auth, &AuthService::changed);

    struct Case {
        const char* name;
        std::function<void()> arm;
        QString expectedText;
    };
    const Case cases[] = {
        {"a deletion that fails",
         [&] {
             // The status is not -34018, so the deletion is not treated as already done and the
             // store's own error comes through.
             store->failNextCall(SecureStoreException(QStringLiteral("denied"), -25293), QStringLiteral("username"));
         },
         QStringLiteral("SecureStoreException: denied")},
        {"an access token that survives", [&] { store->setIgnoreRemoves(true); },
         QStringLiteral("AuthException: Could not clear the stored session from the keychain. Please quit and "
                        "reopen the app.")},
    };
    for (const Case& c : cases) {
        c.arm();
        try {
            await(auth.logout());
            ADD_FAILURE() << c.name << ": expected a failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.expectedText) << c.name;
        }
        // The next case relies on this too: it signs out again without loading the session a
        // second time.
        EXPECT_TRUE(auth.currentUser().has_value()) << c.name;
        EXPECT_TRUE(notified.isEmpty()) << c.name;
        store->setIgnoreRemoves(false);
        // The failed sign-out may have removed some keys before it stopped, so the session is
        // written anew.
        storeSession(QStringLiteral("ref-1"));
    }
}

TEST_F(AuthServiceStore, OverlappingSignOutsBothComplete) {
    storeSession(QStringLiteral("ref-1"));
    ASSERT_TRUE(await(auth.loadStoredUser()));
    QSignalSpy notified(&auth, &AuthService::changed);
    store->setYieldOnEveryCall(true); // so the second sign-out starts while the first is under way
    // A QCoro task runs as soon as it is called, up to its first suspension. The first sign-out
    // thus pauses at a store call with the user still set, and the second finds that user as well.
    auto first = auth.logout();
    auto second = auth.logout();
    await(std::move(first));
    await(std::move(second));
    EXPECT_FALSE(auth.currentUser().has_value());
    EXPECT_EQ(notified.size(), 2) << "each sign-out that found a user notifies";
}

TEST_F(AuthServiceStore, StartupWithoutAStoredSessionIsNone) {
    EXPECT_EQ(await(auth.resolveStartupSession(true)), StartupSession::none);
    EXPECT_EQ(await(auth.resolveStartupSession(false)), StartupSession::none);
}

// A token counts as expired once its time is no longer after now. With the clock at 10:00:00,
// 09:59:59 and 10:00:00 are expired and 10:00:01 is accepted. Expiry signs the user out but leaves
// the saved password.
TEST_F(AuthServiceStore, StartupExpiryIsCheckedLocallyAtTheBoundary) {
    const struct {
        const char* name;
        std::int64_t expiresInSeconds; // relative to the clock
        StartupSession expected;
    } cases[] = {
        {"expired a second ago", -1, StartupSession::expired},
        {"expires this very second", 0, StartupSession::expired},
        {"expires in a second", 1, StartupSession::acceptedOffline},
    };
    for (const auto& c : cases) {
        storeSession(jwtExpiringAt(clock.now().addSeconds(c.expiresInSeconds)));
        store->set(QStringLiteral("saved_password"), QStringLiteral("pw"));
        EXPECT_EQ(await(auth.resolveStartupSession(false)), c.expected) << c.name;
        const bool signedOut = c.expected == StartupSession::expired;
        EXPECT_EQ(auth.currentUser().has_value(), !signedOut) << c.name;
        EXPECT_EQ(store->values().contains(QStringLiteral("access_token")), !signedOut) << c.name;
        EXPECT_TRUE(store->values().contains(QStringLiteral("saved_password"))) << c.name;
        // Signs out the accepted user so that a row added later starts with nobody signed in;
        // after an expired row it does nothing.
        await(auth.logout());
    }
}

// Without a connection, an unknown expiry is no reason to sign the usher out; only an expiry that
// can be read and has passed is.
TEST_F(AuthServiceStore, OfflineStartupAcceptsATokenWithoutReadableExpiry) {
    storeSession(QStringLiteral("not-a-jwt"));
    EXPECT_EQ(await(auth.resolveStartupSession(false)), StartupSession::acceptedOffline);
    EXPECT_EQ(auth.getValidAccessToken(), QStringLiteral("acc-1"));
}

TEST(AuthServiceInstance, IsCreatedOnce) {
    auto store = std::make_shared<InMemorySecureStore>();
    AuthService::createInstance(store, unusedPortal);
    // Even the same arguments are refused. An instance made earlier in the same process would make
    // the first call throw as well.
    EXPECT_THROW(AuthService::createInstance(store, unusedPortal), std::logic_error);
}
