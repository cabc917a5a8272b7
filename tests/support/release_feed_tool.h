#pragma once

// The site's side of signed releases in tests: keys made and feeds published by the real
// release-feed tool, the way a site publishes them.

#include "platform/ed25519.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pewmark::testing {

class ReleaseFeedTool {
public:
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Keys and feeds are written under `workDirectory`.
    explicit ReleaseFeedTool(QString workDirectory);

    static Run run(const QStringList& arguments);

    // Makes the key pair `name`; returns the key that the printed settings line trusts. Throws
    // std::runtime_error when the tool fails.
    TrustedPublicKey newKey(const QString& name);
    QString keyFile(const QString& name) const;

    // Publishes `installer` as version+build for Windows, signed with key `keyName`, into the feed
    // folder `feedName` that is to be served at `baseUrl` (the installer as <build>/setup.exe);
    // returns that folder. `extraArguments` go to the tool as they are (--package-id …). Throws on failure.
    QString publish(const QByteArray& installer, const QString& version, int build, const QUrl& baseUrl,
                    const QString& keyName, const QString& feedName = QStringLiteral("feed"),
                    const QStringList& extraArguments = {});
    // The same for a release zip (--zip), served as <build>/pewmark-scanner-<version>-windows-x64.zip.
    QString publishZip(const QByteArray& zip, const QString& version, int build, const QUrl& baseUrl,
                       const QString& keyName, const QString& feedName = QStringLiteral("feed"));

private:
    QString publishFile(const QString& option, const QString& fileName, const QByteArray& bytes, const QString& version,
                        int build, const QUrl& baseUrl, const QString& keyName, const QString& feedName,
                        const QStringList& extraArguments);

    QString m_workDirectory;
};

} // namespace pewmark::testing
