/*
 * Moves between a plain microsecond count and Qt's calendar types, which do the time zone work. Qt
 * counts in milliseconds, so the microseconds below that are split off and added back by hand
 * wherever they must survive.
 */
#include "models/date_time.h"

#include <QTimeZone>

namespace pewmark {

namespace {
constexpr std::int64_t kUsPerMs = 1000;

// Rounds toward minus infinity, where C++ division rounds toward zero: -1500 / 1000 gives -2, not
// -1, so the part left over (500) is never negative for a positive divisor.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

DateTime fromParts(const QDate& date, int hour, int minute, int second, int microsecond, Qt::TimeSpec spec) {
    const QDateTime dt(date, QTime(hour, minute, second), spec);
    return DateTime::fromMicrosecondsSinceEpoch(dt.toMSecsSinceEpoch() * kUsPerMs + microsecond, spec == Qt::UTC);
}
} // namespace

DateTime DateTime::fromQDateTime(const QDateTime& dt) {
    // Any spec other than Qt::UTC, a fixed offset included, is held as local; the instant stays
    // the same.
    return fromMicrosecondsSinceEpoch(dt.toMSecsSinceEpoch() * kUsPerMs, dt.timeSpec() == Qt::UTC);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return fromParts(QDate(year, month, day), hour, minute, second, microsecond, Qt::LocalTime);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return fromParts(QDate(year, month, day), hour, minute, second, microsecond, Qt::UTC);
}

DateTime DateTime::currentLocal() {
    return fromQDateTime(QDateTime::currentDateTime());
}

QDateTime DateTime::toQDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_us, kUsPerMs), m_utc ? Qt::UTC : Qt::LocalTime);
}

QDate DateTime::date() const {
    return toQDateTime().date();
}

QTime DateTime::time() const {
    return toQDateTime().time();
}

int DateTime::microsecond() const {
    // One microsecond before 1970 gives 999999, not -1.
    return static_cast<int>(m_us - floorDiv(m_us, 1'000'000) * 1'000'000);
}

int DateTime::offsetFromUtcSeconds() const {
    return m_utc ? 0 : toQDateTime().offsetFromUtc();
}

DateTime DateTime::startOfLocalDay() const {
    const QDate day = toLocal().date();
    // Qt's startOfDay gives the first moment that exists, as some zones skip midnight when the
    // clocks change.
    return fromQDateTime(day.startOfDay(Qt::LocalTime));
}

DateTime DateTime::startOfNextLocalDay() const {
    return fromQDateTime(toLocal().date().addDays(1).startOfDay(Qt::LocalTime));
}

DateTime DateTime::addLocalDays(int days) const {
    const QDateTime moved = toLocal().toQDateTime().addDays(days);
    // The moved time has only milliseconds, so the remainder of the original count is added back:
    // 1234567 contributes its last 567.
    return fromMicrosecondsSinceEpoch(
        moved.toMSecsSinceEpoch() * kUsPerMs + (m_us - floorDiv(m_us, kUsPerMs) * kUsPerMs), m_utc);
}

LocalDay LocalDay::of(const QDate& date) {
    return {DateTime::fromQDateTime(date.startOfDay(Qt::LocalTime)),
            DateTime::fromQDateTime(date.addDays(1).startOfDay(Qt::LocalTime))};
}

} // namespace pewmark
