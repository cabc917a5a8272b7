/*
 * Wires a Session to in-memory secure storage and preferences, a connectivity service and a
 * database the caller owns, then lends out that session and its state. The same base URL goes to
 * sign-in, connectivity and the API options. The session is built last from the other members and
 * torn down first.
 */
#pragma once

#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "portal/auth_service.h"
#include "state/app_state.h"
#include "state/session.h"
#include "store/offline_database.h"
#include "sync/connectivity_service.h"

#include <QUrl>

#include <memory>

namespace pewmark::bench {

// A state hub over a real store whose portal address nothing answers: what the hub does on its
// own, without the network. The store must outlive it.
class OfflineHub {
public:
    explicit OfflineHub(OfflineDatabase& database)
        : m_auth(std::make_shared<InMemorySecureStore>(), nowhere())
        , m_connectivity(nowhere(), nullptr, quiet())
        , m_session(std::make_unique<Session>(m_auth, m_connectivity, database, m_preferences, sessionOptions())) {}

    ~OfflineHub() {
        // The session goes first because it was built on the connectivity service, which is
        // disposed only once nothing here uses it.
        m_session.reset();
        m_connectivity.dispose();
    }

    OfflineHub(const OfflineHub&) = delete;
    OfflineHub& operator=(const OfflineHub&) = delete;

    AppState& state() { return m_session->state(); }
    Session& session() { return *m_session; }

private:
    static QUrl nowhere() { return QUrl(QStringLiteral("http://127.0.0.1:9")); }
    static ConnectivityService::Options quiet() {
        ConnectivityService::Options options;
        options.watchPlatformNotifications = false;
        return options;
    }
    static Session::Options sessionOptions() {
        Session::Options options;
        options.state.api.baseUrl = nowhere();
        return options;
    }

    AuthService m_auth;
    ConnectivityService m_connectivity;
    InMemoryPreferences m_preferences;
    // Declared last: members are initialised in declaration order, and the session takes the three
    // above.
    std::unique_ptr<Session> m_session;
};

} // namespace pewmark::bench
