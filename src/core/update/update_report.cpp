/*
 * Turns the fields of an update report into plain text, one line per field and then the
 * diagnostics. The failure and each diagnostics entry pass through redact on the way; the other
 * fields are written as they stand.
 */
#include "update/update_report.h"

#include <QDir>
#include <QRegularExpression>

namespace pewmark {

QString UpdateReport::redact(const QString& line) {
    QString out = line;
    // Any address may carry a token in its query or user part, and the feed's addresses come from
    // the settings: none of them leaves the machine in a report.
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s\"'<>]*"));
    // Must run before the user name step: the pattern stops at "<", so an address already holding
    // "<user>" would keep its tail, query included.
    out.replace(address, QStringLiteral("<address>"));
    const QString home = QDir::homePath();
    // A home of "/" would turn every slash into "~".
    if (home.size() > 1) {
        out.replace(home, QStringLiteral("~"), Qt::CaseInsensitive);
        // homePath uses forward slashes; this catches the backslash form on Windows.
        out.replace(QDir::toNativeSeparators(home), QStringLiteral("~"), Qt::CaseInsensitive);
    }
    for (const char* variable : {"USERNAME", "USER", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(variable);
        // An unset variable gives an empty name, whose pattern would match at every word boundary.
        // Whole words only: "ann" leaves "annual" alone.
        if (user.size() >= 2) {
            static const QString pattern = QStringLiteral("\\b%1\\b");
            out.replace(QRegularExpression(pattern.arg(QRegularExpression::escape(user)),
                                           QRegularExpression::CaseInsensitiveOption),
                        QStringLiteral("<user>"));
        }
    }
    return out;
}

QString UpdateReport::toText() const {
    QStringList lines;
    lines << QStringLiteral("Update Problem Report");
    lines << QStringLiteral("Generated: %1").arg(generatedAt.toUTC().toString(Qt::ISODate));
    lines << QStringLiteral("Platform: %1").arg(platform);
    lines << QStringLiteral("Channel: %1").arg(channel);
    lines << QStringLiteral("App version: %1").arg(appVersion);
    lines << QStringLiteral("Offered version: %1")
                 .arg(offeredVersion.isEmpty() ? QStringLiteral("none") : offeredVersion);
    lines << QStringLiteral("Failure: %1").arg(redact(failure));
    lines << QStringLiteral("Recent diagnostics:");
    if (diagnostics.isEmpty()) {
        lines << QStringLiteral("  (none)");
    }
    for (const QString& entry : diagnostics) {
        lines << QStringLiteral("  ") + redact(entry);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace pewmark
