#pragma once

#include "platform/clock.h"
#include "state/app_state.h"
#include "sync/sync_engine.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace pewmark {

class ApiService;
class AuthHttpClient;
class AuthService;
class ConnectivityService;
class HardwareKeyboardService;
class OfflineDatabase;
class Preferences;

struct SessionOptions {
    // Options of the state hub; its `api` (portal address, people-search key, time-out) also
    // configures the sync engine's own portal client.
    AppState::Options state;
    SyncEngine::Options syncEngine;
};

// One signed-in user's objects: the sync engine's portal client (which signs the user out on a
// 401), the portal service over it, the sync engine and the state hub, built in that order and torn
// down in reverse. The engine follows the connectivity monitor. The session service, the monitor,
// the store and the preferences belong to the whole program and must outlive the session.
//
// Every sign-in gets a fresh session, so nothing of one user's work reaches the next.
class Session {
public:
    using Options = SessionOptions;

    Session(AuthService& auth, ConnectivityService& connectivity, OfflineDatabase& database, Preferences& preferences,
            Options options = {}, const Clock& clock = SystemClock::instance());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    AppState& state() { return *m_state; }
    SyncEngine& syncEngine() { return *m_syncEngine; }

    // Starts the state hub's loads for the signed-in user and the engine, without waiting for either;
    // a store that fails to start the engine is traced, and the periodic flush tries again.
    void start();
    // Hands the key capture's card numbers and failed reads to the state hub, for as long as it lives.
    void bindKeyCapture(HardwareKeyboardService& keyboard);

private:
    QCoro::Task<> startSyncEngine();

    AuthService& m_auth;
    // Shared with the portal service's send function, so a request still in flight keeps it alive.
    std::shared_ptr<AuthHttpClient> m_engineHttpClient;
    std::unique_ptr<ApiService> m_engineApiService;
    std::unique_ptr<SyncEngine> m_syncEngine;
    std::unique_ptr<AppState> m_state;
};

} // namespace pewmark
