#include "sync/connectivity_service.h"

#include "platform/trace.h"

#include <QNetworkInformation>
#include <QPointer>

namespace pewmark {

ConnectivityService::ConnectivityService(QUrl portalBaseUrl, QNetworkAccessManager* manager, Options options,
                                         QObject* parent)
    : QObject(parent)
    , m_portalBaseUrl(std::move(portalBaseUrl))
    , m_options(options)
    , m_client(manager) {
    // Each probe's result starts the next recheck, with the delay of its place in the back-off.
    m_recheckTimer.setSingleShot(true);
    connect(&m_recheckTimer, &QTimer::timeout, this, &ConnectivityService::probeInBackground);
}

ConnectivityService::~ConnectivityService() {
    // Probes still awaiting their reply resume (and end) while every member is still alive.
    dispose();
}

QCoro::Task<> ConnectivityService::initialize() {
    QPointer<ConnectivityService> self(this);
    co_await checkConnectivity();
    if (!self || m_isDisposed) {
        co_return;
    }
    subscribeToPlatform();
    // The first probe's result has already set the first recheck; starting it again would skip a
    // step of the back-off.
    if (!m_recheckTimer.isActive()) {
        startRecheckTimer();
    }
}

QCoro::Task<bool> ConnectivityService::checkConnectivity() {
    QPointer<ConnectivityService> self(this);
    const bool reachable = co_await probe();
    if (!self) {
        co_return false;
    }
    updateOnline(reachable);
    co_return m_isOnline;
}

QCoro::Task<bool> ConnectivityService::probe() {
    HttpRequest request;
    request.method = "HEAD";
    request.url = portalUrl(m_portalBaseUrl, QStringLiteral("/api/regions/"));
    request.timeout = m_options.probeTimeout;
    request.followRedirects = false;
    try {
        const HttpResponse response = co_await m_client.send(request);
        co_return response.status < 500;
    } catch (...) {
        // No route, refused, TLS, time-out, or the client closed by dispose: all mean "not reachable".
        co_return false;
    }
}

void ConnectivityService::probeInBackground() {
    // Started without waiting; checkConnectivity raises nothing, so nothing is lost by dropping it.
    checkConnectivity();
}

void ConnectivityService::handlePlatformNotification(bool hasConnection) {
    if (m_isDisposed) {
        return;
    }
    if (hasConnection) {
        probeInBackground();
    } else {
        updateOnline(false);
    }
}

void ConnectivityService::reportUnreachable() {
    if (m_isDisposed || !m_isOnline) {
        return;
    }
    trace(QStringLiteral("ConnectivityService: a portal request could not connect"));
    updateOnline(false);
}

void ConnectivityService::updateOnline(bool value) {
    if (m_isDisposed) {
        return;
    }
    if (value != m_isOnline) {
        m_isOnline = value;
        Q_EMIT onConnectivityChanged(value);
        Q_EMIT changed();
        trace(QStringLiteral("ConnectivityService: ") + (value ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE")));
    }
    startRecheckTimer();
}

void ConnectivityService::startRecheckTimer() {
    m_recheckTimer.stop();
    if (m_isOnline || m_isDisposed) {
        m_rechecksWhileOffline = 0;
        return;
    }
    const std::size_t step = m_rechecksWhileOffline++;
    m_recheckTimer.start(step < m_options.recheckBackoff.size() ? m_options.recheckBackoff[step]
                                                                : m_options.recheckInterval);
}

void ConnectivityService::subscribeToPlatform() {
    if (!m_options.watchPlatformNotifications) {
        return;
    }
    // Not every system has a backend (a server without a network manager); then there are simply
    // no notifications, and the probes and the recheck timer carry on alone.
    // Qt's Windows build here has none either.
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info && QNetworkInformation::loadDefaultBackend()) {
        info = QNetworkInformation::instance();
    }
    if (!info) {
        trace(QStringLiteral("ConnectivityService: no network-change notifications here; probing on the timer only"));
        return;
    }
    m_platformConnection = connect(
        info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability reachability) {
            handlePlatformNotification(reachability != QNetworkInformation::Reachability::Disconnected);
        });
}

void ConnectivityService::dispose() {
    if (m_isDisposed) {
        return;
    }
    m_isDisposed = true;
    m_recheckTimer.stop();
    disconnect(m_platformConnection);
    m_client.close();
    // Releases every observer and every listener of the change stream.
    disconnect(this, nullptr, nullptr, nullptr);
}

} // namespace pewmark
