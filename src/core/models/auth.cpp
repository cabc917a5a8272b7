/*
 * Converts the sign-in and token refresh bodies to and from JSON and holds the signed-in account.
 * A sign-in reply is read by LoginResponse::fromJson, turned into an AuthUser by
 * fromLoginResponse, and later given a new access token through copyWith. Role checks work on the
 * user type text kept from that reply, and toString names the start-up outcomes.
 */
#include "models/auth.h"

#include "models/json_fields.h"

namespace pewmark {

using namespace json_fields;

LoginRequest::LoginRequest(QString username, QString password)
    : m_username(std::move(username))
    , m_password(std::move(password)) {}

// The username and password go in exactly as given, with no trimming or hashing.
Json LoginRequest::toJson() const {
    Json json = Json::object();
    json["username"] = text(m_username);
    json["password"] = text(m_password);
    return json;
}

LoginResponse::LoginResponse(QString access, QString refresh, QString userType, QString username,
                             std::optional<std::int64_t> congregationId, std::optional<QString> congregationName,
                             std::optional<std::int64_t> regionId, std::optional<QString> regionName)
    : m_access(std::move(access))
    , m_refresh(std::move(refresh))
    , m_userType(std::move(userType))
    , m_username(std::move(username))
    , m_congregationId(congregationId)
    , m_congregationName(std::move(congregationName))
    , m_regionId(regionId)
    , m_regionName(std::move(regionName)) {}

// The tokens, user type and username must be present as strings, though an empty string passes.
// Church and region fields may be missing or null and then become none, but a wrong type still
// throws: a congregation_id of null is accepted, "12" in quotes is not.
LoginResponse LoginResponse::fromJson(const Json& json) {
    return LoginResponse{requiredText(json, "access"),
                         requiredText(json, "refresh"),
                         requiredText(json, "user_type"),
                         requiredText(json, "username"),
                         optionalInteger(json, "congregation_id"),
                         optionalText(json, "congregation_name"),
                         optionalInteger(json, "region_id"),
                         optionalText(json, "region_name")};
}

RefreshTokenRequest::RefreshTokenRequest(QString refresh)
    : m_refresh(std::move(refresh)) {}

Json RefreshTokenRequest::toJson() const {
    Json json = Json::object();
    json["refresh"] = text(m_refresh);
    return json;
}

RefreshTokenResponse::RefreshTokenResponse(QString access)
    : m_access(std::move(access)) {}

// A reply whose access value is missing, null or not a string throws, so no object is made without
// one.
RefreshTokenResponse RefreshTokenResponse::fromJson(const Json& json) {
    return RefreshTokenResponse{requiredText(json, "access")};
}

// Region comes before congregation here, the reverse of LoginResponse. Both pairs have the same
// types, so swapped arguments would still compile.
AuthUser::AuthUser(QString username, QString userType, QString accessToken, QString refreshToken,
                   std::optional<std::int64_t> regionId, std::optional<QString> regionName,
                   std::optional<std::int64_t> congregationId, std::optional<QString> congregationName)
    : m_username(std::move(username))
    , m_userType(std::move(userType))
    , m_accessToken(std::move(accessToken))
    , m_refreshToken(std::move(refreshToken))
    , m_regionId(regionId)
    , m_regionName(std::move(regionName))
    , m_congregationId(congregationId)
    , m_congregationName(std::move(congregationName)) {}

// Copies the values out, so the account does not depend on the response afterwards.
AuthUser AuthUser::fromLoginResponse(const LoginResponse& response) {
    return AuthUser(response.username(), response.userType(), response.access(), response.refresh(),
                    response.regionId(), response.regionName(), response.congregationId(), response.congregationName());
}

// The original stays unchanged, and the refresh token, role, church and region carry over; callers
// must keep the returned object for the new token to take effect.
AuthUser AuthUser::copyWith(const QString& accessToken) const {
    AuthUser copy = *this;
    copy.m_accessToken = accessToken;
    return copy;
}

// Only capitals are forgiven: "SuperAdmin" matches, but "super_admin" does not, although the other
// two roles are spelled with an underscore.
bool AuthUser::isSuperAdmin() const {
    return m_userType.toLower() == QLatin1String("superadmin");
}

bool AuthUser::isRegionAdmin() const {
    return m_userType.toLower() == QLatin1String("region_admin");
}

// An unknown user type matches none of the three role checks.
bool AuthUser::isChurchAdmin() const {
    return m_userType.toLower() == QLatin1String("church_admin");
}

// Church administrators and unknown user types get false, so a new role has no right to change
// church until it is added here.
bool AuthUser::canChangeChurch() const {
    return isSuperAdmin() || isRegionAdmin();
}

QString toString(StartupSession session) {
    // There is no default case, so compilers that check enum switches can warn when a new outcome
    // is not handled.
    switch (session) {
    case StartupSession::none:
        return QStringLiteral("StartupSession.none");
    case StartupSession::expired:
        return QStringLiteral("StartupSession.expired");
    case StartupSession::rejected:
        return QStringLiteral("StartupSession.rejected");
    case StartupSession::verified:
        return QStringLiteral("StartupSession.verified");
    case StartupSession::acceptedOffline:
        return QStringLiteral("StartupSession.acceptedOffline");
    }
    // Reached only by a value outside the named ones, such as one cast from an integer.
    return QStringLiteral("StartupSession.unknown");
}

} // namespace pewmark
