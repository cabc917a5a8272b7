/*
 * Drives the release-feed program to make keys and publish feeds. newKey() and publishFile() both
 * go through run(), which reports failure in its result, and they turn that into an exception.
 * keyFile() links the two: a feed is signed with the .pem file of a key name, so newKey() comes
 * before publishing under that name. Installers, keys and feeds share one work directory and are
 * told apart by key, feed and build.
 */
#include "support/release_feed_tool.h"

#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace pewmark::testing {

ReleaseFeedTool::ReleaseFeedTool(QString workDirectory)
    : m_workDirectory(std::move(workDirectory)) {}

ReleaseFeedTool::Run ReleaseFeedTool::run(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(RELEASE_FEED_BIN), arguments);
    Run result;
    // A program that can't start, runs for over 60 seconds or crashes ends up here. exitCode then
    // keeps its initial -1, so callers that test for non-zero catch this case too.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("release-feed did not finish: %1").arg(process.errorString());
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString ReleaseFeedTool::keyFile(const QString& name) const {
    return QDir(m_workDirectory).filePath(name + QStringLiteral(".pem"));
}

TrustedPublicKey ReleaseFeedTool::newKey(const QString& name) {
    const Run made = run({QStringLiteral("--new-key"), name, QStringLiteral("--key-dir"), m_workDirectory});
    const QString prefix = QStringLiteral("trusted_public_keys=");
    const QString line = made.out.trimmed();
    // Only output that begins with the prefix is parsed: "trusted_public_keys=K" hands on "K".
    // Other output leaves `keys` without a value, which throws below.
    const auto keys = line.startsWith(prefix) ? Settings::parseTrustedPublicKeys(line.mid(prefix.size()))
                                              : std::optional<QList<TrustedPublicKey>>();
    // Exactly one key must come back, since first() returns just one and would hide any others.
    if (made.exitCode != 0 || !keys || keys->size() != 1) {
        throw std::runtime_error("release-feed --new-key failed: " + (made.out + made.err).toStdString());
    }
    return keys->first();
}

QString ReleaseFeedTool::publish(const QByteArray& installer, const QString& version, int build, const QUrl& baseUrl,
                                 const QString& keyName, const QString& feedName, const QStringList& extraArguments) {
    return publishFile(QStringLiteral("--installer"), QStringLiteral("setup.exe"), installer, version, build, baseUrl,
                       keyName, feedName, extraArguments);
}

QString ReleaseFeedTool::publishZip(const QByteArray& zip, const QString& version, int build, const QUrl& baseUrl,
                                    const QString& keyName, const QString& feedName) {
    // The version is part of the file name: 1.4.0 gives pewmark-scanner-1.4.0-windows-x64.zip.
    return publishFile(QStringLiteral("--zip"), QStringLiteral("pewmark-scanner-%1-windows-x64.zip").arg(version), zip,
                       version, build, baseUrl, keyName, feedName, {});
}

QString ReleaseFeedTool::publishFile(const QString& option, const QString& fileName, const QByteArray& installer,
                                     const QString& version, int build, const QUrl& baseUrl, const QString& keyName,
                                     const QString& feedName, const QStringList& extraArguments) {
    const QDir work(m_workDirectory);
    // The published copy keeps the file's name: the feed serves it as <build>/<name>.
    const QString installerDirectory = work.filePath(QStringLiteral("installers/%1/%2").arg(feedName).arg(build));
    const QString installerPath = QDir(installerDirectory).filePath(fileName);
    QFile file(installerPath);
    // open() creates the file but no missing folders, so this has to come before it.
    QDir().mkpath(installerDirectory);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(installer) != installer.size()) {
        throw std::runtime_error("cannot write the installer to publish");
    }
    // Closing flushes what QFile still buffers; the program started below reads the file by its
    // path and needs all of it.
    file.close();
    const QString feed = work.filePath(feedName);
    const QStringList arguments{option,
                                installerPath,
                                QStringLiteral("--version"),
                                version,
                                QStringLiteral("--build"),
                                QString::number(build),
                                QStringLiteral("--base-url"),
                                baseUrl.toString(),
                                QStringLiteral("--platform"),
                                QStringLiteral("windows"),
                                QStringLiteral("--key"),
                                keyFile(keyName),
                                QStringLiteral("--out"),
                                feed};
    const Run published = run(arguments + extraArguments);
    if (published.exitCode != 0) {
        throw std::runtime_error("release-feed failed: " + (published.out + published.err).toStdString());
    }
    return feed;
}

} // namespace pewmark::testing
