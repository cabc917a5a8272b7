#pragma once

#include "update/release_index.h"

#include <optional>

namespace pewmark {

// The version of the application that is running, as the feed compares it.
struct RunningVersion {
    QString version;
    std::optional<qint64> buildNumber;
};

// Which release of the index, if any, the running application is offered.
class ReleaseChoice {
public:
    // Build numbers decide when both sides have one; otherwise the version names, as semantic versions.
    static bool isNewer(const QString& version, std::optional<qint64> buildNumber, const RunningVersion& than);

    // The newest item for `platform` on the stable channel, fully rolled out, newer than `running`.
    static std::optional<ReleaseIndexItem> newest(const QList<ReleaseIndexItem>& items, const QString& platform,
                                                  const RunningVersion& running);
};

} // namespace pewmark
