#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <stdexcept>
#include <string>

namespace pewmark::test {

// Starts the portal-sim binary with `arguments` and waits for its first line, "listening on URL"
// (demo data for a new data dir is made before it); returns that URL. Throws std::runtime_error when
// the server does not start or come up within `limitMs`. Tests and benchmarks all start it here.
inline QUrl launchPortalSim(QProcess& process, const QString& binary, const QStringList& arguments,
                            int limitMs = 60'000) {
    process.start(binary, arguments);
    if (!process.waitForStarted(10'000)) {
        throw std::runtime_error("portal-sim did not start: " + process.errorString().toStdString());
    }
    QDeadlineTimer deadline(limitMs);
    while (!process.canReadLine()) {
        if (deadline.hasExpired() || process.state() != QProcess::Running) {
            const QByteArray errors =
                process.processChannelMode() == QProcess::SeparateChannels ? process.readAllStandardError() : "";
            throw std::runtime_error("portal-sim did not come up: " + errors.toStdString());
        }
        process.waitForReadyRead(100);
    }
    const QByteArray prefix("listening on ");
    const QByteArray line = process.readLine().trimmed();
    if (!line.startsWith(prefix)) {
        throw std::runtime_error("unexpected first line from portal-sim: " + line.toStdString());
    }
    return QUrl(QString::fromUtf8(line.mid(prefix.size())));
}

} // namespace pewmark::test
