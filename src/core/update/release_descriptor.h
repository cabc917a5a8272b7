#pragma once

#include "update/release_index.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pewmark {

struct ReleaseArtifact {
    QString kind; // "zip", "dmg", "pkgInstaller" or "innoInstaller"
    QString url;
    QString sha256; // lower-case hexadecimal
    qint64 length = 0;
};

struct InnoAuthenticode {
    bool required = false;
    QStringList sha256Thumbprints;
};

// How a Windows installer built with Inno Setup is run unattended.
struct InnoInstall {
    QStringList silentArgs;
    bool inheritInstallDirectory = true;
    QString logFileName;
    bool relaunchAfterInstall = true;
    QString requiresElevation = QStringLiteral("auto");
    InnoAuthenticode authenticode;
};

struct ReleaseInstall {
    QString strategy;
    std::optional<InnoInstall> inno;
};

struct DeltaArtifact {
    QString fromVersion;
    QString kind;
    QString url;
    QString sha256;
    qint64 length = 0;
};

struct ReleaseSignature {
    QString algorithm;
    QString publicKeyId;
    QString value; // over the artifact's bytes
    // Over the release's manifest (ReleaseManifest::canonicalBytes); empty in a feed made before it.
    QString manifest;
};

// The release descriptor ("release.json") an index item names.
class ReleaseDescriptor {
public:
    // Throws UpdateException with the rule the document breaks.
    static ReleaseDescriptor fromJson(const QByteArray& document);

    // Throws UpdateException naming the first of version, buildNumber, platform and channel on
    // which this descriptor and the index item that named it disagree.
    void checkMatches(const ReleaseIndexItem& item) const;

    int schemaVersion = 0;
    QString packageId;
    QString appName;
    QString version;
    std::optional<qint64> buildNumber;
    QString platform;
    QString channel = QStringLiteral("stable");
    ReleaseArtifact artifact;
    ReleaseInstall install;
    QMap<QString, QString> minimumOS;
    QList<DeltaArtifact> deltaArtifacts;
    std::optional<ReleaseSignature> signature;
    QString minimumUpdaterVersion;
    QDateTime generatedAt;
};

} // namespace pewmark
