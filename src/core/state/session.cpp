#include "state/session.h"

#include "input/hardware_keyboard_service.h"
#include "platform/error_text.h"
#include "platform/trace.h"
#include "portal/api_service.h"
#include "portal/auth_http_client.h"
#include "portal/auth_service.h"
#include "store/offline_database.h"
#include "sync/connectivity_service.h"

#include <QPointer>

#include <exception>

namespace pewmark {

namespace {

// What a portal client calls when a request of it cannot connect: the app goes offline at once.
std::function<void()> reportUnreachableTo(ConnectivityService& connectivity) {
    QPointer<ConnectivityService> guarded(&connectivity);
    return [guarded] {
        if (guarded) {
            guarded->reportUnreachable();
        }
    };
}

} // namespace

Session::Session(AuthService& auth, ConnectivityService& connectivity, OfflineDatabase& database,
                 Preferences& preferences, Options options, const Clock& clock)
    : m_auth(auth)
    , m_engineHttpClient(std::make_shared<AuthHttpClient>(auth, nullptr, reportUnreachableTo(connectivity))) {
    std::shared_ptr<AuthHttpClient> client = m_engineHttpClient;
    QPointer<AuthService> guardedAuth(&auth);
    auto accessToken = [guardedAuth]() -> std::optional<QString> {
        return guardedAuth ? guardedAuth->getValidAccessToken() : std::nullopt;
    };
    m_engineApiService = std::make_unique<ApiService>(
        [client](HttpRequest request) { return client->send(std::move(request)); }, accessToken, options.state.api);

    QPointer<ConnectivityService> guardedConnectivity(&connectivity);
    m_syncEngine = std::make_unique<SyncEngine>(
        *m_engineApiService, accessToken,
        [guardedConnectivity] { return guardedConnectivity && guardedConnectivity->isOnline(); }, database,
        options.syncEngine);
    QObject::connect(&connectivity, &ConnectivityService::onConnectivityChanged, m_syncEngine.get(),
                     &SyncEngine::onConnectivityChanged);

    m_state = std::make_unique<AppState>(auth, connectivity, database, *m_syncEngine, preferences,
                                         std::move(options.state), clock);
}

Session::~Session() {
    // The state hub first: its card callback ends with it. Then the engine and its portal service.
    m_state->dispose();
    m_state.reset();
    m_syncEngine->dispose();
    m_syncEngine.reset();
    m_engineApiService.reset();
    // Aborts what the engine still had in flight, so its suspended work resumes and finds it gone.
    m_engineHttpClient->close();
}

void Session::start() {
    m_state->initialize(m_auth.currentUser());
    startSyncEngine();
}

QCoro::Task<> Session::startSyncEngine() {
    QPointer<SyncEngine> engine(m_syncEngine.get());
    try {
        co_await engine->start();
    } catch (const std::exception& e) {
        // The periodic flush and the next local submission try again.
        if (engine) {
            trace(lcSync(), QStringLiteral("Sync engine start failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

namespace {

// Started without waiting: it answers exactly once whatever happens, so the held Enter or Tab is
// never lost.
QCoro::Task<> answerSlowRead(QPointer<AppState> state, QString card, HardwareKeyboardService::SlowReadAnswer answer) {
    bool known = false;
    try {
        if (state) {
            known = co_await state->isKnownCard(card);
        }
    } catch (const std::exception& error) {
        trace(QStringLiteral("Card lookup for a slow reader failed: %1").arg(errorText(error)));
    } catch (...) {
        trace(QStringLiteral("Card lookup for a slow reader failed"));
    }
    answer(known && state);
}

} // namespace

void Session::bindKeyCapture(HardwareKeyboardService& keyboard) {
    AppState* state = m_state.get();
    // Bound to the state hub's life: once this session is gone a scan is dropped, not delivered to it.
    keyboard.setOnCardScanned([state](const QString& card) { state->takeCardScan(card); }, state);
    keyboard.setOnIncompleteRead([state] { state->reportIncompleteCardRead(); }, state);
    keyboard.setOnSlowRead(
        [state](const QString& card, HardwareKeyboardService::SlowReadAnswer answer) {
            auto check = answerSlowRead(state, card, std::move(answer));
        },
        state);
}

} // namespace pewmark
