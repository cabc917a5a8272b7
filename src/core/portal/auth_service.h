#pragma once

#include "models/auth.h"
#include "models/date_time.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/secure_store.h"

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace pewmark {

// The password and user name of the last successful sign-in, each none when absent.
struct SavedCredentials {
    std::optional<QString> password;
    std::optional<QString> username;
};

struct AuthServiceOptions {
    // The two authentication calls; a refresh that takes longer counts as an unreachable server.
    std::chrono::milliseconds requestTimeout{30'000};
    // How long before its expiry an access token is renewed; a token that lives less than twice
    // this is renewed halfway through its life.
    std::chrono::milliseconds renewalMargin{30'000};
};

// How a renewal of the access token ended.
enum class RenewalOutcome {
    renewed,     // a new access token is in use
    refused,     // the portal refused the refresh token: the session has ended and the user is signed out
    unreachable, // no usable answer (no connection, a server error, a reply that cannot be read)
    signedOut,   // nobody is signed in, or another user signed in meanwhile
};

// Owns the signed-in account: signs in against the portal, keeps the session in the secure store
// so it survives a restart, decides at start-up whether a stored session may be used, hands out
// the access token and signs out. Observers hear `changed()` when a user signs in or out.
//
// The application uses one process-wide instance (createInstance, once); tests build their own
// through the constructor.
class AuthService final : public QObject {
    Q_OBJECT
public:
    using Options = AuthServiceOptions;

    AuthService(std::shared_ptr<SecureStore> store, QUrl portalBaseUrl, QNetworkAccessManager* manager = nullptr,
                const Clock& clock = SystemClock::instance(), Options options = {}, QObject* parent = nullptr);
    ~AuthService() override;

    // Creates the process-wide instance; a second call is a programming error (std::logic_error).
    static AuthService& createInstance(std::shared_ptr<SecureStore> store, QUrl portalBaseUrl,
                                       QNetworkAccessManager* manager = nullptr);

    // Raises AuthException with "Login failed: …" or "Login error: …".
    QCoro::Task<AuthUser> login(QString username, QString password);
    // Raises AuthException when the stored session cannot be cleared; the user then stays signed in.
    QCoro::Task<> logout();
    QCoro::Task<bool> loadStoredUser();
    QCoro::Task<StartupSession> resolveStartupSession(bool isOnline);
    QCoro::Task<StartupSession> verifySessionWithServer();
    // The "exp" of a JWT's payload, read without checking the signature.
    static std::optional<DateTime> jwtExpiry(const QString& token);
    // The current access token as it is, or none when signed out; renewals happen in
    // renewAccessToken and renewIfDue, which AuthHttpClient calls around every portal request.
    std::optional<QString> getValidAccessToken() const;

    // Asks the portal for a new access token with the refresh token. Callers that come while a
    // renewal is under way share it and its outcome. A refusal signs the user out, and
    // sessionEndedReason then says why.
    QCoro::Task<RenewalOutcome> renewAccessToken();
    // Renews first when the access token is due (see accessTokenRenewalDue); otherwise returns at once.
    QCoro::Task<> renewIfDue();
    // When the current access token should be renewed; none when nobody is signed in or its expiry
    // cannot be read (it is then renewed only when the portal refuses it).
    std::optional<DateTime> accessTokenRenewalDue() const;
    // When `token` should be renewed: `margin` before its "exp", or halfway through its life when it
    // lives less than twice `margin`. With the moment it was received and its "iat", the due time is
    // counted on this computer's clock from its receipt, so a clock set wrong does not matter.
    static std::optional<DateTime> renewalDue(const QString& token, std::optional<DateTime> receivedAt,
                                              std::chrono::milliseconds margin);

    // Why the user was signed out, when the portal ended the session; none after a sign-in.
    const std::optional<QString>& sessionEndedReason() const { return m_sessionEndedReason; }
    static QString sessionEndedAtPortalText() {
        return QStringLiteral("Your session ended at the portal \u2014 sign in again.");
    }
    QCoro::Task<SavedCredentials> getSavedCredentials();

    QCoro::Task<> storeUserData(AuthUser user);
    QCoro::Task<> writeOrDelete(QString key, std::optional<QString> value);
    QCoro::Task<> deleteIgnoringMissing(QString key);

    const std::optional<AuthUser>& currentUser() const { return m_currentUser; }
    void dispose();

Q_SIGNALS:
    void changed();

private:
    struct Renewal;

    HttpRequest jsonPost(const QString& path, QByteArray body) const;
    QCoro::Task<RenewalOutcome> runRenewal();
    QCoro::Task<> endSessionAtPortal();

    std::shared_ptr<SecureStore> m_store;
    QUrl m_portalBaseUrl;
    HttpClient m_client;
    const Clock& m_clock;
    Options m_options;
    std::optional<AuthUser> m_currentUser;
    // When the current access token arrived, on this computer's clock; none for a stored one.
    std::optional<DateTime> m_accessTokenReceivedAt;
    std::shared_ptr<Renewal> m_renewal; // the renewal under way, for later callers to share
    std::optional<QString> m_sessionEndedReason;
};

} // namespace pewmark
