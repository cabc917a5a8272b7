#pragma once

#include "platform/http_client.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "services/api_service.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/offline_database.h"
#include "services/sync_engine.h"

#include <QUrl>

#include <memory>
#include <optional>

namespace pewmark::bench {

// A state hub over a real store whose portal address nothing answers: what the hub does on its
// own, without the network. The store must outlive it.
class OfflineHub {
public:
    explicit OfflineHub(OfflineDatabase& database)
        : m_auth(std::make_shared<InMemorySecureStore>(), nowhere())
        , m_connectivity(nowhere(), nullptr, quiet())
        , m_options(hubOptions())
        , m_engineApi([this](HttpRequest request) { return m_client.send(std::move(request)); }, noToken, m_options.api)
        , m_engine(
              m_engineApi, noToken, [this] { return m_connectivity.isOnline(); }, database)
        , m_hub(std::make_unique<AppState>(m_auth, m_connectivity, database, m_engine, m_preferences, m_options)) {}

    ~OfflineHub() {
        m_hub.reset();
        m_engine.dispose();
        m_client.close();
        m_connectivity.dispose();
    }

    OfflineHub(const OfflineHub&) = delete;
    OfflineHub& operator=(const OfflineHub&) = delete;

    AppState& state() { return *m_hub; }

private:
    static QUrl nowhere() { return QUrl(QStringLiteral("http://127.0.0.1:9")); }
    static std::optional<QString> noToken() { return std::nullopt; }
    static ConnectivityService::Options quiet() {
        ConnectivityService::Options options;
        options.watchPlatformNotifications = false;
        return options;
    }
    static AppState::Options hubOptions() {
        AppState::Options options;
        options.api.baseUrl = nowhere();
        return options;
    }

    AuthService m_auth;
    ConnectivityService m_connectivity;
    AppState::Options m_options;
    HttpClient m_client;
    ApiService m_engineApi;
    SyncEngine m_engine;
    InMemoryPreferences m_preferences;
    std::unique_ptr<AppState> m_hub;
};

} // namespace pewmark::bench
