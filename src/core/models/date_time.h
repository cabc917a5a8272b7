#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <compare>
#include <cstdint>

namespace pewmark {

// An instant with microsecond precision and a flag telling whether it is held in UTC or in the
// device's local zone. The flag changes how it is written out, never which instant it is.
class DateTime {
public:
    constexpr DateTime() = default;

    static constexpr DateTime fromMicrosecondsSinceEpoch(std::int64_t us, bool utc = false) {
        DateTime d;
        d.m_us = us;
        d.m_utc = utc;
        return d;
    }
    // Whole seconds since 1970-01-01 UTC, read back as local time (the offline store's form).
    static constexpr DateTime fromSecondsSinceEpoch(std::int64_t s, bool utc = false) {
        return fromMicrosecondsSinceEpoch(s * 1'000'000, utc);
    }
    static DateTime fromQDateTime(const QDateTime& dt);
    // A local date-time built from calendar parts (seconds and microseconds optional).
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int microsecond = 0);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int microsecond = 0);
    // The wall clock; code that must be testable takes a Clock instead.
    static DateTime currentLocal();

    constexpr std::int64_t microsecondsSinceEpoch() const { return m_us; }
    // Rounded down to the whole second, also before 1970.
    constexpr std::int64_t secondsSinceEpoch() const {
        return m_us >= 0 ? m_us / 1'000'000 : -((-m_us + 999'999) / 1'000'000);
    }
    constexpr std::int64_t millisecondsSinceEpoch() const {
        return m_us >= 0 ? m_us / 1'000 : -((-m_us + 999) / 1'000);
    }
    constexpr bool isUtc() const { return m_utc; }

    constexpr DateTime toUtc() const { return fromMicrosecondsSinceEpoch(m_us, true); }
    constexpr DateTime toLocal() const { return fromMicrosecondsSinceEpoch(m_us, false); }
    constexpr DateTime addMicroseconds(std::int64_t us) const { return fromMicrosecondsSinceEpoch(m_us + us, m_utc); }
    constexpr DateTime addSeconds(std::int64_t s) const { return addMicroseconds(s * 1'000'000); }

    // Qt view in the zone the instant is held in (milliseconds precision).
    QDateTime toQDateTime() const;
    // Calendar parts in the zone the instant is held in.
    QDate date() const;
    QTime time() const;
    int microsecond() const; // 0..999999 within the second
    // Offset from UTC in seconds of the zone the instant is held in, at that instant.
    int offsetFromUtcSeconds() const;
    // Local midnight at the start of this instant's local calendar day.
    DateTime startOfLocalDay() const;
    // Local midnight at the start of the next local calendar day: 23 or 25 hours later on the days the
    // clocks change, so a day's range never spills into the next day or loses its last hour.
    DateTime startOfNextLocalDay() const;
    // The same local wall time `days` calendar days away (keeping the UTC flag): across a clock change
    // that is 23 or 25 hours per day, not 24.
    DateTime addLocalDays(int days) const;

    // Instants compare by the moment only, like the UTC flag never mattered.
    friend constexpr bool operator==(const DateTime& a, const DateTime& b) { return a.m_us == b.m_us; }
    friend constexpr std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
        return a.m_us <=> b.m_us;
    }

private:
    std::int64_t m_us = 0;
    bool m_utc = false;
};

// The instants of one local calendar day, from its midnight up to the next one (23 or 25 hours
// across a daylight-saving change). Testing an instant against the bounds costs two compares,
// where asking each instant for its local date converts it through the time zone every time.
struct LocalDay {
    DateTime start;
    DateTime end;

    static LocalDay of(const QDate& date);
    constexpr bool contains(const DateTime& t) const { return t >= start && t < end; }
};

} // namespace pewmark
