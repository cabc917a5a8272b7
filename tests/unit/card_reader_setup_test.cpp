/*
 * Replays key events with hand-set times into a measurement that collects a tap's characters and
 * the gaps between them, then hands out a reading when Enter, Tab or a quiet end closes it. The
 * remaining tests pass a gap limit between preferences and a keyboard service. Load and save both
 * need the service, because the limit in use lives there while the preference only carries it to
 * the next start.
 */
#include "input/card_reader_setup.h"
#include "input/hardware_keyboard_service.h"
#include "platform/in_memory_preferences.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace pewmark;

namespace {

using Key = KeyboardEvent::Key;
using Kind = KeyboardEvent::Kind;

TEST(CardReaderMeasurement, TimesEveryKeyOfATapAndNamesItsEnd) {
    std::vector<CardReaderReading> readings;
    CardReaderMeasurement measurement([&](const CardReaderReading& reading) { readings.push_back(reading); });
    qint64 now = 1000;
    // The gap moves a shared clock forward before each event, so skipped events still add time to
    // the next measured gap.
    const auto key = [&](qint64 gap, const char* text, Key k = Key::Other, Kind kind = Kind::Down) {
        now += gap;
        return measurement.handleKeyboardEvent({kind, k, QString::fromLatin1(text), now});
    };
    // A person's Enter or Tab with nothing read is left alone.
    EXPECT_FALSE(key(0, "\r", Key::Enter));
    EXPECT_FALSE(key(0, "\t", Key::Tab));
    EXPECT_TRUE(key(0, "0"));
    // Modifier presses and key releases are let through and do not restart the gap: 10 ms here
    // plus 35 ms before the 4 are reported as 45.
    EXPECT_FALSE(key(10, "", Key::Modifier));
    EXPECT_TRUE(key(35, "4"));
    EXPECT_FALSE(key(5, "4", Key::Other, Kind::Up));
    EXPECT_TRUE(key(40, "a"));
    EXPECT_TRUE(key(45, "2"));
    EXPECT_TRUE(key(90, "b"));
    EXPECT_TRUE(key(45, "\t", Key::Tab));
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].text, QStringLiteral("04a2b"));
    EXPECT_EQ(readings[0].gapsMs, (QList<qint64>{45, 45, 45, 90}));
    EXPECT_EQ(readings[0].terminator, CardReaderReading::Terminator::tab);
    // The four gaps sum to 225, and 225 / 4 is 56.25. The 45 ms before the Tab is not among them.
    EXPECT_DOUBLE_EQ(readings[0].meanGapMs(), 56.25);
    EXPECT_EQ(readings[0].longestGapMs(), 90);
    // One late key is jitter, not the reader's pace.
    EXPECT_EQ(readings[0].paceGapMs(), 45);

    EXPECT_TRUE(key(1000, "1"));
    EXPECT_TRUE(key(3, "2"));
    measurement.endAfterQuiet();
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[1].text, QStringLiteral("12"));
    EXPECT_EQ(readings[1].terminator, CardReaderReading::Terminator::none);
    EXPECT_EQ(readings[1].paceGapMs(), 3);
    // The reading was already handed out, so a second quiet end with nothing collected must not
    // report again.
    measurement.endAfterQuiet();
    EXPECT_EQ(readings.size(), 2u);
}

TEST(CardReaderSettings, SavedLimitIsAppliedAndResetGoesBackToTheDefault) {
    InMemoryPreferences preferences;
    HardwareKeyboardService service;
    test::await(CardReaderSettings::load(preferences, service));
    EXPECT_EQ(service.gapLimitMs(), 30);
    test::await(CardReaderSettings::save(preferences, service, 60));
    EXPECT_EQ(test::await(preferences.getInt(QStringLiteral("card_reader_gap_limit_ms"))), 60);

    HardwareKeyboardService restarted;
    test::await(CardReaderSettings::load(preferences, restarted));
    EXPECT_EQ(restarted.gapLimitMs(), 60);

    test::await(CardReaderSettings::reset(preferences, restarted));
    EXPECT_EQ(restarted.gapLimitMs(), 30);
    EXPECT_EQ(test::await(preferences.getInt(QStringLiteral("card_reader_gap_limit_ms"))), std::nullopt);
}

TEST(CardReaderSettings, AHandEditedLimitOutOfRangeIsNotUsed) {
    InMemoryPreferences preferences;
    // A value outside the range falls back to 30 and is not clamped: setGapLimitMs alone would
    // turn 1000 into its maximum.
    for (const qint64 stored : {qint64{0}, qint64{5}, qint64{71}, qint64{1000}}) {
        test::await(preferences.setInt(QStringLiteral("card_reader_gap_limit_ms"), stored));
        HardwareKeyboardService service;
        test::await(CardReaderSettings::load(preferences, service));
        EXPECT_EQ(service.gapLimitMs(), 30) << stored;
    }
}

} // namespace
