/*
 * Runs a portal-sim child process for the lifetime of one object, with its data in a temporary
 * directory. The constructor returns only once the server has announced its address.
 */
#include "support/portal_sim_process.h"

#include "support/portal_sim_launch.h"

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
    // The server's error output goes straight to the test's own, so a launch exception carries
    // none of it.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_baseUrl = launchPortalSim(*m_process, QStringLiteral(PORTAL_SIM_BIN), arguments, 30'000);
}

PortalSimProcess::~PortalSimProcess() {
    stop();
}

// Asks politely first and kills after five seconds; a second call returns at once.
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
