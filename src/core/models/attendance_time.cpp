/*
 * Converts DateTime instants to and from the portal's wall clock and ISO 8601 text. The portal
 * side shifts an instant by the fixed kPortalUtcOffsetSeconds and reads the result as UTC, which
 * keeps the PC's own zone out of the calculation; portalDateTime does the reverse. The text side
 * writes through wallTimeText and reads through Scanner, and its callers decide which zone marking
 * applies.
 */
#include "models/attendance_time.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>

namespace pewmark {

// The hour isn't padded but the minute is, giving "9:05".
QString portalClockText(const DateTime& time) {
    const QTime clock = portalTime(time);
    return QStringLiteral("%1:%2").arg(clock.hour()).arg(clock.minute(), 2, 10, QLatin1Char('0'));
}

namespace {

// With an offset of 28800, 20:00 UTC becomes 04:00 on the next date. The result is only labelled
// UTC, so read its fields but never convert it to another zone.
QDateTime portalWall(const DateTime& time) {
    return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), QTimeZone::utc())
        .addSecs(kPortalUtcOffsetSeconds);
}

} // namespace

QDate portalDate(const DateTime& time) {
    return portalWall(time).date();
}

QTime portalTime(const DateTime& time) {
    return portalWall(time).time();
}

// Reads the fields as UTC and subtracts the offset: at 28800, 09:00 becomes 01:00 UTC. Fractions
// of a second in the given time are dropped.
DateTime portalDateTime(const QDate& date, const QTime& time) {
    return DateTime::utc(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second())
        .addSeconds(-kPortalUtcOffsetSeconds)
        .toLocal();
}

// Both bounds use the same clock time on adjacent dates, so they lie 86400 seconds apart even when
// the PC's clock changes for daylight saving in between.
LocalDay portalDay(const QDate& date) {
    return {portalDateTime(date), portalDateTime(date.addDays(1))};
}

QString portalDateTimeText(const DateTime& time, const QString& format) {
    // The shifted instant read as UTC: its fields are the portal's wall time.
    return portalWall(time).toString(format);
}

QString portalZoneText() {
    // Taking the absolute value first keeps the sign out of both parts: -19800 seconds gives 330
    // minutes and "UTC-05:30".
    const std::int64_t minutes = (kPortalUtcOffsetSeconds < 0 ? -kPortalUtcOffsetSeconds : kPortalUtcOffsetSeconds) / 60;
    return QString::asprintf("UTC%c%02d:%02d", kPortalUtcOffsetSeconds < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                             static_cast<int>(minutes % 60));
}

// The offset is taken at the given instant because a PC zone with daylight saving may match the
// portal for only part of the year.
bool pcZoneDiffersFromPortal(const DateTime& at) {
    return at.toLocal().offsetFromUtcSeconds() != kPortalUtcOffsetSeconds;
}

namespace {

QString wallTimeText(const DateTime& time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    const int micro = time.microsecond();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", date.year(), date.month(), date.day(),
                                     clock.hour(), clock.minute(), clock.second(), micro / 1000);
    // Microseconds appear only when needed: 120000 gives ".120", 123456 gives ".123456".
    if (micro % 1000 != 0) {
        text += QString::asprintf("%03d", micro % 1000);
    }
    return text;
}

// A cursor over ASCII text; every read either consumes exactly what it asked for or fails.
class Scanner {
public:
    // Only a view is kept, so the text must outlive the scanner.
    explicit Scanner(std::string_view text)
        : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    // The '\0' at the end matches no digit or separator, which spares the readers a bounds check
    // of their own.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        ++m_pos;
        return true;
    }

    // On failure out is untouched, but digits already read stay consumed, so callers give up
    // rather than retry.
    bool digits(int count, int& out) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!isDigit(peek())) {
                return false;
            }
            value = value * 10 + (m_text[m_pos++] - '0');
        }
        out = value;
        return true;
    }

    // One or more digits read as a fraction of a second, kept to whole microseconds.
    bool fraction(int& microseconds) {
        if (!isDigit(peek())) {
            return false;
        }
        int value = 0;
        int used = 0;
        while (isDigit(peek())) {
            // Digits after the sixth are skipped without rounding, which also keeps value within
            // int.
            if (used < 6) {
                value = value * 10 + (m_text[m_pos] - '0');
                ++used;
            }
            ++m_pos;
        }
        // Scales short fractions up: "5" becomes 500000.
        for (; used < 6; ++used) {
            value *= 10;
        }
        microseconds = value;
        return true;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

QString attendanceTimeToJson(const DateTime& time) {
    const DateTime local = time.toLocal();
    const int offset = local.offsetFromUtcSeconds();
    // Splitting the absolute value gives -12600 as "-03:30".
    const int absolute = std::abs(offset);
    return wallTimeText(local) +
           QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', absolute / 3600, (absolute / 60) % 60);
}

// Local time gets no marking, so reading it back gives the same instant only under the same PC
// zone.
QString isoDateTimeText(const DateTime& time) {
    return time.isUtc() ? wallTimeText(time) + QLatin1Char('Z') : wallTimeText(time);
}

std::optional<DateTime> parseIsoDateTime(std::string_view text) {
    Scanner in(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micro = 0;
    if (!in.digits(4, year) || !in.take('-') || !in.digits(2, month) || !in.take('-') || !in.digits(2, day)) {
        return std::nullopt;
    }
    if (!in.take('T') && !in.take('t') && !in.take(' ')) {
        return std::nullopt;
    }
    if (!in.digits(2, hour) || !in.take(':') || !in.digits(2, minute)) {
        return std::nullopt;
    }
    // Seconds are optional, and a fraction is accepted only after them.
    if (in.take(':')) {
        if (!in.digits(2, second)) {
            return std::nullopt;
        }
        if ((in.take('.') || in.take(',')) && !in.fraction(micro)) {
            return std::nullopt;
        }
    }
    // Checked before building a DateTime; 30 February, hour 24 and second 60 are all refused.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }

    // Text without a zone is taken as the PC's local time.
    if (in.atEnd()) {
        return DateTime::local(year, month, day, hour, minute, second, micro);
    }
    int offsetSeconds = 0;
    if (!in.take('Z') && !in.take('z')) {
        // The sign is saved before take() moves past it.
        const char sign = in.peek();
        int offsetHours = 0, offsetMinutes = 0;
        if (!(in.take('+') || in.take('-')) || !in.digits(2, offsetHours)) {
            return std::nullopt;
        }
        if (!in.atEnd()) {
            // The result is ignored because the colon is optional: "+08", "+0800" and "+08:00" all
            // pass.
            in.take(':');
            if (!in.digits(2, offsetMinutes)) {
                return std::nullopt;
            }
        }
        if (offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = (sign == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    if (!in.atEnd()) {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 09:00+08:00 becomes 01:00.
    return DateTime::utc(year, month, day, hour, minute, second, micro).addSeconds(-offsetSeconds);
}

} // namespace pewmark
