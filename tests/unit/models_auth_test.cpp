/*
 * Pins how login and refresh replies turn from JSON into typed values and then into a user. Text
 * is parsed, passed to a fromJson decoder, and either yields an object or throws a JsonFormatError
 * whose field names the offending key. A decoded login reply feeds AuthUser::fromLoginResponse,
 * while a decoded refresh reply supplies the new token for copyWith, which leaves the rest of the
 * user as it was. The remaining tests fix the exact request bodies, the role checks and the text
 * forms of the session states and exceptions.
 */
#include "models/api_exception.h"
#include "models/auth.h"
#include "models/auth_exception.h"
#include "models/json_format_error.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pewmark;
using Json = nlohmann::ordered_json;

namespace {

// Shared by the decoding table and the copy test below, so a changed value here must also change
// there. The "extra" array is a key the decoder does not know, and the reply must decode
// regardless.
const char* const kFullLogin = R"({"access":"a.b.c","refresh":"r.s.t","user_type":"church_admin","username":"usher1",
    "congregation_id":7,"congregation_name":"Grace","region_id":3,"region_name":"North","extra":[1,2]})";

struct LoginCase {
    const char* name;
    const char* json;
    // Compared with the whole of e.field(), so it has to be the exact key and not a fragment of
    // the message.
    const char* failingField; // nullptr: decodes
};

class LoginResponseDecode : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginResponseDecode, AcceptsOrNamesTheBadField) {
    const LoginCase& c = GetParam();
    const Json json = Json::parse(c.json);
    if (c.failingField == nullptr) {
        EXPECT_NO_THROW(LoginResponse::fromJson(json));
        return;
    }
    // FAIL() records the failure and returns from the test, so it never reaches the handler. An
    // exception of another type is not caught here and fails the test as well.
    try {
        LoginResponse::fromJson(json);
        FAIL() << "decoded";
    } catch (const JsonFormatError& e) {
        EXPECT_EQ(e.field(), c.failingField);
    }
}

// The assignment keys may be absent or null, but a value of the wrong type is refused; the four
// login keys must be present with text. In "severalBad" the text lists region_id first, yet
// user_type is reported, because the decoder's order decides and not the document's. The last
// argument makes each case name part of the test name, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginResponseDecode,
    ::testing::Values(
        LoginCase{"full", kFullLogin, nullptr},
        LoginCase{"superAdminWithoutAssignments",
                  R"({"access":"a","refresh":"r","user_type":"superadmin","username":"u"})", nullptr},
        LoginCase{"assignmentsNull",
                  R"({"access":"a","refresh":"r","user_type":"x","username":"u","region_id":null,"region_name":null})",
                  nullptr},
        LoginCase{"regionIdAsText", R"({"access":"a","refresh":"r","user_type":"x","username":"u","region_id":"3"})",
                  "region_id"},
        LoginCase{"congregationNameAsNumber",
                  R"({"access":"a","refresh":"r","user_type":"x","username":"u","congregation_name":5})",
                  "congregation_name"},
        LoginCase{"accessMissing", R"({"refresh":"r","user_type":"x","username":"u"})", "access"},
        LoginCase{"usernameNull", R"({"access":"a","refresh":"r","user_type":"x","username":null})", "username"},
        LoginCase{"userTypeAsBoolean", R"({"access":"a","refresh":"r","user_type":true,"username":"u"})", "user_type"},
        // Several faults: the first key in table order is the one named.
        LoginCase{"severalBad", R"({"region_id":"3","user_type":1,"access":"a","refresh":"r","username":"u"})",
                  "user_type"},
        LoginCase{"notAnObject", R"(["access"])", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginResponse, CopiesEveryValueIntoTheUser) {
    const AuthUser user = AuthUser::fromLoginResponse(LoginResponse::fromJson(Json::parse(kFullLogin)));
    EXPECT_EQ(user.accessToken(), "a.b.c");
    EXPECT_EQ(user.refreshToken(), "r.s.t");
    EXPECT_EQ(user.userType(), "church_admin");
    EXPECT_EQ(user.username(), "usher1");
    // Comparing the optional with a plain value also proves that it is set, since an empty
    // optional equals no value.
    EXPECT_EQ(user.congregationId(), 7);
    EXPECT_EQ(user.congregationName(), "Grace");
    EXPECT_EQ(user.regionId(), 3);
    EXPECT_EQ(user.regionName(), "North");
}

TEST(LoginResponse, SuperAdminHasNoAssignmentsAndIdsAreTruncated) {
    const AuthUser admin = AuthUser::fromLoginResponse(LoginResponse::fromJson(
        Json::parse(R"({"access":"a","refresh":"r","user_type":"superadmin","username":"root"})")));
    EXPECT_EQ(admin.regionId(), std::nullopt);
    EXPECT_EQ(admin.regionName(), std::nullopt);
    EXPECT_EQ(admin.congregationId(), std::nullopt);
    EXPECT_EQ(admin.congregationName(), std::nullopt);

    // Fractions are cut toward zero, not rounded down or to nearest: 12.7 gives 12, where rounding
    // would give 13, and -4.9 gives -4, where a floor would give -5.
    const LoginResponse fractional = LoginResponse::fromJson(Json::parse(
        R"({"access":"a","refresh":"r","user_type":"x","username":"u","region_id":12.7,"congregation_id":-4.9})"));
    EXPECT_EQ(fractional.regionId(), 12);
    EXPECT_EQ(fractional.congregationId(), -4);
}

TEST(RefreshToken, ReplyYieldsOnlyTheAccessTokenAndTheUserKeepsItsRefreshToken) {
    // The reply carries a refresh token of its own, "rotated", which the decoder passes over; the
    // checks on the updated user below expect "old-refresh" to survive.
    const RefreshTokenResponse reply =
        RefreshTokenResponse::fromJson(Json::parse(R"({"access":"new-access","refresh":"rotated"})"));
    EXPECT_EQ(reply.access(), "new-access");

    // The constructor takes the region pair before the congregation pair. Both pairs have the same
    // shape, so swapping them would still compile and only the checks on the copy would show it.
    const AuthUser before(QStringLiteral("u"), QStringLiteral("region_admin"), QStringLiteral("old-access"),
                          QStringLiteral("old-refresh"), 3, QStringLiteral("North"), std::nullopt, std::nullopt);
    const AuthUser after = before.copyWith(reply.access());
    EXPECT_EQ(after.accessToken(), "new-access");
    EXPECT_EQ(after.refreshToken(), "old-refresh");
    EXPECT_EQ(after.username(), "u");
    EXPECT_EQ(after.userType(), "region_admin");
    EXPECT_EQ(after.regionId(), 3);
    EXPECT_EQ(after.regionName(), "North");
    EXPECT_EQ(after.congregationId(), std::nullopt);
    EXPECT_EQ(after.congregationName(), std::nullopt);
    // copyWith builds a new user; the one it is called on must keep its old token.
    EXPECT_EQ(before.accessToken(), "old-access");

    // A refresh reply without an access token, or with one that is not text, must throw and not
    // produce an empty token.
    EXPECT_THROW(RefreshTokenResponse::fromJson(Json::parse(R"({"refresh":"r"})")), JsonFormatError);
    EXPECT_THROW(RefreshTokenResponse::fromJson(Json::parse(R"({"access":1})")), JsonFormatError);
}

TEST(RequestBodies, KeysInOrderAsUtf8) {
    EXPECT_EQ(LoginRequest(QStringLiteral("usher"), QString::fromUtf8("pä\"ss")).toJson().dump(),
              R"({"username":"usher","password":"pä\"ss"})");
    EXPECT_EQ(RefreshTokenRequest(QStringLiteral("r.s.t")).toJson().dump(), R"({"refresh":"r.s.t"})");
}

