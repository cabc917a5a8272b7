#include "input/key_positions.h"
#include "models/card_number_format.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pewmark;

namespace {

using Format = CardNumberFormat;

// One card written each way; "-" where the form does not exist within 20 characters.
struct Uid {
    const char* name;
    const char* hex;
    const char* decimal;
    const char* reversedHex;
};

const Uid kUids[] = {
    {"FourBytes", "04A2B3C4", "0077771716", "C4B3A204"},
    {"FourBytesLeadingZeroByte", "00BC614E", "0012345678", "4E61BC00"},
    {"FourBytesAllOnes", "FFFFFFFF", "4294967295", "FFFFFFFF"},
    {"SevenBytes", "04E1A2B3C4D580", "01373988823815552", "80D5C4B3A2E104"},
    {"SevenBytesLeadingZeros", "0000000000002A", "00000000000000042", "2A000000000000"},
    {"TenBytes", "04E1A2B3C4D5E6F70819", "-", "1908F7E6D5C4B3A2E104"},
};

const char* form(const Uid& uid, Format format) {
    return format == Format::hex ? uid.hex : format == Format::decimal ? uid.decimal : uid.reversedHex;
}

TEST(CardNumberFormat, EveryFormOfAUidConvertsToEveryOther) {
    for (const Uid& uid : kUids) {
        const std::optional<QByteArray> bytes = uidFromCardNumber(QString::fromLatin1(uid.hex), Format::hex);
        ASSERT_TRUE(bytes) << uid.name;
        for (const Format from : kCardNumberFormats) {
            const QString number = QString::fromLatin1(form(uid, from));
            if (number == QLatin1String("-")) {
                EXPECT_EQ(cardNumberFromUid(*bytes, from), std::nullopt) << uid.name;
                continue;
            }
            EXPECT_EQ(cardNumberFromUid(*bytes, from), number)
                << uid.name << " " << cardNumberFormatName(from).toStdString();
            for (const Format to : kCardNumberFormats) {
                const QString expected = QString::fromLatin1(form(uid, to));
                if (expected == QLatin1String("-")) {
                    continue;
                }
                EXPECT_EQ(directorySpellings(number, from, to).value(0), expected)
                    << uid.name << ": " << cardNumberFormatName(from).toStdString() << " to "
                    << cardNumberFormatName(to).toStdString();
            }
        }
    }
}

TEST(CardNumberFormat, NumbersThatAreNoUidInAFormAreLookedUpAsRead) {
    const struct {
        const char* number;
        Format from;
        Format to;
    } cases[] = {
        {"04A2B3C4D", Format::hex, Format::decimal},             // odd length
        {"04A2B3C4D5", Format::hex, Format::decimal},            // 5 bytes
        {"04A2B3G4", Format::hex, Format::reversedHex},          // not hex
        {"1234567A", Format::decimal, Format::hex},              // not decimal
        {"999999999999999999999", Format::decimal, Format::hex}, // longer than a card number
        {"04E1A2B3C4D5E6F70819", Format::hex, Format::decimal},  // a 10-byte UID has no decimal form
    };
    for (const auto& c : cases) {
        const QString number = QString::fromLatin1(c.number);
        EXPECT_EQ(directorySpellings(number, c.from, c.to), QStringList{number}) << c.number;
    }
}

TEST(CardNumberFormat, ADecimalDirectoryIsAlsoAskedWithoutLeadingZeros) {
    EXPECT_EQ(directorySpellings(QStringLiteral("00BC614E"), Format::hex, Format::decimal),
              (QStringList{QStringLiteral("0012345678"), QStringLiteral("12345678")}));
    // Case does not matter in hex; the directory's spelling is upper case.
    EXPECT_EQ(directorySpellings(QStringLiteral("c4b3a204"), Format::reversedHex, Format::hex),
              QStringList{QStringLiteral("04A2B3C4")});
    // Fewer digits than the full width read the same.
    EXPECT_EQ(directorySpellings(QStringLiteral("77771716"), Format::decimal, Format::hex),
              QStringList{QStringLiteral("04A2B3C4")});
}

TEST(CardNumberFormat, RandomUidsAreLeftAlone) {
    for (const char* number : {"08A1B2C3", "08000000", "08ffffff"}) {
        const QString text = QString::fromLatin1(number);
        EXPECT_TRUE(isRandomUid(*uidFromCardNumber(text, Format::hex))) << number;
        for (const Format to : {Format::decimal, Format::reversedHex}) {
            EXPECT_EQ(directorySpellings(text, Format::hex, to), QStringList{text}) << number;
        }
    }
    // Read byte-reversed, the random marker is the last byte as typed.
    EXPECT_EQ(directorySpellings(QStringLiteral("C3B2A108"), Format::reversedHex, Format::hex),
              QStringList{QStringLiteral("C3B2A108")});
    // 08 leading a 7-byte UID is a real manufacturer's card.
    EXPECT_FALSE(isRandomUid(*uidFromCardNumber(QStringLiteral("08E1A2B3C4D580"), Format::hex)));
}

TEST(CardNumberFormat, FormatNamesRoundTrip) {
    for (const Format format : kCardNumberFormats) {
        EXPECT_EQ(cardNumberFormatFromName(cardNumberFormatName(format)), format);
    }
    EXPECT_EQ(cardNumberFormatFromName(QStringLiteral(" Decimal ")), Format::decimal);
    EXPECT_EQ(cardNumberFormatFromName(QStringLiteral("octal")), std::nullopt);
}

// Windows scan codes and virtual keys of a reader pressing US places under US, French and German
// layouts: the virtual key moves with the layout (VK_A is at the US Q under French), the scan code
// does not.
TEST(KeyPositions, WindowsScanCodesGiveTheUsPlaceWhateverTheLayout) {
    const struct {
        quint32 scanCode;
        quint32 virtualKeyUs, virtualKeyFr, virtualKeyDe;
        bool shift;
        const char* expected;
    } cases[] = {
        {0x0B, '0', '0', '0', false, "0"},
        {0x02, '1', '1', '1', false, "1"},
        {0x02, '1', '1', '1', true, "1"},
        {0x1E, 'A', 'Q', 'A', true, "A"},
        {0x10, 'Q', 'A', 'Q', false, "q"},
        {0x2C, 'Z', 'W', 'Y', true, "Z"},
        {0x15, 'Y', 'Y', 'Z', true, "Y"},
        {0x32, 'M', 0xBC, 'M', false, "m"},
        {0x52, 0x60, 0x60, 0x60, false, "0"},
        {0x47, 0x67, 0x67, 0x67, false, "7"},
        // The keypad without Num Lock is Home, not 7; an extended key (right Ctrl 0x11D) is no letter.
        {0x47, 0x24, 0x24, 0x24, false, ""},
        {0x11D, 0x11, 0x11, 0x11, false, ""},
        {0x39, ' ', ' ', ' ', false, ""},
    };
    for (const auto& c : cases) {
        for (const quint32 virtualKey : {c.virtualKeyUs, c.virtualKeyFr, c.virtualKeyDe}) {
            EXPECT_EQ(usPositionText(KeyCodeSystem::windows, c.scanCode, virtualKey, c.shift),
                      QString::fromLatin1(c.expected))
                << std::hex << c.scanCode;
        }
    }
    EXPECT_EQ(usPositionText(KeyCodeSystem::none, 0x02, '1', false), QString());
}

TEST(KeyPositions, X11KeyCodesGiveTheUsPlace) {
    const struct {
        quint32 code;
        quint32 keysym;
        bool shift;
        const char* expected;
    } cases[] = {
        {10, 0x26, false, "1"},  {19, 0xe0, false, "0"},  {24, 0x61, false, "q"},   {38, 0x71, true, "A"},
        {52, 0x79, true, "Z"},   {58, 0x2c, false, "m"},  {90, 0xffb0, false, "0"}, {79, 0xffb7, false, "7"},
        {79, 0xff95, false, ""}, {36, 0xff0d, false, ""}, {65, 0x20, false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usPositionText(KeyCodeSystem::x11, c.code, c.keysym, c.shift), QString::fromLatin1(c.expected))
            << c.code;
    }
}

} // namespace
