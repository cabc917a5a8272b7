#include "models/date_time.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace pewmark;

TEST(DateTime, WholeSecondsRoundDownAlsoBeforeEpoch) {
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(1'999'999).secondsSinceEpoch(), 1);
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
        {"<+08>-8", QDate(2025, 3, 9), 24},
        {"<-0330>3:30", QDate(2025, 3, 9), 24},
        {"CET-1CEST,M3.5.0,M10.5.0/3", QDate(2025, 3, 30), 23},     // spring forward at 02:00
        {"CET-1CEST,M3.5.0,M10.5.0/3", QDate(2025, 10, 26), 25},    // fall back at 03:00
        {"<-03>3<-02>,M10.1.0/0,M2.3.0/0", QDate(2025, 10, 5), 23}, // midnight does not exist: day starts 01:00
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
