/*
 * Runs a portal-sim server as a child process and calls it over HTTP or HTTPS. The constructor
 * settles the scheme and checks the data directory; start() launches the process and stores the
 * port that baseUrl() and later starts use. kill() leaves the port number and the data directory
 * in place for another start(). login() and admin() build a fresh client from the current address
 * for each call, so start() has to come first.
 */
#include "support/portal_sim_runner.h"

#include "support/portal_sim_launch.h"

#include <httplib.h>

#include <stdexcept>

namespace pewmark::test {

PortalSimRunner::PortalSimRunner(QStringList extraArgs)
    : m_extraArgs(std::move(extraArgs)) {
    // The option counts only with a value after it: {"--cert", "a.pem"} gives index 0 and takes
    // item 1, while a trailing "--cert" leaves plain http.
    if (const qsizetype at = m_extraArgs.indexOf(QStringLiteral("--cert")); at >= 0 && at + 1 < m_extraArgs.size()) {
        m_scheme = QStringLiteral("https");
        m_trustedCertificateFile = m_extraArgs.at(at + 1).toStdString();
    }
    if (!m_dataDir.isValid()) {
        throw std::runtime_error("no temporary data dir for portal-sim");
    }
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

PortalSimRunner::~PortalSimRunner() {
    kill();
}

void PortalSimRunner::start() {
    QStringList args{QStringLiteral("--port"),
                     QString::number(m_port),
                     QStringLiteral("--data-dir"),
                     m_dataDir.path(),
                     QStringLiteral("--admin-token"),
                     QString::fromLatin1(adminToken),
                     QStringLiteral("--people-search-access-key"),
                     QString::fromLatin1(peopleSearchAccessKey)};
    args += m_extraArgs;
    // The first start passes port 0 and stores the port of the URL that the launch returns; the
    // next start passes that number. If the launch throws, m_port keeps its value.
    m_port = launchPortalSim(m_process, QStringLiteral(PORTAL_SIM_BIN), args).port();
}

void PortalSimRunner::kill() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waiting lets the old process give up its port and files before a restart, or before the
        // data directory is removed on destruction.
        m_process.waitForFinished(10'000);
    }
}

bool PortalSimRunner::isRunning() const {
    return m_process.state() == QProcess::Running;
}

QUrl PortalSimRunner::baseUrl() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_scheme).arg(m_port));
}

std::unique_ptr<httplib::Client> PortalSimRunner::client() const {
    QUrl url = baseUrl();
    if (!m_trustedCertificateFile.empty()) {
        // The certificate names both; cpp-httplib built with MinGW matches only its DNS: entry.
        url.setHost(QStringLiteral("localhost"));
    }
    auto client = std::make_unique<httplib::Client>(url.toString().toStdString());
    if (!m_trustedCertificateFile.empty()) {
        client->set_ca_cert_path(m_trustedCertificateFile.c_str());
    }
    return client;
}

std::string PortalSimRunner::login(const std::string& username, const std::string& password) const {
    const auto reply = client()->Post(
        "/auth/login/", nlohmann::json{{"username", username}, {"password", password}}.dump(), "application/json");
    if (!reply || reply->status != 200) {
        throw std::runtime_error("portal-sim sign-in failed for " + username);
    }
    return nlohmann::json::parse(reply->body).at("access").get<std::string>();
}

nlohmann::json PortalSimRunner::admin(const std::string& method, const std::string& target,
                                      const nlohmann::json& body) const {
    const auto http = client();
    const httplib::Headers headers{{"X-Admin-Token", adminToken}};
    // Any method other than GET and POST goes out as DELETE, and only POST sends the body.
    httplib::Result reply = method == "GET"    ? http->Get(target.c_str(), headers)
                            : method == "POST" ? http->Post(target.c_str(), headers, body.dump(), "application/json")
                                               : http->Delete(target.c_str(), headers);
    if (!reply || reply->status >= 300) {
        throw std::runtime_error("portal-sim admin call failed: " + method + " " + target);
    }
    // parse() throws on empty text, so a reply without a body becomes null instead.
    return reply->body.empty() ? nlohmann::json() : nlohmann::json::parse(reply->body);
}

int PortalSimRunner::attendanceCount(const std::string& idempotencyKey) const {
    // A reply without "count" makes at() throw, so it can't pass for zero.
    return admin("GET", "/_admin/attendance-counts?idempotency_key=" + idempotencyKey).at("count").get<int>();
}

} // namespace pewmark::test
