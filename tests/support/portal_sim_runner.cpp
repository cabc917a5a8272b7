#include "support/portal_sim_runner.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <httplib.h>

#include <stdexcept>

namespace pewmark::test {

PortalSimRunner::PortalSimRunner(QStringList extraArgs)
    : m_extraArgs(std::move(extraArgs)) {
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
    m_process.start(QStringLiteral(PORTAL_SIM_BIN), args);
    if (!m_process.waitForStarted(10'000)) {
        throw std::runtime_error("portal-sim did not start: " + m_process.errorString().toStdString());
    }
    // The first line names the port; demo data for a new data dir is made before it.
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QDeadlineTimer deadline(60'000);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            throw std::runtime_error("portal-sim did not come up: " + m_process.readAllStandardError().toStdString());
        }
        m_process.waitForReadyRead(100);
    }
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_process.readLine()));
    if (!match.hasMatch()) {
        throw std::runtime_error("unexpected first line from portal-sim");
    }
    m_port = match.captured(1).toInt();
}

void PortalSimRunner::kill() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10'000);
    }
}

bool PortalSimRunner::isRunning() const {
    return m_process.state() == QProcess::Running;
}

QUrl PortalSimRunner::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

std::string PortalSimRunner::login(const std::string& username, const std::string& password) const {
    httplib::Client client("127.0.0.1", m_port);
    const auto reply = client.Post(
        "/auth/login/", nlohmann::json{{"username", username}, {"password", password}}.dump(), "application/json");
    if (!reply || reply->status != 200) {
        throw std::runtime_error("portal-sim sign-in failed for " + username);
    }
    return nlohmann::json::parse(reply->body).at("access").get<std::string>();
}

nlohmann::json PortalSimRunner::admin(const std::string& method, const std::string& target,
                                      const nlohmann::json& body) const {
    httplib::Client client("127.0.0.1", m_port);
    const httplib::Headers headers{{"X-Admin-Token", adminToken}};
    httplib::Result reply = method == "GET"    ? client.Get(target.c_str(), headers)
                            : method == "POST" ? client.Post(target.c_str(), headers, body.dump(), "application/json")
                                               : client.Delete(target.c_str(), headers);
    if (!reply || reply->status >= 300) {
        throw std::runtime_error("portal-sim admin call failed: " + method + " " + target);
    }
    return reply->body.empty() ? nlohmann::json() : nlohmann::json::parse(reply->body);
}

int PortalSimRunner::attendanceCount(const std::string& idempotencyKey) const {
    return admin("GET", "/_admin/attendance-counts?idempotency_key=" + idempotencyKey).at("count").get<int>();
}

} // namespace pewmark::test
