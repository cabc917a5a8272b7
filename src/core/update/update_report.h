#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace pewmark {

// What a user may copy and send when an update fails. Built to be shared: it carries no token,
// no user name, no address from the settings and no local path.
class UpdateReport {
public:
    QDateTime generatedAt;
    QString platform;
    QString channel;
    QString appVersion;
    QString offeredVersion;
    QString failure;
    QStringList diagnostics; // oldest first

    QString toText() const;
    // Removes addresses, the user's name and home folder from a line meant for the report.
    static QString redact(const QString& line);
};

} // namespace pewmark
