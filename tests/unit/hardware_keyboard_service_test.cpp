#include "services/hardware_keyboard_service.h"

#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

using namespace pewmark;

namespace {

using Kind = KeyboardEvent::Kind;
using Key = KeyboardEvent::Key;

struct Press {
    qint64 gapMs; // since the previous event
    QString text;
    Key key = Key::Other;
    Kind kind = Kind::Down;
    bool handled;
};

Press ch(qint64 gap, const char* text, bool handled) {
    return {gap, QString::fromUtf8(text), Key::Other, Kind::Down, handled};
}
Press enter(qint64 gap, bool handled, Key key = Key::Enter) {
    return {gap, QStringLiteral("\r"), key, Kind::Down, handled};
}

// `count` characters of `text` `gap` ms apart: the first reaches the control, the rest are withheld.
std::vector<Press> burst(const QString& text, qint64 firstGap = 1000, qint64 gap = 5) {
    std::vector<Press> presses;
    for (qsizetype i = 0; i < text.size(); ++i) {
        presses.push_back({i == 0 ? firstGap : gap, text.mid(i, 1), Key::Other, Kind::Down, i > 0});
    }
    return presses;
}

std::vector<Press> typed(const QString& text, qint64 gap = 200) {
    std::vector<Press> presses;
    for (const QChar c : text) {
        presses.push_back({gap, QString(c), Key::Other, Kind::Down, false});
    }
    return presses;
}

std::vector<Press> operator+(std::vector<Press> a, const std::vector<Press>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Press> operator+(std::vector<Press> a, const Press& b) {
    a.push_back(b);
    return a;
}

struct Case {
    const char* name;
    std::vector<Press> presses;
    QStringList cards;
    int scanStarts;
    QString bufferAfter;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class KeyBurst : public ::testing::TestWithParam<Case> {};

TEST_P(KeyBurst, HandlesEachKeyAndReportsCards) {
    HardwareKeyboardService service;
    QStringList cards;
    int scanStarts = 0;
    service.setOnCardScanned([&](const QString& card) { cards << card; });
    service.setOnScanStart([&] { ++scanStarts; });

    qint64 now = 1'700'000'000'000;
    const auto& presses = GetParam().presses;
    for (size_t i = 0; i < presses.size(); ++i) {
        now += presses[i].gapMs;
        const KeyboardEvent event{presses[i].kind, presses[i].key, presses[i].text, now};
        EXPECT_EQ(service.handleKeyboardEvent(event), presses[i].handled)
            << "key " << i << " '" << presses[i].text.toStdString() << "'";
    }
    EXPECT_EQ(cards, GetParam().cards);
    EXPECT_EQ(scanStarts, GetParam().scanStarts);
    EXPECT_EQ(service.buffer(), GetParam().bufferAfter);
}

const Case kCases[] = {
    {"ReaderBurstOfTenDigits",
     burst(QStringLiteral("1234567890")) + enter(5, true),
     {QStringLiteral("1234567890")},
     1,
     {}},
    {"KeypadEnterEndsABurstToo",
     burst(QStringLiteral("AB12cd34")) + enter(5, true, Key::KeypadEnter),
     {QStringLiteral("AB12cd34")},
     1,
     {}},
    {"HandTypingReachesTheControl", typed(QStringLiteral("1234567890")) + enter(200, false), {}, 0, {}},
    {"HandTypingKeepsOnlyTheLastKey", typed(QStringLiteral("12345")), {}, 0, QStringLiteral("5")},
    {"GapOfThirtyKeepsTheBurst",
     burst(QStringLiteral("12345678"), 1000, 30) + enter(30, true),
     {QStringLiteral("12345678")},
     1,
     {}},
    {"GapOfThirtyOneStartsOver",
     burst(QStringLiteral("1234")) + ch(31, "5", false) + ch(5, "6", true) + ch(5, "7", true) + enter(5, false),
     {},
     2,
     {}},
    {"TwentyCharactersAreACard",
     burst(QStringLiteral("ABCDEFGHIJ0123456789")) + enter(5, true),
     {QStringLiteral("ABCDEFGHIJ0123456789")},
     1,
     {}},
    {"SevenCharactersLetEnterThrough", burst(QStringLiteral("1234567")) + enter(5, false), {}, 1, {}},
    {"TwentyOneCharactersLetEnterThrough", burst(QStringLiteral("ABCDEFGHIJ01234567890")) + enter(5, false), {}, 1, {}},
    // The odd key is left to the control and the burst goes on around it.
    {"OtherCharacterIsIgnoredAndShortBurstFails",
     burst(QStringLiteral("123")) + ch(5, "-", false) + ch(5, "4", true) + ch(5, "5", true) + ch(5, "6", true) +
         ch(5, "7", true) + enter(5, false),
     {},
     1,
     {}},
    {"OtherCharacterIsSkippedWithinTheBurst",
     burst(QStringLiteral("1234")) + ch(10, " ", false) + ch(10, "5", true) + ch(5, "6", true) + ch(5, "7", true) +
         ch(5, "8", true) + enter(5, true),
     {QStringLiteral("12345678")},
     1,
     {}},
    // The gap runs from the last letter or digit, not from the odd key.
    {"OtherCharacterDoesNotRestartTheGap",
     burst(QStringLiteral("1234")) + ch(20, "-", false) + ch(15, "5", false),
     {},
     1,
     QStringLiteral("5")},
    {"RepeatAndKeyUpNeverCountOrHandle",
     burst(QStringLiteral("1234")) + Press{2, QStringLiteral("4"), Key::Other, Kind::Repeat, false} +
         Press{2, QStringLiteral("4"), Key::Other, Kind::Up, false} +
         Press{2, QStringLiteral("\r"), Key::Enter, Kind::Repeat, false} + ch(3, "5", true),
     {},
     1,
     QStringLiteral("12345")},
    {"KeysWithoutTextAreIgnored", burst(QStringLiteral("12")) + ch(5, "", false), {}, 1, QStringLiteral("12")},
    {"EnterOnAnEmptyBufferIsNotHandled", {enter(100, false)}, {}, 0, {}},
    {"TwoBurstsGiveTwoCards",
     burst(QStringLiteral("11112222")) + enter(5, true) + burst(QStringLiteral("33334444"), 10) + enter(5, true),
     {QStringLiteral("11112222"), QStringLiteral("33334444")},
     2,
     {}},
    // A slow Enter still ends a recognised burst; only character keys are timed.
    {"SlowEnterAfterABurst", burst(QStringLiteral("12345678")) + enter(500, true), {QStringLiteral("12345678")}, 1, {}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, KeyBurst, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HardwareKeyboardService, WithoutCallbacksABurstIsStillWithheldAndItsEnterSwallowed) {
    HardwareKeyboardService service;
    qint64 now = 1000;
    EXPECT_FALSE(service.handleKeyboardEvent({Kind::Down, Key::Other, QStringLiteral("1"), now}));
    for (const char* digit : {"2", "3", "4", "5", "6", "7", "8"}) {
        now += 5;
        EXPECT_TRUE(service.handleKeyboardEvent({Kind::Down, Key::Other, QString::fromLatin1(digit), now}));
    }
    EXPECT_TRUE(service.handleKeyboardEvent({Kind::Down, Key::Enter, QStringLiteral("\r"), now + 5}));
    EXPECT_TRUE(service.buffer().isEmpty());
}

TEST(HardwareKeyboardService, CardIsDroppedOnceItsReceiverIsGone) {
    HardwareKeyboardService service;
    QStringList cards;
    auto receiver = std::make_unique<QObject>();
    service.setOnCardScanned([&](const QString& card) { cards << card; }, receiver.get());
    auto scan = [&](qint64 start) {
        bool enterHandled = false;
        qint64 now = start;
        for (const QChar c : QStringLiteral("87654321")) {
            service.handleKeyboardEvent({Kind::Down, Key::Other, QString(c), now += 5});
        }
        enterHandled = service.handleKeyboardEvent({Kind::Down, Key::Enter, QStringLiteral("\r"), now + 5});
        return enterHandled;
    };
    EXPECT_TRUE(scan(1000));
    receiver.reset();
    EXPECT_TRUE(scan(5000));
    EXPECT_EQ(cards, QStringList{QStringLiteral("87654321")});
}

TEST(HardwareKeyboardService, ValidCardIdIsEightToTwentyAsciiLettersOrDigits) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"1234567", false},
        {"12345678", true},
        {"ABCDEFGHIJ0123456789", true},
        {"ABCDEFGHIJ01234567890", false},
        {" 12345678", false},
        {"1234 5678", false},
        {"12345678\n", false},
        {"abcd-efgh", false},
        {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96\xef\xbc\x97\xef\xbc\x98", false},
        {"\xc3\xa9"
         "bcdefgh",
         false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HardwareKeyboardService::isValidCardId(QString::fromUtf8(c.text)), c.valid) << c.text;
    }
}

} // namespace
