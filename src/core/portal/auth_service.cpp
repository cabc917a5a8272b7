/*
 * Signs a user in at the portal, keeps the session both in a secure store and in m_currentUser,
 * and renews its access token. At start, resolveStartupSession() loads the stored session, checks
 * the refresh token's expiry locally and, when online, asks the portal to confirm it. Later,
 * renewIfDue() and renewAccessToken() replace the access token, with concurrent callers sharing
 * one Renewal, and a refusal leads through endSessionAtPortal() to logout(). The service can be
 * destroyed while a coroutine is suspended, so coroutines that use members after a co_await hold a
 * QPointer and check it first. changed() is emitted by login() and logout(), not by a renewal.
 */
#include "portal/auth_service.h"

#include "models/auth_exception.h"
#include "models/json_fields.h"
#include "platform/error_text.h"
#include "platform/trace.h"

#include "portal/portal_error_text.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>

#include <limits>
#include <stdexcept>

namespace pewmark {

namespace {

namespace Key {
// These strings name the entries in the secure store. Renaming one makes values stored under the
// old name unreachable, so a session saved earlier would no longer load.
const QString accessToken = QStringLiteral("access_token");
const QString refreshToken = QStringLiteral("refresh_token");
const QString username = QStringLiteral("username");
const QString userType = QStringLiteral("user_type");
const QString regionId = QStringLiteral("assigned_region_id");
const QString regionName = QStringLiteral("assigned_region_name");
const QString congregationId = QStringLiteral("assigned_congregation_id");
const QString congregationName = QStringLiteral("assigned_congregation_name");
// The two saved entries are not in sessionKeys, so logout() leaves them in place and
// getSavedCredentials() can still read them afterwards.
const QString savedUsername = QStringLiteral("saved_username");
const QString savedPassword = QStringLiteral("saved_password");
} // namespace Key

// The eight keys of a session, in the order they are read and removed.
const QString* const sessionKeys[] = {&Key::accessToken,    &Key::refreshToken,    &Key::username,
                                      &Key::userType,       &Key::regionId,        &Key::regionName,
                                      &Key::congregationId, &Key::congregationName};

// Compared with SecureStoreException::platformCode() in deleteIgnoringMissing(), whose trace text
// spells out the same number; change both together.
constexpr int missingEntitlementStatus = -34018;

// Owns the one instance made by createInstance(). As a function-local static it is destroyed only
// at process exit, after main() has returned.
std::unique_ptr<AuthService>& processInstance() {
    static std::unique_ptr<AuthService> instance;
    return instance;
}

// A coroutine of a destroyed service must not touch its members; the caller sees an error instead.
void ensureAlive(const QPointer<AuthService>& self) {
    // The QPointer turns null when the QObject is destroyed, whereas a raw this would dangle. The
    // check holds only until the next co_await, so it is repeated after each one that is followed
    // by member access.
    if (!self) {
        throw std::runtime_error("the session service was shut down");
    }
}

// Reverse of idText(). Text that is not wholly a number counts as no id instead of failing the
// load: "12" gives 12, while "12a" and an empty string give none.
std::optional<std::int64_t> parseId(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok, 10);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

std::optional<QString> idText(const std::optional<std::int64_t>& id) {
    return id ? std::optional<QString>(QString::number(*id)) : std::nullopt;
}

nlohmann::ordered_json parseJson(const QString& text) {
    return json_fields::parse(text);
}

// What the login screen says when the portal refuses a sign-in: its own words when it gives any.
QString signInRefusalText(const HttpResponse& response) {
    if (const std::optional<QString> words = portalWords(response)) {
        return *words;
    }
    // Reached only when the reply has no words of its own. A 401 then blames the user name or
    // password, while a 500 gets the general sentence for its status, since it says nothing about
    // what was typed.
    const bool refused = response.status == 400 || response.status == 401 || response.status == 403;
    return refused ? QStringLiteral("Wrong user name or password.") : portalStatusSentence(response.status);
}

// The payload of a JWT, read without checking the signature; throws when it cannot be decoded.
nlohmann::ordered_json jwtPayload(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    // A token without exactly three parts is not treated as an error: the null JSON returned here
    // makes secondsClaim() find no claim, so callers see an unknown time.
    if (parts.size() != 3) {
        return {};
    }
    QByteArray payload = parts[1].toLatin1();
    static const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=");
    for (qsizetype i = 0; i < parts[1].size(); ++i) {
        // toLatin1() replaces characters it cannot represent, so the original UTF-16 unit is
        // tested as well as the converted byte. The index fits both because the conversion yields
        // one byte per unit.
        if (parts[1][i].unicode() > 0x7f || !alphabet.contains(payload[i])) {
            throw std::runtime_error("invalid base64 character");
        }
    }
    // Base64 turns three bytes into four characters, so a remainder of 2 or 3 only lacks padding,
    // but a remainder of 1 cannot come from any input. A payload of 10 characters gets two '='
    // below; one of 9 is rejected here.
    if (payload.size() % 4 == 1) {
        throw std::runtime_error("invalid base64 length");
    }
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw std::runtime_error("invalid base64 data");
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // decode() does its work only when its result is converted to a QString, so hasError() has a
    // meaning only after this assignment.
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError()) {
        throw std::runtime_error("payload is not valid UTF-8");
    }
    return parseJson(text);
}

// A whole-second claim of a JWT (seconds since 1970), none when absent or not an integer.
std::optional<std::int64_t> secondsClaim(const nlohmann::ordered_json& payload, const char* name) {
    if (!payload.is_object()) {
        return std::nullopt;
    }
    const auto claim = payload.find(name);
    if (claim == payload.end() || !claim->is_number_integer()) {
        return std::nullopt;
    }
    // The largest number of seconds that still fits into 64 bits once multiplied by 1'000'000, as
    // times are handled in microseconds: 9'223'372'036'854.
    constexpr std::int64_t maxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000;
    // is_number_integer() is true for signed and unsigned values alike. A large unsigned value is
    // compared as unsigned, because reading it as int64 first could turn it negative and let it
    // slip under the limit.
    const bool outOfRange = claim->is_number_unsigned()
                                ? claim->get<std::uint64_t>() > std::uint64_t(maxSeconds)
                                : claim->get<std::int64_t>() > maxSeconds || claim->get<std::int64_t>() < -maxSeconds;
    if (outOfRange) {
        throw std::out_of_range(std::string(name) + " is outside the range of instants");
    }
    return claim->get<std::int64_t>();
}

} // namespace

