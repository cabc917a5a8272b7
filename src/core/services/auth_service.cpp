/*
 * Signs users in against the portal and keeps the session both in the secure store and in
 * m_currentUser. Login writes the store first and publishes the user afterwards; logout deletes
 * the stored keys first and clears m_currentUser last, so memory follows the store in both
 * directions. Start-up reads the stored session back, checks the refresh token's expiry locally
 * and, when online, asks the server for a new access token. The service can be destroyed while a
 * coroutine is suspended, so coroutines that use members after a co_await hold a QPointer and call
 * ensureAlive first.
 */
#include "services/auth_service.h"

#include "models/auth_exception.h"
#include "models/json_fields.h"
#include "platform/error_text.h"
#include "platform/trace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>

#include <limits>
#include <stdexcept>

namespace pewmark {

namespace {

namespace Key {
// These strings are the names under which values persist between runs; changing one leaves values
// stored earlier unread and undeleted.
const QString accessToken = QStringLiteral("access_token");
const QString refreshToken = QStringLiteral("refresh_token");
const QString username = QStringLiteral("username");
const QString userType = QStringLiteral("user_type");
const QString regionId = QStringLiteral("assigned_region_id");
const QString regionName = QStringLiteral("assigned_region_name");
const QString congregationId = QStringLiteral("assigned_congregation_id");
const QString congregationName = QStringLiteral("assigned_congregation_name");
// Not among sessionKeys, so the saved credentials survive a logout and getSavedCredentials can
// still return them.
const QString savedUsername = QStringLiteral("saved_username");
const QString savedPassword = QStringLiteral("saved_password");
} // namespace Key

// The eight keys of a session, in the order they are read and removed.
const QString* const sessionKeys[] = {&Key::accessToken,    &Key::refreshToken,    &Key::username,
                                      &Key::userType,       &Key::regionId,        &Key::regionName,
                                      &Key::congregationId, &Key::congregationName};

constexpr int missingEntitlementStatus = -34018;

// The function-local static is built on first use and holds null until createInstance fills it.
std::unique_ptr<AuthService>& processInstance() {
    static std::unique_ptr<AuthService> instance;
    return instance;
}

// A coroutine of a destroyed service must not touch its members; the caller sees an error instead.
void ensureAlive(const QPointer<AuthService>& self) {
    if (!self) {
        throw std::runtime_error("the session service was shut down");
    }
}

// Text that is not a whole decimal number gives none instead of an error: "12" becomes 12, while
// "12a" or an empty string becomes none. A damaged id therefore costs only that field, not the
// stored session.
std::optional<std::int64_t> parseId(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok, 10);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// The inverse of parseId, so 12 is stored as "12" and reads back as 12. None stays none, which
// writeOrDelete turns into a deletion.
std::optional<QString> idText(const std::optional<std::int64_t>& id) {
    return id ? std::optional<QString>(QString::number(*id)) : std::nullopt;
}

nlohmann::ordered_json parseJson(const QString& text) {
    return json_fields::parse(text);
}

} // namespace

// The clock is kept by reference and must outlive the service.
AuthService::AuthService(std::shared_ptr<SecureStore> store, QUrl portalBaseUrl, QNetworkAccessManager* manager,
                         const Clock& clock, Options options, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_portalBaseUrl(std::move(portalBaseUrl))
    , m_client(manager)
    , m_clock(clock)
    , m_options(options) {}

AuthService::~AuthService() {
    // Requests still in flight end here, while every member is still alive.
    dispose();
}

AuthService& AuthService::createInstance(std::shared_ptr<SecureStore> store, QUrl portalBaseUrl,
                                         QNetworkAccessManager* manager) {
    auto& instance = processInstance();
    // Checked before anything is moved or replaced, so a second call leaves the existing instance
    // and references to it intact.
    if (instance) {
        throw std::logic_error("AuthService::createInstance called twice");
    }
    instance = std::make_unique<AuthService>(std::move(store), std::move(portalBaseUrl), manager);
    if (auto* app = QCoreApplication::instance()) {
        // Network objects must go before the application object does.
        QObject::connect(app, &QCoreApplication::aboutToQuit, instance.get(), &AuthService::dispose);
    }
    return *instance;
}

// Runs at aboutToQuit for the process-wide instance and again from the destructor, so closing must
// tolerate being repeated.
void AuthService::dispose() {
    m_client.close();
}

HttpRequest AuthService::jsonPost(const QString& path, QByteArray body) const {
    HttpRequest request;
    request.method = "POST";
    request.url = portalUrl(m_portalBaseUrl, path);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeout = m_options.requestTimeout;
    return request;
}

// The arguments are taken by value because the coroutine still needs them after suspending, when
// the caller's own strings may be gone.
QCoro::Task<AuthUser> AuthService::login(QString username, QString password) {
    // Taken before the first co_await, while the service certainly exists. The pointer lives in
    // the coroutine frame and turns null when the service is destroyed.
    QPointer<AuthService> self(this);
    std::exception_ptr failure;
    try {
        const QByteArray body = QByteArray::fromStdString(LoginRequest(username, password).toJson().dump());
        const HttpResponse response = co_await m_client.send(jsonPost(QStringLiteral("/auth/login/"), body));
        ensureAlive(self);
        if (response.status != 200) {
            throw AuthException(QStringLiteral("Login failed: %1 - %2").arg(response.status).arg(response.text()));
        }
        const AuthUser user = AuthUser::fromLoginResponse(LoginResponse::fromJson(parseJson(response.text())));
        co_await storeUserData(user);
        ensureAlive(self);
        // The name as typed is saved for the next sign-in, whereas storeUserData writes the one
        // held by the AuthUser.
        co_await m_store->write(Key::savedUsername, username);
        ensureAlive(self);
        co_await m_store->write(Key::savedPassword, password);
        ensureAlive(self);

        // Reached only after all writes succeeded, so a failure above leaves the previous
        // m_currentUser in place and emits nothing. The user is set before the signal so that
        // observers calling currentUser() see the new one.
        m_currentUser = user;
        Q_EMIT changed();
        trace(QStringLiteral("Login successful for user: %1 (%2)").arg(user.username(), user.userType()));
        co_return user;
    } catch (const AuthException&) {
        // Already carries its "Login failed" text; passing it to the handler below would add a
        // second prefix.
        throw;
    } catch (...) {
        // Covers network, parsing and store failures as well as the error from ensureAlive, so
        // callers of login have a single exception type to handle.
        failure = std::current_exception();
    }
    throw AuthException(QStringLiteral("Login error: ") + errorText(failure));
}

// The writes are separate, not one transaction: an exception part-way leaves the earlier keys with
// new values. m_currentUser is not touched here; callers update it once this has finished.
QCoro::Task<> AuthService::storeUserData(AuthUser user) {
    QPointer<AuthService> self(this);
    co_await m_store->write(Key::accessToken, user.accessToken());
    ensureAlive(self);
    co_await m_store->write(Key::refreshToken, user.refreshToken());
    ensureAlive(self);
    co_await m_store->write(Key::username, user.username());
    ensureAlive(self);
    co_await m_store->write(Key::userType, user.userType());
    ensureAlive(self);
    co_await writeOrDelete(Key::regionId, idText(user.regionId()));
    ensureAlive(self);
    co_await writeOrDelete(Key::regionName, user.regionName());
    ensureAlive(self);
    co_await writeOrDelete(Key::congregationId, idText(user.congregationId()));
    ensureAlive(self);
    // No check follows because no member is used afterwards; callers do their own ensureAlive.
    co_await writeOrDelete(Key::congregationName, user.congregationName());
}

QCoro::Task<> AuthService::writeOrDelete(QString key, std::optional<QString> value) {
    // Deleting on none keeps a former account's value from lingering: after a user with region 12,
    // a user without a region must not load as belonging to 12.
    if (!value) {
        co_await deleteIgnoringMissing(key);
    } else {
        co_await m_store->write(key, *value);
    }
}

QCoro::Task<> AuthService::deleteIgnoringMissing(QString key) {
    bool treatAsAbsent = false;
    try {
        co_await m_store->remove(key);
    } catch (const SecureStoreException& e) {
        // macOS answers errSecMissingEntitlement for items an unsigned build cannot see; such an
        // item is as good as gone for this process.
        if (e.platformCode() != missingEntitlementStatus) {
            // Other store errors reach the caller, so a logout or a store of user data stops at
            // that key.
            throw;
        }
        treatAsAbsent = true;
    }
    if (treatAsAbsent) {
        trace(QStringLiteral("Keychain delete for \"%1\" reported -34018; treating as already absent").arg(key));
    }
}

// Fills m_currentUser without emitting changed(). A missing field or a store error gives false and
// leaves m_currentUser as it was.
QCoro::Task<bool> AuthService::loadStoredUser() {
    QPointer<AuthService> self(this);
    std::exception_ptr failure;
    try {
        std::optional<QString> values[std::size(sessionKeys)];
        for (std::size_t i = 0; i < std::size(sessionKeys); ++i) {
            values[i] = co_await m_store->read(*sessionKeys[i]);
            ensureAlive(self);
        }
        // Indexes follow sessionKeys: access token, refresh token, user name and user type are
        // required. The region and congregation values at 4 to 7 may be absent.
        if (!values[0] || !values[1] || !values[2] || !values[3]) {
            co_return false;
        }
        m_currentUser = AuthUser(*values[2], *values[3], *values[0], *values[1], parseId(values[4]), values[5],
                                 parseId(values[6]), values[7]);
        trace(QStringLiteral("Loaded stored user: %1 (%2)").arg(*values[2], *values[3]));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure may be ensureAlive's own, in which case the service is gone and nothing is
    // logged. The caller then gets false and has to check for itself, as resolveStartupSession
    // does.
    if (self) {
        trace(QStringLiteral("Error loading stored user: ") + errorText(failure));
    }
    co_return false;
}

// None means that no expiry could be read, not that the token has expired. Undecodable content is
// logged through the catch below; a wrong number of parts or a missing or non-integer exp returns
// none silently.
std::optional<DateTime> AuthService::jwtExpiry(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    try {
        QByteArray payload = parts[1].toLatin1();
        static const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=");
        for (qsizetype i = 0; i < parts[1].size(); ++i) {
            if (parts[1][i].unicode() > 0x7f || !alphabet.contains(payload[i])) {
                throw std::runtime_error("invalid base64 character");
            }
        }
        // Four base64 characters hold three bytes, and a remainder of two or three characters
        // holds one or two bytes. A single leftover character carries only 6 bits, too few for a
        // byte, so no padding could repair it.
        if (payload.size() % 4 == 1) {
            throw std::runtime_error("invalid base64 length");
        }
        // JWTs omit the padding; a payload of 22 characters gets two "=" to reach 24.
        while (payload.size() % 4 != 0) {
            payload.append('=');
        }
        const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding |
                                                                         QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            throw std::runtime_error("invalid base64 data");
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(*decoded);
        if (utf8.hasError()) {
            throw std::runtime_error("payload is not valid UTF-8");
        }
        const nlohmann::ordered_json json = parseJson(text);
        if (!json.is_object()) {
            return std::nullopt;
        }
        const auto exp = json.find("exp");
        // A fractional form such as 1700000000.0 is not an integer to the JSON library and gives
        // none.
        if (exp == json.end() || !exp->is_number_integer()) {
            return std::nullopt;
        }
        // Limits the seconds so that multiplying them by a million still fits in 64 bits.
        constexpr std::int64_t maxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000;
        // Unsigned values are compared as unsigned: one above the signed maximum would turn
        // negative if read as int64 and could slip under the upper limit.
        const bool outOfRange = exp->is_number_unsigned()
                                    ? exp->get<std::uint64_t>() > std::uint64_t(maxSeconds)
                                    : exp->get<std::int64_t>() > maxSeconds || exp->get<std::int64_t>() < -maxSeconds;
        if (outOfRange) {
            throw std::out_of_range("exp is outside the range of instants");
        }
        return DateTime::fromSecondsSinceEpoch(exp->get<std::int64_t>(), true);
    } catch (const std::exception& e) {
        trace(QStringLiteral("Could not read exp from token: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// The local expiry check comes before the online one, so an expired session is dropped without a
// request, even offline.
QCoro::Task<StartupSession> AuthService::resolveStartupSession(bool isOnline) {
    QPointer<AuthService> self(this);
    const bool loaded = co_await loadStoredUser();
    ensureAlive(self);
    if (!loaded || !m_currentUser) {
        co_return StartupSession::none;
    }
    const std::optional<DateTime> expiry = jwtExpiry(m_currentUser->refreshToken());
    // An expiry equal to the current time already counts as expired. An exception from logout
    // passes to the caller in place of the result.
    if (expiry && *expiry <= m_clock.now()) {
        trace(QStringLiteral("Stored session expired at %1 — signing out")
                  .arg(expiry->toQDateTime().toString(Qt::ISODate)));
        co_await logout();
        co_return StartupSession::expired;
    }
    if (!isOnline) {
        // A refresh token without a readable expiry is accepted here as well.
        co_return StartupSession::acceptedOffline;
    }
    co_return co_await verifySessionWithServer();
}

QCoro::Task<StartupSession> AuthService::verifySessionWithServer() {
    QPointer<AuthService> self(this);
    if (!m_currentUser) {
        co_return StartupSession::none;
    }
    const QByteArray body =
        QByteArray::fromStdString(RefreshTokenRequest(m_currentUser->refreshToken()).toJson().dump());
    std::optional<HttpResponse> response;
    QString unreachable;
    try {
        response = co_await m_client.send(jsonPost(QStringLiteral("/auth/token/refresh/"), body));
    } catch (const HttpException& e) {
        unreachable = e.toString();
    }
    ensureAlive(self);
    if (!response) {
        trace(QStringLiteral("Could not reach server to verify session (%1) — continuing on the local expiry check")
                  .arg(unreachable));
        co_return StartupSession::acceptedOffline;
    }
    // Any response with a status other than 200 counts as a refusal. Only the lack of a response
    // lets the session continue.
    if (response->status != 200) {
        trace(QStringLiteral("Server refused stored session (%1) — signing out").arg(response->status));
        co_await logout();
        co_return StartupSession::rejected;
    }
    const RefreshTokenResponse refreshed = RefreshTokenResponse::fromJson(parseJson(response->text()));
    if (!m_currentUser) {
        co_return StartupSession::none; // signed out meanwhile; nothing left to renew
    }
    const AuthUser renewed = m_currentUser->copyWith(refreshed.access());
    // Stored before m_currentUser changes, so a failed write leaves the old token in memory. No
    // changed() follows, since the same user stays signed in.
    co_await storeUserData(renewed);
    ensureAlive(self);
    m_currentUser = renewed;
    trace(QStringLiteral("Startup session verified; access token renewed"));
    co_return StartupSession::verified;
}

QCoro::Task<> AuthService::logout() {
    if (!m_currentUser) {
        co_return;
    }
    QPointer<AuthService> self(this);
    // The access token is deleted first. If a later deletion throws, loadStoredUser no longer
    // accepts what remains, although m_currentUser stays set.
    for (const QString* key : sessionKeys) {
        co_await deleteIgnoringMissing(*key);
        ensureAlive(self);
    }
    // deleteIgnoringMissing lets one error pass as success, so reading the token back confirms
    // that it is really gone.
    const std::optional<QString> survivor = co_await m_store->read(Key::accessToken);
    ensureAlive(self);
    if (survivor) {
        throw AuthException(
            QStringLiteral("Could not clear the stored session from the keychain. Please quit and reopen the app."));
    }
    m_currentUser.reset();
    Q_EMIT changed();
    trace(QStringLiteral("User logged out successfully"));
}

std::optional<QString> AuthService::getValidAccessToken() const {
    // m_currentUser is cleared only at the end of logout, so the token is still handed out while
    // the deletions run.
    if (!m_currentUser) {
        return std::nullopt;
    }
    return m_currentUser->accessToken();
}

QCoro::Task<SavedCredentials> AuthService::getSavedCredentials() {
    QPointer<AuthService> self(this);
    SavedCredentials credentials;
    credentials.password = co_await m_store->read(Key::savedPassword);
    ensureAlive(self);
    credentials.username = co_await m_store->read(Key::savedUsername);
    co_return credentials;
}

} // namespace pewmark
