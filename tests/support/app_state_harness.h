#pragma once

#include "await_task.h"

#include "platform/clock.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "portal/api_service.h"
#include "portal/auth_service.h"
#include "state/app_state.h"
#include "state/session.h"
#include "store/offline_database.h"
#include "sync/connectivity_service.h"
#include "sync/sync_engine.h"

#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace pewmark {

namespace test {

// A state hub over a real store in a scratch dir, a session service with an in-memory secure store,
// a connectivity monitor and a sync engine, all pointed at `portalUrl`. With the default address
// nothing listens, so the hub is offline until a probe says otherwise.
class AppStateHarness {
public:
    explicit AppStateHarness(QUrl portalUrl = QUrl(QStringLiteral("http://127.0.0.1:9")),
                             const QString& dataDir = QString(), AppState::Options options = {})
        : m_portalUrl(std::move(portalUrl))
        , m_database(std::make_unique<OfflineDatabase>(
              (dataDir.isEmpty() ? m_dir.path() : dataDir) + QStringLiteral("/attendance_offline.sqlite"), clock))
        , m_auth(std::make_unique<AuthService>(std::make_shared<InMemorySecureStore>(), m_portalUrl))
        , m_connectivity(std::make_unique<ConnectivityService>(m_portalUrl, nullptr, quietConnectivity())) {
        Session::Options sessionOptions;
        sessionOptions.state = std::move(options);
        sessionOptions.state.api.baseUrl = m_portalUrl;
        m_session = std::make_unique<Session>(*m_auth, *m_connectivity, *m_database, preferences,
                                              std::move(sessionOptions), clock);
    }

    ~AppStateHarness() {
        m_session.reset();
        m_connectivity->dispose();
        m_auth->dispose();
    }

    static ConnectivityService::Options quietConnectivity() {
        ConnectivityService::Options options;
        options.watchPlatformNotifications = false;
        return options;
    }

    AppState& state() { return m_session->state(); }
    OfflineDatabase& database() { return *m_database; }
    AuthService& auth() { return *m_auth; }
    ConnectivityService& connectivity() { return *m_connectivity; }
    SyncEngine& engine() { return m_session->syncEngine(); }
    // Ends the session early, as a logout in the middle of its work would.
    void destroyState() { m_session.reset(); }

    ManualClock clock{DateTime::local(2025, 3, 9, 10, 0)};
    InMemoryPreferences preferences;

private:
    QTemporaryDir m_dir;
    QUrl m_portalUrl;
    std::unique_ptr<OfflineDatabase> m_database;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<ConnectivityService> m_connectivity;
    std::unique_ptr<Session> m_session;
};

} // namespace test
} // namespace pewmark
