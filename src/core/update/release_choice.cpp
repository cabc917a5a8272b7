/*
 * Picks an update in one pass over the index: an item must pass the platform, channel, rollout and
 * newer-than-running tests before it competes with the best so far under the same isNewer rule.
 */
#include "update/release_choice.h"

#include "update/semantic_version.h"

namespace pewmark {

bool ReleaseChoice::isNewer(const QString& version, std::optional<qint64> buildNumber, const RunningVersion& than) {
    // Build 41 of 1.2.0 beats build 40 of 1.3.0, and equal builds are not newer, whatever the
    // version names say.
    if (buildNumber && than.buildNumber) {
        return *buildNumber > *than.buildNumber;
    }
    return isOlderVersion(than.version, version);
}

std::optional<ReleaseIndexItem> ReleaseChoice::newest(const QList<ReleaseIndexItem>& items, const QString& platform,
                                                      const RunningVersion& running) {
    std::optional<ReleaseIndexItem> best;
    for (const ReleaseIndexItem& item : items) {
        if (item.platform != platform || item.channel != QStringLiteral("stable")) {
            continue;
        }
        // A partial rollout is never offered: this client takes part only in complete ones.
        if (item.rollout && item.rollout->percentage != 100) {
            continue;
        }
        if (!isNewer(item.version, item.buildNumber, running)) {
            continue;
        }
        // Strictly newer, so of two equal items the one listed first stays.
        if (!best || isNewer(item.version, item.buildNumber, RunningVersion{best->version, best->buildNumber})) {
            best = item;
        }
    }
    return best;
}

} // namespace pewmark