// One renewal under way; whoever asks meanwhile waits for `done` and reads `outcome`.
struct AuthService::Renewal {
    QPromise<void> done;
    // Final only once `done` has finished; renewAccessToken() sets it just before that.
    RenewalOutcome outcome = RenewalOutcome::unreachable;
};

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

// May be called once per process; a second call throws instead of replacing an instance that
// others may already refer to.
AuthService& AuthService::createInstance(std::shared_ptr<SecureStore> store, QUrl portalBaseUrl,
                                         QNetworkAccessManager* manager) {
    auto& instance = processInstance();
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

// Can run twice, at aboutToQuit and again from the destructor, so whatever is added here must bear
// being repeated.
void AuthService::dispose() {
    m_client.close();
}

// Builds the sign-in and refresh requests. They carry no Authorization header and go out through
// m_client rather than AuthHttpClient, so a 401 on them cannot set off another renewal.
HttpRequest AuthService::jsonPost(const QString& path, QByteArray body) const {
    HttpRequest request;
    request.method = "POST";
    request.url = portalUrl(m_portalBaseUrl, path);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeout = m_options.requestTimeout;
    return request;
}

QCoro::Task<AuthUser> AuthService::login(QString username, QString password) {
    QPointer<AuthService> self(this);
    std::exception_ptr failure;
    try {
        const QByteArray body = QByteArray::fromStdString(LoginRequest(username, password).toJson().dump());
        const HttpResponse response = co_await m_client.send(jsonPost(QStringLiteral("/auth/login/"), body));
        ensureAlive(self);
        // A reply that broke off is raised as a failure here, before its status or its partial
        // JSON is looked at.
        requireWholeBody(response);
        if (response.status != 200) {
            trace(lcAuth(), QStringLiteral("Portal answered %1 to the sign-in: %2")
                                .arg(response.status)
                                .arg(portalBodyForLog(response)));
            throw AuthException(signInRefusalText(response));
        }
        const AuthUser user = AuthUser::fromLoginResponse(LoginResponse::fromJson(parseJson(response.text())));
        co_await storeUserData(user);
        ensureAlive(self);
        co_await m_store->write(Key::savedUsername, username);
        ensureAlive(self);
        co_await m_store->write(Key::savedPassword, password);
        ensureAlive(self);

        // The session in memory changes only after every store write has succeeded, so a failed
        // write ends in an exception without changed() being emitted. From here to the signal
        // nothing suspends, and listeners find the user, the receipt time and the cleared end
        // reason already in place.
        m_currentUser = user;
        m_accessTokenReceivedAt = m_clock.now();
        m_sessionEndedReason.reset();
        Q_EMIT changed();
        trace(QStringLiteral("Login successful for user: %1 (%2)").arg(user.username(), user.userType()));
        co_return user;
    } catch (const AuthException&) {
        // An AuthException already holds the text meant for the user and passes unchanged. Other
        // failures, including the one from ensureAlive(), are wrapped below with the "Login error:
        // " prefix, so callers have one type to catch.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    throw AuthException(QStringLiteral("Login error: ") + errorText(failure));
}

// Takes the user by value: the copy lives in the coroutine frame and outlasts every suspension,
// whatever happens to m_currentUser meanwhile. After the last write no member is touched, so the
// check at that point is left to the caller.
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
    co_await writeOrDelete(Key::congregationName, user.congregationName());
}

// An absent value deletes the entry rather than skipping it; otherwise a user without a region or
// congregation would inherit the one stored for the previous user.
QCoro::Task<> AuthService::writeOrDelete(QString key, std::optional<QString> value) {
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
            throw;
        }
        treatAsAbsent = true;
    }
    if (treatAsAbsent) {
        trace(QStringLiteral("Keychain delete for \"%1\" reported -34018; treating as already absent").arg(key));
    }
}

