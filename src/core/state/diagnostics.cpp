/*
 * Builds the support text as a list of lines joined at the end. What the caller gathered in Inputs
 * goes in first, then the store is asked for its queue counts and its people cache, and the log's
 * lines close the text. The two store sections have separate try blocks, so a failure in one still
 * leaves the other's figures and the log.
 */
#include "state/diagnostics.h"

#include "platform/support_log.h"
#include "store/offline_database.h"

#include <QSysInfo>

#include <exception>

namespace pewmark {

namespace {

// Each unit is kept until two of the next one have passed, and the division rounds down: 119 gives
// "119 s ago", 120 gives "2 min ago", 7199 gives "119 min ago" and 7200 gives "2 h ago". Minutes,
// hours and days therefore start at 2, and no singular form is needed.
QString age(std::int64_t seconds) {
    // Negative when the cache's stamp is later than `now`, as after the PC's clock was set back.
    if (seconds < 0) {
        return QStringLiteral("in the future (check the clock)");
    }
    if (seconds < 120) {
        return QStringLiteral("%1 s ago").arg(seconds);
    }
    if (seconds < 2 * 3600) {
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    }
    if (seconds < 2 * 86400) {
        return QStringLiteral("%1 h ago").arg(seconds / 3600);
    }
    return QStringLiteral("%1 days ago").arg(seconds / 86400);
}

} // namespace

// `inputs` is taken by value so that it survives the suspensions below; `database` is only
// referenced and must outlive the task.
QCoro::Task<QString> Diagnostics::collect(OfflineDatabase& database, Inputs inputs) {
    QStringList lines;
    lines << QStringLiteral("Pewmark Scanner diagnostics");
    lines << QStringLiteral("Generated: %1").arg(inputs.now.toQDateTime().toString(Qt::ISODate));
    lines << QStringLiteral("Version: %1 (build %2)").arg(QStringLiteral(PEWMARK_VERSION)).arg(PEWMARK_BUILD_NUMBER);
    lines << QStringLiteral("OS: %1 (%2 %3, %4)")
                 .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                      QSysInfo::currentCpuArchitecture());
    lines << QStringLiteral("Settings present: %1")
                 .arg(inputs.settingNames.isEmpty() ? QStringLiteral("none")
                                                    : inputs.settingNames.join(QStringLiteral(", ")));
    if (!inputs.settingNames.contains(QLatin1String(kTrustedPublicKeysSetting))) {
        lines << QStringLiteral("releases are not signature-checked");
    }
    lines
        << QStringLiteral("Connectivity: %1").arg(inputs.online ? QStringLiteral("online") : QStringLiteral("offline"));
    // A sync error quotes the portal's reply, which can hold people's data.
    lines << SupportLog::capQuotedReplyBody(
        QStringLiteral("Last sync error: %1").arg(inputs.lastSyncError.value_or(QStringLiteral("none"))));

    try {
        const std::vector<QueueStatusCount> counts = co_await database.getQueueCountsByStatus();
        QStringList parts;
        for (const QueueStatusCount& count : counts) {
            parts << QStringLiteral("%1 %2").arg(count.status).arg(count.count);
        }
        // No counts at all reads "empty", which keeps an empty queue apart from one that cannot be
        // read.
        lines << QStringLiteral("Queue: %1")
                     .arg(parts.isEmpty() ? QStringLiteral("empty") : parts.join(QStringLiteral(", ")));
    } catch (const std::exception& e) {
        lines << QStringLiteral("Queue: cannot be read (%1)").arg(QString::fromUtf8(e.what()));
    }
    // The line is added only after both reads succeed, so a failure in either gives the one
    // "cannot be read" line.
    try {
        const std::int64_t people = co_await database.getCachedPeopleCount();
        const std::optional<DateTime> cachedAt = co_await database.getPeopleCachedAt();
        lines << QStringLiteral("People cache: %1 people, %2")
                     .arg(people)
                     .arg(cachedAt ? QStringLiteral("filled %1 (%2)")
                                         .arg(cachedAt->toQDateTime().toString(Qt::ISODate),
                                              age(inputs.now.secondsSinceEpoch() - cachedAt->secondsSinceEpoch()))
                                   : QStringLiteral("never filled"));
    } catch (const std::exception& e) {
        lines << QStringLiteral("People cache: cannot be read (%1)").arg(QString::fromUtf8(e.what()));
    }

    lines << QString();
    lines << QStringLiteral("Last %1 log lines:").arg(inputs.logLines.size());
    // Lines written before the log capped replies, or by another build, are capped here too.
    for (const QString& line : inputs.logLines) {
        lines << SupportLog::capQuotedReplyBody(line);
    }
    co_return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace pewmark
