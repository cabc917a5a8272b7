#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace pewmark::test {

// A portal-sim server on a free loopback port with its own data directory, for one test.
class PortalSimProcess {
public:
    // Starts the server and waits for its "listening on" line; throws std::runtime_error on failure.
    explicit PortalSimProcess(QStringList extraArguments = {});
    ~PortalSimProcess();
    PortalSimProcess(const PortalSimProcess&) = delete;
    PortalSimProcess& operator=(const PortalSimProcess&) = delete;

    QUrl baseUrl() const { return m_baseUrl; }
    // Ends the server; its port then refuses connections.
    void stop();

private:
    QTemporaryDir m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QUrl m_baseUrl;
};

} // namespace pewmark::test
