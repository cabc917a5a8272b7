#pragma once

#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/offline_database.h"
#include "services/session.h"

#include <QProcess>
#include <QRegularExpression>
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
        m_process.start(QStringLiteral(PORTAL_SIM_BIN),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), m_dir.path(),
                         QStringLiteral("--people"), QString::number(people)});
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        if (!m_process.waitForStarted(10'000)) {
            throw std::runtime_error("portal-sim did not start");
        }
        while (!m_process.canReadLine()) {
            if (m_process.state() != QProcess::Running) {
                throw std::runtime_error("portal-sim stopped: " + m_process.readAllStandardError().toStdString());
            }
            m_process.waitForReadyRead(100);
        }
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_process.readLine()));
        if (!match.hasMatch()) {
            throw std::runtime_error("unexpected first line from portal-sim");
        }
        m_url = QUrl(match.captured(1));
    }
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
    co_await auth.login(QStringLiteral("grace_admin"), QStringLiteral("demo-church-2026"));
}

} // namespace pewmark::bench
