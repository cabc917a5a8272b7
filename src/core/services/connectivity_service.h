#pragma once

#include "platform/http_client.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

class QNetworkAccessManager;

namespace pewmark {

// Answers "can the portal be reached now?" for the whole application. The flag comes from a HEAD
// probe of the portal; the operating system's network-change notifications trigger a new probe,
// and while offline the probe repeats on a timer.
class ConnectivityService final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds probeTimeout{5'000};
        std::chrono::milliseconds recheckInterval{30'000};
        // Off in tests that must count probes exactly: the host's own network events would add some.
        bool watchPlatformNotifications = true;
    };

    explicit ConnectivityService(QUrl portalBaseUrl, QNetworkAccessManager* manager = nullptr)
        : ConnectivityService(std::move(portalBaseUrl), manager, Options{}) {}
    ConnectivityService(QUrl portalBaseUrl, QNetworkAccessManager* manager, Options options, QObject* parent = nullptr);
    ~ConnectivityService() override;

    // The first probe, then the platform subscription, then the recheck timer.
    QCoro::Task<> initialize();
    // One probe; returns the flag after applying its result.
    QCoro::Task<bool> checkConnectivity();

    bool isOnline() const { return m_isOnline; }
    bool isDisposed() const { return m_isDisposed; }
    bool isRecheckTimerActive() const { return m_recheckTimer.isActive(); }

    // A platform report of the connections now available: false when only "no connection" is left.
    void handlePlatformNotification(bool hasConnection);

    void dispose();

Q_SIGNALS:
    // The new flag, each time it changes; never a repeated value.
    void onConnectivityChanged(bool online);
    // Observer notification after each change.
    void changed();

private:
    void updateOnline(bool value);
    void startRecheckTimer();
    void subscribeToPlatform();
    QCoro::Task<bool> probe();
    void probeInBackground();

    QUrl m_portalBaseUrl;
    Options m_options;
    HttpClient m_client;
    QTimer m_recheckTimer;
    QMetaObject::Connection m_platformConnection;
    bool m_isOnline = false;
    bool m_isDisposed = false;
};

} // namespace pewmark