// Restores m_currentUser from the store. A failing read gives the same false as a missing session
// and does not reach the caller as an exception. m_accessTokenReceivedAt is not set, since the
// moment of receipt is not stored.
QCoro::Task<bool> AuthService::loadStoredUser() {
    QPointer<AuthService> self(this);
    std::exception_ptr failure;
    try {
        std::optional<QString> values[std::size(sessionKeys)];
        for (std::size_t i = 0; i < std::size(sessionKeys); ++i) {
            values[i] = co_await m_store->read(*sessionKeys[i]);
            ensureAlive(self);
        }
        // The indices follow sessionKeys: 0 access token, 1 refresh token, 2 user name, 3 user
        // type. These four are required; region and congregation (4 to 7) may be missing.
        // Reordering sessionKeys means changing the indices here and in the constructor call
        // below.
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
    if (self) {
        trace(QStringLiteral("Error loading stored user: ") + errorText(failure));
    }
    co_return false;
}

// None means that the expiry is unknown, not that the token has expired; a token that cannot be
// read is traced and gives none as well.
std::optional<DateTime> AuthService::jwtExpiry(const QString& token) {
    try {
        if (const std::optional<std::int64_t> exp = secondsClaim(jwtPayload(token), "exp")) {
            return DateTime::fromSecondsSinceEpoch(*exp, true);
        }
    } catch (const std::exception& e) {
        trace(QStringLiteral("Could not read exp from token: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// Takes the token's life from exp and iat, counts it from receivedAt and subtracts the margin.
// With a margin of 60 s, iat 1000 and exp 1300 give a life of 300 s, so renewal is due 240 s after
// receipt. With exp 1060 the life is 60 s, the margin shrinks to 30 s and renewal is due 30 s
// after receipt.
std::optional<DateTime> AuthService::renewalDue(const QString& token, std::optional<DateTime> receivedAt,
                                                std::chrono::milliseconds margin) {
    std::optional<std::int64_t> exp;
    std::optional<std::int64_t> issuedAt;
    try {
        const nlohmann::ordered_json payload = jwtPayload(token);
        // exp is assigned before iat is read, so an iat that throws still leaves exp usable for
        // the fallback at the end.
        exp = secondsClaim(payload, "exp");
        issuedAt = secondsClaim(payload, "iat");
    } catch (const std::exception& e) {
        trace(QStringLiteral("Could not read the times of the access token: ") + QString::fromUtf8(e.what()));
    }
    // Without exp no time can be planned: renewIfDue() does nothing, and the token is renewed only
    // once a request meets a 401.
    if (!exp) {
        return std::nullopt;
    }
    std::int64_t marginUs = std::chrono::microseconds(margin).count();
    const std::optional<std::int64_t> lifetimeUs =
        issuedAt && *exp > *issuedAt ? std::optional<std::int64_t>((*exp - *issuedAt) * 1'000'000) : std::nullopt;
    if (lifetimeUs) {
        // The claims are whole seconds, so a token may lose up to a second of its life to rounding;
        // halfway leaves room for that even for tokens of a few seconds.
        marginUs = std::min(marginUs, *lifetimeUs / 2);
    }
    // Receipt and the later comparison both use m_clock, so a local clock that differs from the
    // portal's does not shift the result.
    if (receivedAt && lifetimeUs) {
        return receivedAt->addMicroseconds(*lifetimeUs - marginUs);
    }
    // Used for a session loaded from the store, which has no receipt time, or when iat is missing
    // or not before exp. The portal's exp is then taken as an absolute time: exp 1300 with a
    // margin of 60 s gives 1240.
    return DateTime::fromSecondsSinceEpoch(*exp, true).addMicroseconds(-marginUs);
}

std::optional<DateTime> AuthService::accessTokenRenewalDue() const {
    if (!m_currentUser) {
        return std::nullopt;
    }
    return renewalDue(m_currentUser->accessToken(), m_accessTokenReceivedAt, m_options.renewalMargin);
}

// Renews from the due moment on, that moment included. The outcome is dropped: if the renewal
// fails, the caller goes on with whatever token getValidAccessToken() then gives.
QCoro::Task<> AuthService::renewIfDue() {
    const std::optional<DateTime> due = accessTokenRenewalDue();
    if (!due || m_clock.now() < *due) {
        co_return;
    }
    co_await renewAccessToken();
}

QCoro::Task<RenewalOutcome> AuthService::renewAccessToken() {
    if (m_renewal) {
        // The local shared_ptr keeps the Renewal alive while waiting, because the caller that
        // started it resets m_renewal before the waiters read the outcome.
        const std::shared_ptr<Renewal> running = m_renewal;
        QFuture<void> done = running->done.future();
        co_await done;
        co_return running->outcome;
    }
    if (!m_currentUser) {
        co_return RenewalOutcome::signedOut;
    }
    QPointer<AuthService> self(this);
    auto renewal = std::make_shared<Renewal>();
    renewal->done.start();
    // No co_await lies between the check of m_renewal at the top and this assignment, so a second
    // caller cannot start a renewal in between. Keep it that way, or two refresh requests could
    // run at once.
    m_renewal = renewal;
    // Stays unreachable when runRenewal() throws, for example on a 200 whose JSON cannot be
    // parsed; the session is then kept rather than ended.
    RenewalOutcome outcome = RenewalOutcome::unreachable;
    try {
        outcome = co_await runRenewal();
    } catch (const std::exception& e) {
        trace(lcAuth(), QStringLiteral("Session renewal failed: %1").arg(QString::fromUtf8(e.what())));
    }
    // Cleared before the waiters are woken, so one that asks again starts a new renewal instead of
    // joining this finished one.
    if (self && m_renewal == renewal) {
        m_renewal.reset();
    }
    // Goes through the local pointer, not m_renewal, so the waiters are released even when the
    // service is gone. The outcome must be set before finish(), as they read it right after
    // waking.
    renewal->outcome = outcome;
    renewal->done.finish();
    co_return outcome;
}

QCoro::Task<RenewalOutcome> AuthService::runRenewal() {
    QPointer<AuthService> self(this);
    // Copied because m_currentUser may be replaced or reset while the request runs; the copy is
    // compared afterwards to tell whether it is still the same session. renewAccessToken() has
    // already made sure that a user is present.
    const QString refreshToken = m_currentUser->refreshToken();
    const QByteArray body = QByteArray::fromStdString(RefreshTokenRequest(refreshToken).toJson().dump());
    std::optional<HttpResponse> response;
    try {
        response = co_await m_client.send(jsonPost(QStringLiteral("/auth/token/refresh/"), body));
        requireWholeBody(*response);
    } catch (const std::exception& e) {
        if (self) {
            trace(lcAuth(), QStringLiteral("Could not reach the portal to renew the session (%1)")
                                .arg(QString::fromUtf8(e.what())));
        }
        co_return RenewalOutcome::unreachable;
    }
    if (!self) {
        co_return RenewalOutcome::unreachable;
    }
    // Signed out, or someone else signed in, while the portal was asked: nothing of theirs to renew.
    if (!m_currentUser || m_currentUser->refreshToken() != refreshToken) {
        co_return RenewalOutcome::signedOut;
    }
    // Only these three statuses count as a refusal and end the session. Any other than 200, such
    // as a 500, is reported as unreachable and leaves the user signed in.
    if (response->status == 400 || response->status == 401 || response->status == 403) {
        trace(lcAuth(), QStringLiteral("The portal refused to renew the session (%1: %2) \u2014 signing out")
                            .arg(response->status)
                            .arg(portalBodyForLog(*response)));
        co_await endSessionAtPortal();
        co_return RenewalOutcome::refused;
    }
    if (response->status != 200) {
        trace(lcAuth(), QStringLiteral("The portal could not renew the session now (%1: %2)")
                            .arg(response->status)
                            .arg(portalBodyForLog(*response)));
        co_return RenewalOutcome::unreachable;
    }
    const RefreshTokenResponse refreshed = RefreshTokenResponse::fromJson(parseJson(response->text()));
    // The token in memory is replaced before the store is written, so requests can use it at once
    // and a failing write does not lose it.
    m_currentUser = m_currentUser->copyWith(refreshed.access());
    m_accessTokenReceivedAt = m_clock.now();
    trace(lcAuth(), QStringLiteral("Access token renewed"));
    try {
        // Only the access token changed; the rest of the stored session is as it was.
        co_await m_store->write(Key::accessToken, refreshed.access());
    } catch (const std::exception& e) {
        // The new token works all the same; the stored one is renewed at the next start.
        trace(lcAuth(),
              QStringLiteral("Could not store the renewed access token: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return RenewalOutcome::renewed;
}

QCoro::Task<> AuthService::endSessionAtPortal() {
    QPointer<AuthService> self(this);
    // Set first: signing out notifies, and the login screen that follows reads it.
    m_sessionEndedReason = sessionEndedAtPortalText();
    try {
        co_await logout();
    } catch (const std::exception& e) {
        trace(
            lcAuth(),
            QStringLiteral("Sign-out after the portal ended the session failed: %1").arg(QString::fromUtf8(e.what())));
        // logout() throws before it clears m_currentUser, so the user is still signed in and the
        // reason would be untrue.
        if (self) {
            m_sessionEndedReason.reset();
        }
    }
}

// Decides with what session the app starts. Only the refresh token's expiry counts here, as an
// expired access token can still be replaced.
QCoro::Task<StartupSession> AuthService::resolveStartupSession(bool isOnline) {
    QPointer<AuthService> self(this);
    const bool loaded = co_await loadStoredUser();
    ensureAlive(self);
    if (!loaded || !m_currentUser) {
        co_return StartupSession::none;
    }
    const std::optional<DateTime> expiry = jwtExpiry(m_currentUser->refreshToken());
    // An expiry equal to the current time already counts as expired. This check needs no network,
    // so it applies offline too.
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
        requireWholeBody(*response);
    } catch (const HttpException& e) {
        // requireWholeBody() can throw after the response was assigned; resetting it makes a
        // broken-off reply look like no reply to the check below.
        response.reset();
        unreachable = e.toString();
    }
    ensureAlive(self);
    if (!response) {
        trace(QStringLiteral("Could not reach server to verify session (%1) — continuing on the local expiry check")
                  .arg(unreachable));
        co_return StartupSession::acceptedOffline;
    }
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
    // Unlike runRenewal(), this writes the store first, and a failing write goes on to the caller
    // with m_currentUser still holding the old token.
    co_await storeUserData(renewed);
    ensureAlive(self);
    m_currentUser = renewed;
    m_accessTokenReceivedAt = m_clock.now();
    trace(QStringLiteral("Startup session verified; access token renewed"));
    co_return StartupSession::verified;
}

// Without a user it returns at once, without touching the store or emitting changed(), so a
// repeated call is harmless.
QCoro::Task<> AuthService::logout() {
    if (!m_currentUser) {
        co_return;
    }
    QPointer<AuthService> self(this);
    for (const QString* key : sessionKeys) {
        co_await deleteIgnoringMissing(*key);
        ensureAlive(self);
    }
    // deleteIgnoringMissing() may have treated an undeleted entry as absent, so the access token
    // is read back as proof. If it is still there, the exception leaves m_currentUser set and
    // changed() is not emitted.
    const std::optional<QString> survivor = co_await m_store->read(Key::accessToken);
    ensureAlive(self);
    if (survivor) {
        throw AuthException(
            QStringLiteral("Could not clear the stored session from the keychain. Please quit and reopen the app."));
    }
    m_currentUser.reset();
    m_accessTokenReceivedAt.reset();
    Q_EMIT changed();
    trace(QStringLiteral("User logged out successfully"));
}

// Returns the token held in memory without checking its expiry. AuthHttpClient::send() therefore
// awaits renewIfDue() first, and after a 401 compares this value with the token it sent to see
// whether another request has renewed it.
std::optional<QString> AuthService::getValidAccessToken() const {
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
    // Each of the two values may be missing on its own. Nothing after this read touches the
    // service, so no further check follows.
    credentials.username = co_await m_store->read(Key::savedUsername);
    co_return credentials;
}

} // namespace pewmark
