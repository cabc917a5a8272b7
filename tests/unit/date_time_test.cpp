#include "models/date_time.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace pewmark;

TEST(DateTime, WholeSecondsRoundDownAlsoBeforeEpoch) {
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(1'999'999).secondsSinceEpoch(), 1);
    // Cutting off toward zero would give 0. Rounding down gives second -1 with microsecond
    // 999'999, which add up to -1 again.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1).secondsSinceEpoch(), -1);
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1'000'000).secondsSinceEpoch(), -1);
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1).microsecond(), 999'999);
}

TEST(DateTime, UtcFlagChangesPartsNotTheInstant) {
    const DateTime utc = DateTime::utc(2025, 3, 9, 2, 15, 30, 250'000);
    EXPECT_TRUE(utc.isUtc());
    EXPECT_EQ(utc, utc.toLocal());
    EXPECT_EQ(utc.date(), QDate(2025, 3, 9));
    EXPECT_EQ(utc.time(), QTime(2, 15, 30, 250));
    EXPECT_EQ(utc.microsecond(), 250'000);
    EXPECT_EQ(utc.toLocal().startOfLocalDay().toLocal().time(), QTime(0, 0));
}

// A listed day is tested by its bounds instead of converting every record's time: the bounds must
// agree with the local date exactly, also on the days a clock change makes 23 or 25 hours long and
// where the change skips midnight itself.
TEST(LocalDay, BoundsAgreeWithTheLocalDateAcrossClockChanges) {
    struct Case {
        const char* zone;
        QDate day;
        qint64 hours; // the day's length
    };
    const Case cases[] = {
        {"HKT-8", QDate(2025, 3, 9), 24},
        {"NST3:30", QDate(2025, 3, 9), 24},
#ifndef Q_OS_WIN // Windows' C library reads a TZ rule string with its own US rule, not the one written
        {"CET-1CEST,M3.5.0,M10.5.0/3", QDate(2025, 3, 30), 23},     // spring forward at 02:00
        {"CET-1CEST,M3.5.0,M10.5.0/3", QDate(2025, 10, 26), 25},    // fall back at 03:00
        {"<-03>3<-02>,M10.1.0/0,M2.3.0/0", QDate(2025, 10, 5), 23}, // midnight does not exist: day starts 01:00
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        const test::ScopedTimeZone zone(c.zone);
        const LocalDay day = LocalDay::of(c.day);
        EXPECT_EQ((day.end.secondsSinceEpoch() - day.start.secondsSinceEpoch()) / 3600, c.hours);
        // Every quarter of an hour from two hours before the nominal midnight to two after the next.
        const DateTime from = DateTime::utc(c.day.year(), c.day.month(), c.day.day()).addSeconds(-16 * 3600);
        for (int quarter = 0; quarter < 4 * 60; ++quarter) {
            for (const std::int64_t nudge : {std::int64_t{-1}, std::int64_t{0}}) {
                const DateTime t = from.addSeconds(quarter * 900).addMicroseconds(nudge);
                ASSERT_EQ(day.contains(t), t.toLocal().date() == c.day) << t.microsecondsSinceEpoch();
            }
        }
    }
}

// St. John's: the clocks go forward on 9 March 2025 and back on 2 November.
TEST(DateTime, ALocalDayIsShorterOrLongerOnTheDaysTheClocksChange) {
#ifdef Q_OS_WIN
    // The C library follows the Windows zone (scripts/windows-test gives Wine St. John's); a TZ rule
    // string would only get Windows' own reading of it.
    const pewmark::test::ScopedTimeZone zone(nullptr);
    TIME_ZONE_INFORMATION info;
    GetTimeZoneInformation(&info);
    ASSERT_EQ(std::wstring(info.StandardName), L"Newfoundland Standard Time")
        << "Wine takes its zone from TZ=America/St_Johns";
#else
    const pewmark::test::ScopedTimeZone zone("NST3:30NDT,M3.2.0,M11.1.0");
#endif
    const struct {
        DateTime noon;
        std::int64_t hours;
    } cases[] = {{DateTime::local(2025, 3, 9, 12, 0), 23},
                 {DateTime::local(2025, 11, 2, 12, 0), 25},
                 {DateTime::local(2025, 7, 15, 12, 0), 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noon.date().toString(Qt::ISODate).toStdString());
        const DateTime start = c.noon.startOfLocalDay();
        const DateTime next = c.noon.startOfNextLocalDay();
        EXPECT_EQ(next.secondsSinceEpoch() - start.secondsSinceEpoch(), c.hours * 3600);
        EXPECT_EQ(next.toLocal().date(), c.noon.date().addDays(1));
        EXPECT_EQ(next.toLocal().time(), QTime(0, 0));
        const DateTime dayAfterAtHalfPastMidnight = DateTime::local(
            next.toLocal().date().year(), next.toLocal().date().month(), next.toLocal().date().day(), 0, 30, 0, 250);
        const DateTime dayBefore = dayAfterAtHalfPastMidnight.addLocalDays(-1);
        EXPECT_EQ(dayBefore.toLocal().date(), c.noon.date()) << "a day back is the calendar day before";
        EXPECT_EQ(dayBefore.toLocal().time(), QTime(0, 30));
        EXPECT_EQ(dayBefore.microsecond(), 250);
    }
}
