/*
 * Supplies fixed sample people, churches and attendance records for widget tests, plus the path a
 * screenshot is saved under. The constants build on one another, region, then churches, then
 * service, so their order must stay.
 */
#pragma once

#include "models/attendance.h"
#include "models/church.h"
#include "models/service.h"

#include <QDir>
#include <QString>
#include <QWidget>

#include <optional>

namespace pewmark::test {

inline const Region kViewsRegion(1, QStringLiteral("North"), QString(), QString());
inline const Church kViewsChurch(7, QStringLiteral("Grace Church"), kViewsRegion, 1, QString(), QString());
inline const Church kOtherChurch(8, QStringLiteral("Hope Church"), kViewsRegion, 1, QString(), QString());
inline const Service kViewsService(10, QStringLiteral("Sunday 9am"), kViewsChurch, QString(), QString());

// Arguments left out stay empty optionals. A null `home` gives a person without a congregation;
// kOtherChurch gives congregation id 8.
inline Person viewsPerson(std::int64_t id, std::optional<QString> chinese,
                          std::optional<QString> english = std::nullopt, std::optional<QString> photo = std::nullopt,
                          const Church* home = nullptr, std::optional<QString> hp = std::nullopt) {
    return Person({.id = id,
                   .chineseName = std::move(chinese),
                   .englishName = std::move(english),
                   .hp = std::move(hp),
                   .photoUrl = std::move(photo),
                   .congregation = home ? std::optional<PersonCongregation>(
                                              PersonCongregation(home->id(), home->congregationName()))
                                        : std::nullopt});
}

// Every record belongs to kViewsService. Leaving out the method means "nfc_card", so pass
// std::nullopt for a record without one.
inline AttendanceRecord viewsRecord(std::int64_t id, Person person, DateTime time,
                                    std::optional<QString> method = QStringLiteral("nfc_card")) {
    return AttendanceRecord(id, std::move(person), kViewsService, time, std::move(method));
}

// Where screenshots go: the test scratch folder of the build tree.
inline QString viewsScreenshotPath(const QString& name) {
    const QString root = qEnvironmentVariable("PEWMARK_TEST_TMP", QDir::tempPath());
    const QString dir = root + QStringLiteral("/screenshots");
    // mkpath() also succeeds when the folder already exists, so repeated calls are fine; without
    // it, saving into a missing folder would fail.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

} // namespace pewmark::test
