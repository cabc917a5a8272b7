#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace pewmark {

// Body of the sign-in request.
class LoginRequest {
public:
    LoginRequest(QString username, QString password);

    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }

    nlohmann::ordered_json toJson() const;

private:
    QString m_username;
    QString m_password;
};

// Body of a successful sign-in. An account without an assigned church or region (a super
// administrator) has none in those fields.
class LoginResponse {
public:
    LoginResponse(QString access, QString refresh, QString userType, QString username,
                  std::optional<std::int64_t> congregationId, std::optional<QString> congregationName,
                  std::optional<std::int64_t> regionId, std::optional<QString> regionName);

    // Throws JsonFormatError.
    static LoginResponse fromJson(const nlohmann::ordered_json& json);

    const QString& access() const { return m_access; }
    const QString& refresh() const { return m_refresh; }
    const QString& userType() const { return m_userType; }
    const QString& username() const { return m_username; }
    const std::optional<std::int64_t>& congregationId() const { return m_congregationId; }
    const std::optional<QString>& congregationName() const { return m_congregationName; }
    const std::optional<std::int64_t>& regionId() const { return m_regionId; }
    const std::optional<QString>& regionName() const { return m_regionName; }

private:
    QString m_access;
    QString m_refresh;
    QString m_userType;
    QString m_username;
    std::optional<std::int64_t> m_congregationId;
    std::optional<QString> m_congregationName;
    std::optional<std::int64_t> m_regionId;
    std::optional<QString> m_regionName;
};

// Body of the token refresh request.
class RefreshTokenRequest {
public:
    explicit RefreshTokenRequest(QString refresh);

    const QString& refresh() const { return m_refresh; }

    nlohmann::ordered_json toJson() const;

private:
    QString m_refresh;
};

// Body of a successful token refresh. Only the access token is taken: a rotated refresh token in
// the same reply is ignored and the stored one stays in use.
class RefreshTokenResponse {
public:
    explicit RefreshTokenResponse(QString access);

    // Throws JsonFormatError.
    static RefreshTokenResponse fromJson(const nlohmann::ordered_json& json);

    const QString& access() const { return m_access; }

private:
    QString m_access;
};

// The signed-in account.
class AuthUser {
public:
    AuthUser(QString username, QString userType, QString accessToken, QString refreshToken,
             std::optional<std::int64_t> regionId, std::optional<QString> regionName,
             std::optional<std::int64_t> congregationId, std::optional<QString> congregationName);

    static AuthUser fromLoginResponse(const LoginResponse& response);

    // The same account with a renewed access token.
    AuthUser copyWith(const QString& accessToken) const;

    const QString& username() const { return m_username; }
    const QString& userType() const { return m_userType; }
    const QString& accessToken() const { return m_accessToken; }
    const QString& refreshToken() const { return m_refreshToken; }
    const std::optional<std::int64_t>& regionId() const { return m_regionId; }
    const std::optional<QString>& regionName() const { return m_regionName; }
    const std::optional<std::int64_t>& congregationId() const { return m_congregationId; }
    const std::optional<QString>& congregationName() const { return m_congregationName; }

    // Roles are compared in lower case, whatever capitals the portal sends.
    bool isSuperAdmin() const;
    bool isRegionAdmin() const;
    bool isChurchAdmin() const;
    bool canChangeChurch() const;

private:
    QString m_username;
    QString m_userType;
    QString m_accessToken;
    QString m_refreshToken;
    std::optional<std::int64_t> m_regionId;
    std::optional<QString> m_regionName;
    std::optional<std::int64_t> m_congregationId;
    std::optional<QString> m_congregationName;
};

// Outcome of resolving the stored session at start-up.
enum class StartupSession {
    none,            // no complete stored session
    expired,         // the refresh token had expired; signed out
    rejected,        // the server refused the refresh token; signed out
    verified,        // the server accepted it and a new access token is stored
    acceptedOffline, // used without asking the server
};

// "StartupSession." + the value's name, for trace lines.
QString toString(StartupSession session);

} // namespace pewmark
