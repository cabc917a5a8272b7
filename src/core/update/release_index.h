#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace pewmark {

// Versions older than `minimumSupportedVersion` are unsupported; from `enforcedAfter` (UTC) on
// they may no longer be used.
struct SupportPolicy {
    QString minimumSupportedVersion;
    QDateTime enforcedAfter;
};

struct ReleaseRollout {
    int percentage = 100;
    QString salt;
};

// A release that cannot be installed over the running version and must be downloaded afresh.
struct FreshInstall {
    QString downloadUrl;
    QString message;
};

struct ReleaseIndexItem {
    QString release; // address of the release descriptor, maybe relative to the index
    QString version;
    std::optional<qint64> buildNumber;
    QString platform;
    QString channel = QStringLiteral("stable");
    bool mandatory = false;
    std::optional<FreshInstall> freshInstall;
    std::optional<ReleaseRollout> rollout;
};

// The release index ("app-archive.json") the update server publishes.
class ReleaseIndex {
public:
    // Throws UpdateException with the rule the document breaks.
    static ReleaseIndex fromJson(const QByteArray& document);

    int schemaVersion = 0;
    QString appName;
    std::optional<SupportPolicy> supportPolicy;
    QList<ReleaseIndexItem> items;
};

} // namespace pewmark
