#pragma once

// The wiring the integration tests share: the sync engine's chain over a store file and a portal
// (the reference portal or a scripted server), and a state hub signed in to the reference portal.

#include "models/submission.h"
#include "platform/http_client.h"
#include "portal/api_service.h"
#include "store/offline_database.h"
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/portal_sim_runner.h"
#include "support/wait.h"
#include "sync/sync_engine.h"

#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pewmark::test {

struct EngineHarnessOptions {
    std::chrono::milliseconds requestTimeout{5000};
    SyncEngine::Options engine{};
    // Sends each portal request; none sends it straight through the HTTP client. A test that must
    // act between the portal's answer and the engine's reading of it goes here.
    std::function<QCoro::Task<HttpResponse>(HttpClient&, HttpRequest)> send{};
};

// The sync engine's chain as a session builds it, without the session service or the state hub: a
// store file, the HTTP client, a portal client over it and the engine, torn down in reverse. The
// token and the online flag are plain fields, so a test can take either away.
class EngineHarness {
public:
    using Options = EngineHarnessOptions;

    EngineHarness(const QString& storePath, const QUrl& portalUrl, Options options = {})
        : database(storePath)
        , m_send(std::move(options.send)) {
        ApiService::Options api;
        api.baseUrl = portalUrl;
        api.requestTimeout = options.requestTimeout;
        m_api = std::make_unique<ApiService>(
            [this](HttpRequest r) { return m_send ? m_send(http, std::move(r)) : http.send(std::move(r)); },
            [this] { return token; }, api);
        m_engine = std::make_unique<SyncEngine>(
            *m_api, [this] { return token; }, [this] { return online; }, database, options.engine);
    }
    ~EngineHarness() {
        m_engine.reset();
        m_api.reset();
        http.close();
    }
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    ApiService& api() { return *m_api; }
    SyncEngine& engine() { return *m_engine; }
    // Ends the engine alone, as a sign-out in the middle of a flush does; the rest stays.
    void destroyEngine() { m_engine.reset(); }

    struct Queued {
        std::int64_t id;
        std::string key;
    };
    // Queues the submission under a fresh idempotency key, or `key` when one is given.
    Queued queue(std::int64_t serviceId, Submission submission, DateTime scanTime = DateTime::currentLocal(),
                 QString key = QString()) {
        if (key.isEmpty()) {
            key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        const PendingAttendance row = await(database.insertPending(key, scanTime, serviceId, std::move(submission)));
        return {row.id, key.toStdString()};
    }

    OfflineDatabase database;
    HttpClient http;
    std::optional<QString> token;
    bool online = true;

private:
    std::function<QCoro::Task<HttpResponse>(HttpClient&, HttpRequest)> m_send;
    std::unique_ptr<ApiService> m_api;
    std::unique_ptr<SyncEngine> m_engine;
};

// The reference portal's demo accounts.
struct PortalAccount {
    const char* username;
    const char* password;
};
inline constexpr PortalAccount kUsher{"grace_usher", "demo-usher-2026"};
inline constexpr PortalAccount kChurchAdmin{"grace_admin", "demo-church-2026"};

// State hub options that reach the reference portal's people search.
inline AppState::Options portalOptions(AppState::Options options = {}) {
    options.api.peopleSearchAccessKey = QString::fromLatin1(PortalSimRunner::peopleSearchAccessKey);
    return options;
}

// Signs the harness's session service in and lets its connectivity monitor see the portal, as
// start-up and the login screen leave a door PC.
inline AuthUser signIn(AppStateHarness& h, PortalAccount account = kUsher) {
    AuthUser user = await(h.auth().login(QString::fromLatin1(account.username), QString::fromLatin1(account.password)));
    EXPECT_TRUE(await(h.connectivity().checkConnectivity()));
    return user;
}

// Flushes until the queue holds nothing pending (a flush asked for while one runs is dropped).
inline bool drained(AppStateHarness& h, int timeoutMs = 15000) {
    return waitUntil(
        [&] {
            if (await(h.database().getPendingCount()) == 0 && !h.engine().isSyncing()) {
                return true;
            }
            if (!h.engine().isSyncing()) {
                auto flush = h.engine().flushQueue();
            }
            return false;
        },
        timeoutMs);
}

// How many records of the person the portal holds for the service on the day (yyyy-MM-dd).
inline int portalRecordsOf(const PortalSimRunner& portal, std::int64_t personId, std::int64_t serviceId,
                           const std::string& day) {
    const nlohmann::json reply = portal.admin("GET", "/_admin/attendance-counts?people_id=" + std::to_string(personId) +
                                                         "&service_id=" + std::to_string(serviceId) + "&date=" + day);
    return reply.at("count").get<int>();
}

} // namespace pewmark::test
