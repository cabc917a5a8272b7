/*
 * Checks that DateTime rounds whole seconds down and that its UTC flag affects the calendar parts
 * but not equality.
 */
#include "models/date_time.h"

#include <gtest/gtest.h>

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
