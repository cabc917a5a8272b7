#pragma once

#include "platform/http_client.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <vector>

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
        // The first rechecks after going offline come sooner, so that a short outage ends within
        // seconds; then every recheckInterval.
        std::vector<std::chrono::milliseconds> recheckBackoff{std::chrono::seconds(2), std::chrono::seconds(4),
                                                              std::chrono::seconds(8), std::chrono::seconds(16)};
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
    // How long after the last probe's result the next recheck runs, while one is set.
    std::chrono::milliseconds recheckDelay() const { return m_recheckTimer.intervalAsDuration(); }

    // A platform report of the connections now available: false when only "no connection" is left.
    void handlePlatformNotification(bool hasConnection);
    // A portal request could not connect (or its reply broke off): offline at once, without waiting
    // for a probe; the rechecks then find out when the portal is back. While offline it changes
    // nothing, so the recheck schedule runs undisturbed.
    void reportUnreachable();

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
    // Rechecks started since the portal was last reached; picks the next delay.
    std::size_t m_rechecksWhileOffline = 0;
};

} // namespace pewmark
