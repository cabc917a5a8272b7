#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace httplib {
class Client;
}

namespace pewmark::test {

// One portal-sim process over its own data dir, with the inspection endpoints switched on. It can
// be killed outright and started again on the same port and data, as after a crash.
class PortalSimRunner {
public:
    static constexpr const char* adminToken = "test-admin-token";
    static constexpr const char* peopleSearchAccessKey = "Tk4people2search0key9ABC";

    // `extraArgs` are added to every start (e.g. {"--people", "300"}). With "--cert" the server
    // speaks HTTPS; the runner's own calls then trust that certificate and nothing else.
    explicit PortalSimRunner(QStringList extraArgs = {});
    ~PortalSimRunner();
    PortalSimRunner(const PortalSimRunner&) = delete;
    PortalSimRunner& operator=(const PortalSimRunner&) = delete;

    // Starts on a free port the first time, then on the port of the first start. Throws when the
    // server does not come up.
    void start();
    // SIGKILL: no chance to finish a reply or tidy up.
    void kill();
    bool isRunning() const;

    QUrl baseUrl() const;
    int port() const { return m_port; }

    // Signs in and returns the access token; throws on failure.
    std::string login(const std::string& username, const std::string& password) const;
    // An /_admin/ call; the reply body as JSON (null when empty).
    nlohmann::json admin(const std::string& method, const std::string& target, const nlohmann::json& body = {}) const;
    // How many attendances the server holds under this idempotency key.
    int attendanceCount(const std::string& idempotencyKey) const;

private:
    std::unique_ptr<httplib::Client> client() const;

    QTemporaryDir m_dataDir;
    QStringList m_extraArgs;
    QProcess m_process;
    int m_port = 0;
    QString m_scheme = QStringLiteral("http");
    std::string m_trustedCertificateFile;
};

} // namespace pewmark::test
