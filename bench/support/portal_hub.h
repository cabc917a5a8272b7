/*
 * Starts a portal process on a temporary directory and builds the objects of an app session
 * against its address. A DemoPortal yields the URL, a PortalHub takes it together with a data
 * directory for its database, and signInDemoAdmin logs in through the hub's auth service. The
 * portal has to outlive the hubs that talk to it, since its destructor ends the process.
 */
#pragma once

#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "portal/auth_service.h"
#include "state/app_state.h"
#include "state/session.h"
#include "store/offline_database.h"
#include "sync/connectivity_service.h"

#include "support/portal_sim_launch.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace pewmark::bench {

// The reference portal over a fresh data dir with `people` demo people.
class DemoPortal {
public:
    explicit DemoPortal(int people) {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // A million people take a while to make before the server says where it listens.
        m_url = test::launchPortalSim(m_process, QStringLiteral(PORTAL_SIM_BIN),
                                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                                       m_dir.path(), QStringLiteral("--people"), QString::number(people)},
                                      3'600'000);
    }
    // Asks the process to quit and gives it ten seconds before killing it. The wait comes before
    // the members are destroyed because m_dir then removes the directory the process works in.
    ~DemoPortal() {
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }
    DemoPortal(const DemoPortal&) = delete;
    DemoPortal& operator=(const DemoPortal&) = delete;

    const QUrl& url() const { return m_url; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QUrl m_url;
};

// A signed-in app's per-session objects (store, services, state hub) against one portal address.
struct PortalHub {
    explicit PortalHub(const QUrl& url, const QString& dataDir)
        : database(dataDir + QStringLiteral("/attendance_offline.sqlite"))
        , auth(std::make_shared<InMemorySecureStore>(), url)
        , connectivity(url, nullptr, quiet())
        , session(std::make_unique<Session>(auth, connectivity, database, preferences, sessionOptions(url)))
        , state(&session->state()) {}
    // The session is released before the services it was built from; from then on the state
    // pointer dangles.
    ~PortalHub() {
        session.reset();
        connectivity.dispose();
        auth.dispose();
    }
    PortalHub(const PortalHub&) = delete;
    PortalHub& operator=(const PortalHub&) = delete;

    static ConnectivityService::Options quiet() {
        ConnectivityService::Options o;
        o.watchPlatformNotifications = false;
        return o;
    }
    static Session::Options sessionOptions(const QUrl& url) {
        Session::Options o;
        o.state.api.baseUrl = url;
        return o;
    }

    // Members are initialised in this order, so session follows everything passed to it, and state
    // follows session.
    OfflineDatabase database;
    AuthService auth;
    ConnectivityService connectivity;
    InMemoryPreferences preferences;
    std::unique_ptr<Session> session;
    // The session's.
    AppState* state;
};

// Signs in as the demo portal's church admin.
inline QCoro::Task<> signInDemoAdmin(AuthService& auth) {
    // The service is held by reference across the suspension, so it must outlive the task.
    co_await auth.login(QStringLiteral("grace_admin"), QStringLiteral("demo-church-2026"));
}

} // namespace pewmark::bench
