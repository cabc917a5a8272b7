/*
 * Turns attendance data into the texts shown to the user: times, check-in methods, names and
 * congregations. The functions keep no state, and where optional data is absent or empty they fall
 * back to another field or to a translated "Unknown".
 */
#include "widgets/attendance_format.h"

#include "models/attendance_time.h"
#include "platform/app_language.h"

#include <QDateTime>
#include <QTimeZone>

#include <array>

namespace pewmark {

namespace {

// Present but empty counts as no text; a string of spaces still counts as text.
bool hasText(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

} // namespace

QString AttendanceFormat::formatTime(const DateTime& time) {
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Shift the instant and read it as UTC: the calendar parts are then those of UTC+8.
    const QDateTime shifted = QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), QTimeZone::utc())
                                  .addSecs(kPortalUtcOffsetSeconds);
    const QDate date = shifted.date();
    if (AppLanguage::instance().current() != QLatin1String(AppLanguage::kEnglish)) {
        // The translation gives the order of its language; the calendar parts stay those of UTC+8.
        return AppLanguage::locale().toString(shifted, tr("MMM d, yyyy 'at' h:mm AP", "date and time format"));
    }
    const QTime clock = shifted.time();
    const int hour = clock.hour();
    // Hour 0 gives 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    const int h12 = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    return QStringLiteral("%1 %2, %3 at %4:%5 %6")
        .arg(QString::fromLatin1(kMonths.at(static_cast<std::size_t>(date.month() - 1))))
        .arg(date.day())
        .arg(date.year())
        .arg(h12)
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString AttendanceFormat::formatCheckInMethod(const std::optional<QString>& method) {
    // Lower-cased first, so "NFC_Card" matches too. A missing method becomes an empty string and
    // ends up as unknown.
    const QString m = method ? method->toLower() : QString();
    if (m == QLatin1String("manual")) {
        return tr("✋ Manual");
    }
    if (m == QLatin1String("nfc_card")) {
        return tr("🎫 NFC Card");
    }
    if (m == QLatin1String("mobile_app")) {
        return tr("📱 Mobile App");
    }
    return tr("❓ Unknown");
}

// The Chinese name wins when both are filled in; an empty one is passed over for the English name.
QString AttendanceFormat::displayName(const Person& person) {
    if (hasText(person.chineseName())) {
        return *person.chineseName();
    }
    if (hasText(person.englishName())) {
        return *person.englishName();
    }
    return tr("Unknown");
}

// A person without a named congregation is shown under the one that holds the service, so a
// visitor with none recorded appears under the host.
QString AttendanceFormat::homeCongregation(const AttendanceRecord& record) {
    const std::optional<PersonCongregation>& own = record.people().congregation();
    if (own && !own->congregationName().isEmpty()) {
        return own->congregationName();
    }
    return record.service().congregation().congregationName();
}

} // namespace pewmark
