#include "support/portal_sim_process.h"

#include <QDeadlineTimer>

#include <stdexcept>

namespace pewmark::test {

PortalSimProcess::PortalSimProcess(QStringList extraArguments)
    : m_process(std::make_unique<QProcess>()) {
    if (!m_dataDir.isValid()) {
        throw std::runtime_error("no temporary directory for portal-sim");
    }
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"),        QStringLiteral("--data-dir"),
                          m_dataDir.path(),         QStringLiteral("--people"), QStringLiteral("50")};
    arguments << extraArguments;
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(PORTAL_SIM_BIN), arguments);
    if (!m_process->waitForStarted(10'000)) {
        throw std::runtime_error("portal-sim did not start: " + m_process->errorString().toStdString());
    }
    const QByteArray prefix("listening on ");
    QDeadlineTimer deadline(30'000);
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
            throw std::runtime_error("portal-sim did not report its address");
        }
        m_process->waitForReadyRead(100);
    }
    const QByteArray line = m_process->readLine().trimmed();
    if (!line.startsWith(prefix)) {
        throw std::runtime_error("unexpected first line from portal-sim: " + line.toStdString());
    }
    m_baseUrl = QUrl(QString::fromUtf8(line.mid(prefix.size())));
}

PortalSimProcess::~PortalSimProcess() {
    stop();
}

void PortalSimProcess::stop() {
    if (m_process->state() == QProcess::NotRunning) {
        return;
    }
    m_process->terminate();
    if (!m_process->waitForFinished(5'000)) {
        m_process->kill();
        m_process->waitForFinished(5'000);
    }
}

} // namespace pewmark::test
