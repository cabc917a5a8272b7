/*
 * Covers the PIN and the on/off switch of door station mode, both kept in preferences. A PIN
 * passes the format check, is hashed with a salt and stored as text, and later attempts are
 * matched against that text. Anything that fails to parse or match must count as a wrong PIN.
 */
#include "platform/in_memory_preferences.h"
#include "platform/pin_hash.h"
#include "state/door_station_settings.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pewmark {
namespace {

using test::await;

// The last case has four full-width digits: its length is fine, but only ASCII digits count.
TEST(DoorStationSettingsTest, PinsAreFourToTwelveDigits) {
    const struct {
        const char* pin;
        bool ok;
    } cases[] = {
        {"", false},     {"123", false},   {"1234", true},     {"123456789012", true}, {"1234567890123", false},
        {"12a4", false}, {"12 34", false}, {"１２３４", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(!DoorStationSettings::pinProblem(QString::fromUtf8(c.pin)).has_value(), c.ok);
    }
    EXPECT_EQ(DoorStationSettings::pinProblem(QStringLiteral("12")), QStringLiteral("The PIN must be 4 to 12 digits"));
}

TEST(DoorStationSettingsTest, StoresOnlyASaltedHashThatTellsTheRightPin) {
    InMemoryPreferences preferences;
    DoorStationSettings settings(preferences);
    EXPECT_FALSE(await(settings.hasPin()));
    EXPECT_FALSE(await(settings.checkPin(QStringLiteral("2468")))) << "no PIN set opens nothing";
    // The format check comes before any write, so a refused PIN leaves the preferences without
    // one.
    EXPECT_THROW(await(settings.setPin(QStringLiteral("12"))), std::invalid_argument);
    EXPECT_FALSE(await(settings.hasPin()));

    await(settings.setPin(QStringLiteral("246813")));
    const QString stored = preferences.values().value(QString::fromLatin1(DoorStationSettings::pinHashKey)).toString();
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$200000$"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("246813")));
    // Looks through all stored values, not just the hash key, so a copy of the PIN kept under
    // another key would also fail.
    for (const QVariant& value : preferences.values()) {
        EXPECT_FALSE(value.toString().contains(QStringLiteral("246813"))) << "the PIN is nowhere in clear";
    }
    EXPECT_TRUE(await(settings.checkPin(QStringLiteral("246813"))));
    EXPECT_FALSE(await(settings.checkPin(QStringLiteral("246814"))));
    EXPECT_FALSE(await(settings.checkPin(QString())));

    // Setting the same PIN again gives a different stored text, so two stored texts cannot be
    // compared to tell whether the PINs are equal.
    await(settings.setPin(QStringLiteral("246813")));
    EXPECT_NE(preferences.values().value(QString::fromLatin1(DoorStationSettings::pinHashKey)).toString(), stored)
        << "a fresh salt each time";
}

TEST(DoorStationSettingsTest, AStoredTextThatIsNotOursOpensNothing) {
    // The later cases reuse parts of this valid text and spoil one field each: the scheme name,
    // the round count (0 or far too large), the third part, or the length of the last. The check
    // that it matches first shows that a refusal comes from the spoiled field.
    const QString good = pin_hash::make(QStringLiteral("1234"), 1'000);
    ASSERT_TRUE(pin_hash::matches(QStringLiteral("1234"), good));
    QStringList parts = good.split(QLatin1Char('$'));
    const QString cases[] = {
        QString(),
        QStringLiteral("1234"),
        QStringLiteral("md5$1000$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$0$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$999999999$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$1000$!!$%1").arg(parts[3]),
        QStringLiteral("pbkdf2-sha256$1000$%1$%2").arg(parts[2], parts[3].left(8)),
    };
    for (const QString& stored : cases) {
        SCOPED_TRACE(stored.toStdString());
        EXPECT_FALSE(pin_hash::matches(QStringLiteral("1234"), stored));
    }
}

TEST(DoorStationSettingsTest, TheModeIsOffUntilTurnedOnAndStaysForTheNextStart) {
    InMemoryPreferences preferences;
    // Each call uses a new settings object over the same preferences, as after a restart, so the
    // mode can only come from what was stored.
    EXPECT_FALSE(await(DoorStationSettings(preferences).isEnabled()));
    await(DoorStationSettings(preferences).setEnabled(true));
    EXPECT_TRUE(await(DoorStationSettings(preferences).isEnabled()));
    await(DoorStationSettings(preferences).setEnabled(false));
    EXPECT_FALSE(await(DoorStationSettings(preferences).isEnabled()));
}

} // namespace
} // namespace pewmark