TEST(AuthUser, RolePredicatesIgnoreLetterCase) {
    struct Case {
        const char* userType;
        bool superAdmin, regionAdmin, churchAdmin, canChange;
    };
    // Only letter case is forgiven: a leading space or an added underscore, as in "super_admin",
    // makes the role unknown. Changing church is open to super admins and region admins, but not
    // to church admins or unknown roles.
    const Case cases[] = {
        {"superadmin", true, false, false, true},    {"SuperAdmin", true, false, false, true},
        {"region_admin", false, true, false, true},  {"Region_Admin", false, true, false, true},
        {"church_admin", false, false, true, false}, {"CHURCH_ADMIN", false, false, true, false},
        {"usher", false, false, false, false},       {"", false, false, false, false},
        {" superadmin", false, false, false, false}, {"super_admin", false, false, false, false},
    };
    for (const Case& c : cases) {
        const AuthUser user(QStringLiteral("u"), QString::fromUtf8(c.userType), QStringLiteral("a"),
                            QStringLiteral("r"), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        SCOPED_TRACE(c.userType);
        EXPECT_EQ(user.isSuperAdmin(), c.superAdmin);
        EXPECT_EQ(user.isRegionAdmin(), c.regionAdmin);
        EXPECT_EQ(user.isChurchAdmin(), c.churchAdmin);
        EXPECT_EQ(user.canChangeChurch(), c.canChange);
    }
}

TEST(StartupSession, TextForm) {
    EXPECT_EQ(toString(StartupSession::none), "StartupSession.none");
    EXPECT_EQ(toString(StartupSession::expired), "StartupSession.expired");
    EXPECT_EQ(toString(StartupSession::rejected), "StartupSession.rejected");
    EXPECT_EQ(toString(StartupSession::verified), "StartupSession.verified");
    EXPECT_EQ(toString(StartupSession::acceptedOffline), "StartupSession.acceptedOffline");
}

TEST(Exceptions, TextFormIsTheTypeNameThenTheMessage) {
    const QString message = QString::fromUtf8("Failed to load churches: 500 - 服务器错误");
    try {
        // Caught through std::exception to show that what() gives the full text, type name
        // included, even to a handler that does not know the concrete type. The message holds
        // Chinese characters, so what() has to be UTF-8.
        throw ApiException(message);
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "ApiException: " + message);
    }
    const ApiException api(message);
    EXPECT_EQ(api.message(), message);
    EXPECT_EQ(api.toString(), "ApiException: " + message);

    const AuthException auth(QStringLiteral("Invalid username or password"));
    EXPECT_EQ(auth.message(), "Invalid username or password");
    EXPECT_EQ(auth.toString(), "AuthException: Invalid username or password");
    // The temporary exception lives until the comparison is finished, so the pointer from what()
    // is still valid while it is read.
    EXPECT_STREQ(AuthException(QString()).what(), "AuthException: ");
}

} // namespace
