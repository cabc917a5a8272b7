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
    // The current access token as it is, or none when signed out; never refreshed here.
    std::optional<QString> getValidAccessToken() const;
    QCoro::Task<SavedCredentials> getSavedCredentials();

    QCoro::Task<> storeUserData(AuthUser user);
    QCoro::Task<> writeOrDelete(QString key, std::optional<QString> value);
    QCoro::Task<> deleteIgnoringMissing(QString key);

    const std::optional<AuthUser>& currentUser() const { return m_currentUser; }
    void dispose();

Q_SIGNALS:
    void changed();

private:
    HttpRequest jsonPost(const QString& path, QByteArray body) const;

    std::shared_ptr<SecureStore> m_store;
    QUrl m_portalBaseUrl;
    HttpClient m_client;
    const Clock& m_clock;
    Options m_options;
    std::optional<AuthUser> m_currentUser;
};

} // namespace pewmark
