#include "input/hardware_keyboard_service.h"

#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <utility>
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
    // Whether the key must be withheld; unchecked when none.
    std::optional<bool> handled;
    bool backspace = false;
};

Press ch(qint64 gap, const char* text, std::optional<bool> handled = std::nullopt) {
    return {gap, QString::fromUtf8(text), Key::Other, Kind::Down, handled};
}
Press enter(qint64 gap, std::optional<bool> handled = std::nullopt, Key key = Key::Enter) {
    return {gap, key == Key::Tab ? QStringLiteral("\t") : QStringLiteral("\r"), key, Kind::Down, handled};
}
Press tab(qint64 gap, std::optional<bool> handled = std::nullopt) {
    return enter(gap, handled, Key::Tab);
}
Press shift(qint64 gap) {
    return {gap, {}, Key::Modifier, Kind::Down, false};
}
Press backspace(qint64 gap) {
    return {gap, {}, Key::Other, Kind::Down, std::nullopt, true};
}

// `text` `gap` ms apart: the first reaches the control, the rest are withheld.
std::vector<Press> burst(const QString& text, qint64 firstGap = 1000, qint64 gap = 5) {
    std::vector<Press> presses;
    for (qsizetype i = 0; i < text.size(); ++i) {
        presses.push_back({i == 0 ? firstGap : gap, text.mid(i, 1), Key::Other, Kind::Down, i > 0});
    }
    return presses;
}

// More keys of a burst that has begun: all withheld.
std::vector<Press> more(const QString& text, qint64 gap) {
    std::vector<Press> presses;
    for (const QChar c : text) {
        presses.push_back({gap, QString(c), Key::Other, Kind::Down, true});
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

// Keys with the given gaps before each key after the first; the handled flags are left to the outcome.
std::vector<Press> paced(const QString& text, std::initializer_list<qint64> gaps, qint64 firstGap = 1000) {
    std::vector<Press> presses;
    auto gap = gaps.begin();
    for (qsizetype i = 0; i < text.size(); ++i) {
        qint64 g = firstGap;
        if (i > 0) {
            g = *gap;
            if (std::next(gap) != gaps.end()) {
                ++gap;
            }
        }
        presses.push_back({g, text.mid(i, 1), Key::Other, Kind::Down, std::nullopt});
    }
    return presses;
}

enum class End { enter, tab, none };

// A reader: `length` characters of a card number at `cadence` ms, one gap of `jitter` ms (0: none)
// before character `jitterAt`, then the terminator.
std::vector<Press> reader(qsizetype length, qint64 cadence, End end, qint64 jitter = 0, qsizetype jitterAt = 5) {
    const QString number = QStringLiteral("04A2B3C4D5E6F7A8B9C0D1E2").left(length);
    std::vector<Press> presses;
    for (qsizetype i = 0; i < number.size(); ++i) {
        const qint64 gap = i == 0 ? 1000 : (jitter > 0 && i == jitterAt ? jitter : cadence);
        presses.push_back({gap, number.mid(i, 1), Key::Other, Kind::Down, std::nullopt});
    }
    if (end == End::enter) {
        presses.push_back(enter(cadence));
    } else if (end == End::tab) {
        presses.push_back(tab(cadence));
    }
    return presses;
}

QString card(qsizetype length) {
    return QStringLiteral("04A2B3C4D5E6F7A8B9C0D1E2").left(length);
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
    // What the focused single-line field holds at the end: keys that reached it, less what the scan
    // start took out, plus what was given back.
    QString field;
    int incompleteReads = 0;
    // Enter and Tab keys that reached the control.
    int terminatorsReached = 0;
    qint64 gapLimit = HardwareKeyboardService::kDefaultGapLimitMs;
    QString fieldBefore = {};
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Drives the service as the key filter does, quiet timer included, with a field whose model is
// that of the real focused-field actions: the scan start empties it and keeps what it held, a
// give-back puts that back and types the withheld keys after it.
struct Harness {
    explicit Harness(qint64 gapLimit, QString fieldBefore)
        : field(std::move(fieldBefore)) {
        service.setGapLimitMs(gapLimit);
        service.setOnCardScanned([this](const QString& card) { cards << card; });
        // The field as it was before each key it got: a scan start puts back the one before the
        // first key it takes back.
        service.setOnScanStart([this](qint64 fromKeyTimeMs) {
            ++scanStarts;
            snapshot = field;
            const auto first = std::find_if(history.begin(), history.end(), [fromKeyTimeMs](const auto& entry) {
                return entry.first >= fromKeyTimeMs;
            });
            if (first != history.end()) {
                field = first->second;
                history.erase(first, history.end());
            }
        });
        service.setOnGiveBack(
            [this](const QString& withheld) { field = std::exchange(snapshot, QString()) + withheld; });
        service.setOnIncompleteRead([this] { ++incompleteReads; });
        // The people cache knows the cards of `reader` (any length) and no other number.
        service.setOnSlowRead([this](const QString& number, HardwareKeyboardService::SlowReadAnswer answer) {
            ++slowReads;
            answer(QStringLiteral("04A2B3C4D5E6F7A8B9C0D1E2").startsWith(number, Qt::CaseInsensitive));
        });
        service.setOnTerminatorReleased([this] { ++terminatorsReached; });
    }

    void run(const std::vector<Press>& presses) {
        for (size_t i = 0; i < presses.size(); ++i) {
            const Press& press = presses[i];
            if (service.isBurstPending() && press.gapMs >= service.quietTimeMs()) {
                service.endBurstAfterQuiet();
            }
            now += press.gapMs;
            const bool handled = service.handleKeyboardEvent({press.kind, press.key, press.text, now});
            if (press.handled) {
                EXPECT_EQ(handled, *press.handled) << "key " << i << " '" << press.text.toStdString() << "'";
            }
            if (handled || press.kind != Kind::Down) {
                continue;
            }
            if (press.key == Key::Enter || press.key == Key::KeypadEnter || press.key == Key::Tab) {
                ++terminatorsReached;
            } else if (press.backspace) {
                field.chop(1);
            } else {
                history.emplace_back(now, field);
                field += press.text;
            }
        }
        // Nothing comes after the last key.
        service.endBurstAfterQuiet();
    }

    HardwareKeyboardService service;
    qint64 now = 1'700'000'000'000;
    QString field;
    std::vector<std::pair<qint64, QString>> history;
    QString snapshot;
    QStringList cards;
    int scanStarts = 0;
    int incompleteReads = 0;
    int terminatorsReached = 0;
    int slowReads = 0;
};

class KeyBurst : public ::testing::TestWithParam<Case> {};

TEST_P(KeyBurst, HandlesEachKeyAndReportsCards) {
    const Case& c = GetParam();
    Harness harness(c.gapLimit, c.fieldBefore);
    harness.run(c.presses);
    EXPECT_EQ(harness.cards, c.cards);
    EXPECT_EQ(harness.scanStarts, c.scanStarts);
    EXPECT_EQ(harness.field, c.field);
    EXPECT_EQ(harness.incompleteReads, c.incompleteReads);
    EXPECT_EQ(harness.terminatorsReached, c.terminatorsReached);
    EXPECT_FALSE(harness.service.isBurstPending());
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
    {"HandTypingReachesTheControl",
     typed(QStringLiteral("1234567890")) + enter(200, false),
     {},
     0,
     QStringLiteral("1234567890"),
     0,
     1},
    {"GapOfThirtyKeepsTheBurst",
     burst(QStringLiteral("12345678"), 1000, 30) + enter(30, true),
     {QStringLiteral("12345678")},
     1,
     {}},
    {"GapOfThirtyOneBeginsNoBurst", typed(QStringLiteral("ab"), 31), {}, 0, QStringLiteral("ab")},
    {"TwentyCharactersAreACard",
     burst(QStringLiteral("ABCDEFGHIJ0123456789")) + enter(5, true),
     {QStringLiteral("ABCDEFGHIJ0123456789")},
     1,
     {}},
    // A reader's burst that is no card is dropped with a word, its Enter with it.
    {"SevenCharactersAreAnIncompleteRead", burst(QStringLiteral("1234567")) + enter(5, true), {}, 1, {}, 1},
    {"TwentyOneCharactersAreAnIncompleteRead",
     burst(QStringLiteral("ABCDEFGHIJ01234567890")) + enter(5, true),
     {},
     1,
     {},
     1},
    // An odd key inside a burst is withheld with it but is no part of the number.
    {"OtherCharacterIsWithheldAndSkipped",
     burst(QStringLiteral("1234")) + ch(10, " ", true) + more(QStringLiteral("5678"), 10) + enter(5, true),
     {QStringLiteral("12345678")},
     1,
     {}},
    {"OtherCharacterInAShortBurst",
     burst(QStringLiteral("123")) + ch(5, "-", true) + more(QStringLiteral("4567"), 5) + enter(5, true),
     {},
     1,
     {},
     1},
    // The gap runs from the last letter or digit, not from the odd key.
    {"OtherCharacterDoesNotRestartTheGap",
     burst(QStringLiteral("1234")) + ch(40, "-", true) + ch(30, "5", false),
     {},
     1,
     QStringLiteral("5"),
     1},
    {"RepeatAndKeyUpNeverCountOrHandle",
     burst(QStringLiteral("1234")) + Press{2, QStringLiteral("4"), Key::Other, Kind::Repeat, false} +
         Press{2, QStringLiteral("4"), Key::Other, Kind::Up, false} +
         Press{2, QStringLiteral("\r"), Key::Enter, Kind::Repeat, false} + more(QStringLiteral("5678"), 3) +
         enter(3, true),
     {QStringLiteral("12345678")},
     1,
     {}},
    {"ModifierKeysDoNotInterruptABurst",
     burst(QStringLiteral("04")) + shift(2) + more(QStringLiteral("A2"), 3) + shift(2) +
         more(QStringLiteral("B3C4"), 3) + enter(5, true),
     {QStringLiteral("04A2B3C4")},
     1,
     {}},
    {"EnterOnAnEmptyBufferIsNotHandled", {enter(100, false)}, {}, 0, {}, 0, 1},
    {"TwoBurstsGiveTwoCards",
     burst(QStringLiteral("11112222")) + enter(5, true) + burst(QStringLiteral("33334444"), 10) + enter(5, true),
     {QStringLiteral("11112222"), QStringLiteral("33334444")},
     2,
     {}},
    // Without a terminator the quiet time ends the burst; a late Enter is the person's again.
    {"SlowEnterAfterABurstReachesTheControl",
     burst(QStringLiteral("12345678")) + enter(500, false),
     {QStringLiteral("12345678")},
     1,
     {},
     0,
     1},
    {"EnterSoonAfterAQuietEndIsTheReaders",
     burst(QStringLiteral("12345678")) + enter(150, true),
     {QStringLiteral("12345678")},
     1,
     {}},

    // Readers: cadence x jitter x terminator x length, at the default limit (30 ms; 60 ms inside a
    // burst; 90 ms quiet).
    {"Reader3msEnter8", reader(8, 3, End::enter), {card(8)}, 1, {}},
    {"Reader3msTab20", reader(20, 3, End::tab), {card(20)}, 1, {}},
    {"Reader3msNone12", reader(12, 3, End::none), {card(12)}, 1, {}},
    {"Reader13msEnter10", reader(10, 13, End::enter), {card(10)}, 1, {}},
    {"Reader13msTab10", reader(10, 13, End::tab), {card(10)}, 1, {}},
    {"Reader13msNone20", reader(20, 13, End::none), {card(20)}, 1, {}},
    {"Reader25msEnter10", reader(10, 25, End::enter), {card(10)}, 1, {}},
    {"Reader25msTab14", reader(14, 25, End::tab), {card(14)}, 1, {}},
    {"Reader25msNone8", reader(8, 25, End::none), {card(8)}, 1, {}},
    {"Reader25msJitter45Enter10", reader(10, 25, End::enter, 45), {card(10)}, 1, {}},
    {"Reader28msJitter60Tab10", reader(10, 28, End::tab, 60), {card(10)}, 1, {}},
    {"Reader25msJitter60None12", reader(12, 25, End::none, 60, 9), {card(12)}, 1, {}},
    {"Reader28msJitterOnSecondKeyEnter10", reader(10, 28, End::enter, 40, 2), {card(10)}, 1, {}},
    // A late first gap: the burst begins one key later and takes the first key along.
    {"Reader25msFirstGap40Enter10", reader(10, 25, End::enter, 40, 1), {card(10)}, 1, {}},
    {"Reader25msFirstTwoGapsLateTab10",
     paced(card(10), {45, 50, 25, 25, 25, 25, 25, 25, 25}) + tab(25),
     {card(10)},
     1,
     {}},
    {"Reader13msEnter7IsIncomplete", reader(7, 13, End::enter), {}, 1, {}, 1},
    {"Reader13msTab21IsIncomplete", reader(21, 13, End::tab), {}, 1, {}, 1},
    {"Reader13msNone7IsIncomplete", reader(7, 13, End::none), {}, 1, {}, 1},
    // A gap past the burst limit splits the read: one report, and the rest is dropped with it,
    // never taken for a card of its own or left in the field.
    {"Reader25msGap70SplitsIntoOneIncompleteRead", reader(16, 25, End::enter, 70, 6), {}, 2, {}, 1},
    {"Reader25msGap70NoneSplitsIntoOneIncompleteRead", reader(16, 25, End::none, 70, 6), {}, 2, {}, 1},
    // Too slow for the default limit, but steady and a known card: taken back out of the field.
    {"Reader45msEnterAtTheDefaultIsASlowRead", reader(10, 45, End::enter), {card(10)}, 1, {}},
    {"Reader60msTabIsASlowRead", reader(12, 60, End::tab), {card(12)}, 1, {}},
    {"Reader45msSlowReadLeavesWhatWasTypedBefore",
     reader(8, 45, End::enter),
     {card(8)},
     1,
     QStringLiteral("Li "),
     0,
     0,
     30,
     QStringLiteral("Li ")},
    {"Reader58msWithJitterIsASlowRead",
     paced(card(10), {55, 62, 58, 52, 60, 57, 63, 54, 58}) + enter(60),
     {card(10)},
     1,
     {}},
    // Not known, not ended, or too uneven: the keys stay typed.
    {"Reader45msUnknownCardIsTyping",
     paced(QStringLiteral("1122334455"), {45}) + enter(45),
     {},
     0,
     QStringLiteral("1122334455"),
     0,
     1},
    {"Reader45msWithoutTerminatorIsTyping", reader(10, 45, End::none), {}, 0, card(10)},
    {"Reader75msIsTyping", reader(10, 75, End::enter), {}, 0, card(10), 0, 1},
    {"UnevenRunOfAKnownCardIsTyping",
     paced(card(10), {40, 65, 42, 68, 45, 60, 41, 66, 50}) + enter(50),
     {},
     0,
     card(10),
     0,
     1},
    // With the limit the reader test saves for it.
    {"Reader45msEnterAtSavedLimit", reader(10, 45, End::enter), {card(10)}, 1, {}, 0, 0, 65},
    {"Reader45msTabAtSavedLimit", reader(12, 45, End::tab), {card(12)}, 1, {}, 0, 0, 65},
    {"Reader45msNoneAtSavedLimit", reader(8, 45, End::none), {card(8)}, 1, {}, 0, 0, 65},
    {"Reader45msJitter72AtSavedLimit", reader(10, 45, End::enter, 72), {card(10)}, 1, {}, 0, 0, 65},
    {"Reader45msEnter7AtSavedLimitIsIncomplete", reader(7, 45, End::enter), {}, 1, {}, 1, 0, 65},
    // The scan takes out only its own keys: what was typed before them stays.
    {"ReaderLeavesWhatWasTypedBefore",
     reader(10, 13, End::enter),
     {card(10)},
     1,
     QStringLiteral("Li "),
     0,
     0,
     30,
     QStringLiteral("Li ")},
    {"ReaderWithALateFirstGapLeavesWhatWasTypedBefore",
     reader(10, 25, End::enter, 40, 1),
     {card(10)},
     1,
     QStringLiteral("0412 "),
     0,
     0,
     30,
     QStringLiteral("0412 ")},

    // People: typing stays typing, and a quick pair or triple is given back where it was typed.
    {"Typing80To150Ms",
     paced(QStringLiteral("wang ming 0412"), {80, 120, 150, 95, 110, 85, 140, 100, 130, 90, 150, 80, 125}),
     {},
     0,
     QStringLiteral("wang ming 0412")},
    {"QuickPairIsGivenBack", paced(QStringLiteral("Wang"), {25, 120, 100}), {}, 1, QStringLiteral("Wang")},
    {"QuickPairAfterExistingText",
     paced(QStringLiteral("Wang"), {110, 20, 130}),
     {},
     1,
     QStringLiteral("Li Wang"),
     0,
     0,
     30,
     QStringLiteral("Li ")},
    {"QuickPairBeforeASpace",
     paced(QStringLiteral("Wang Ming"), {100, 90, 30, 100, 120, 25, 110, 90}),
     {},
     2,
     QStringLiteral("Wang Ming")},
    {"QuickTripleThenPause", paced(QStringLiteral("abc"), {20, 40}) + enter(500), {}, 1, QStringLiteral("abc"), 0, 1},
    {"QuickPairThenEnter", paced(QStringLiteral("ab"), {25}) + enter(40, false), {}, 1, QStringLiteral("ab"), 0, 1},
    {"QuickPairThenTab", paced(QStringLiteral("ab"), {25}) + tab(100, false), {}, 1, QStringLiteral("ab"), 0, 1},
    {"QuickPairThenBackspace", paced(QStringLiteral("ab"), {25}) + backspace(100), {}, 1, QStringLiteral("a")},
    // Four fast keys, but not at a reader's pace: still a person.
    {"FastRunOfFourIsGivenBack", paced(QStringLiteral("abcd"), {25, 50, 50}), {}, 1, QStringLiteral("abcd")},
    {"QuickPairsAtASavedLimit",
     paced(QStringLiteral("wangming"), {40, 100, 90, 55, 120, 85, 150}),
     {},
     2,
     QStringLiteral("wangming"),
     0,
     0,
     65},
    {"Typing80To150MsAtASavedLimit",
     paced(QStringLiteral("04a2b3c4d5"), {80, 120, 150, 95, 110, 85, 140, 100, 130}) + enter(90),
     {},
     0,
     QStringLiteral("04a2b3c4d5"),
     0,
     1,
     65},
};

INSTANTIATE_TEST_SUITE_P(Sequences, KeyBurst, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random typing at a person's pace, with now and then a quick pair, never turns into a card or a
// report and never loses a key.
TEST(HardwareKeyboardService, TypingWithQuickPairsNeverLosesText) {
    std::mt19937 random(20260316);
    for (const qint64 limit : {HardwareKeyboardService::kDefaultGapLimitMs, qint64{65}}) {
        for (int round = 0; round < 200; ++round) {
            const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789 -");
            std::vector<Press> presses;
            QString text;
            const int length = 4 + static_cast<int>(random() % 20);
            bool lastWasQuick = false;
            for (int i = 0; i < length; ++i) {
                const QString key = alphabet.mid(static_cast<qsizetype>(random() % alphabet.size()), 1);
                // A quick pair now and then, never a run of them.
                const bool quick = !lastWasQuick && random() % 4 == 0;
                lastWasQuick = quick;
                const qint64 gap =
                    quick ? 20 + static_cast<qint64>(random() % 31) : 80 + static_cast<qint64>(random() % 71);
                presses.push_back({i == 0 ? 1000 : gap, key, Key::Other, Kind::Down, std::nullopt});
                text += key;
            }
            Harness harness(limit, {});
            harness.run(presses);
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(harness.field, text);
            EXPECT_TRUE(harness.cards.isEmpty());
            EXPECT_EQ(harness.incompleteReads, 0);
        }
    }
}

TEST(HardwareKeyboardService, GapLimitIsClampedAndSetsTheBurstLimitAndQuietTime) {
    HardwareKeyboardService service;
    EXPECT_EQ(service.gapLimitMs(), 30);
    EXPECT_EQ(service.burstGapLimitMs(), 60);
    EXPECT_EQ(service.quietTimeMs(), 90);
    service.setGapLimitMs(65);
    EXPECT_EQ(service.burstGapLimitMs(), 75);
    service.setGapLimitMs(500);
    EXPECT_EQ(service.gapLimitMs(), HardwareKeyboardService::kMaxGapLimitMs);
    service.setGapLimitMs(1);
    EXPECT_EQ(service.gapLimitMs(), HardwareKeyboardService::kMinGapLimitMs);
    EXPECT_EQ(service.burstGapLimitMs(), HardwareKeyboardService::kMinGapLimitMs * 2);
}

TEST(HardwareKeyboardService, GapLimitForAReaderLeavesRoomAboveItsLongestGap) {
    const struct {
        qint64 longestGap;
        std::optional<qint64> limit;
    } cases[] = {{3, 30}, {24, 30}, {25, 35}, {36, 45}, {48, 60}, {52, 65}, {56, 70}, {57, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(HardwareKeyboardService::gapLimitFor(c.longestGap), c.limit) << c.longestGap;
    }
}

TEST(HardwareKeyboardService, AKeyObserverSeesEveryKeyInsteadOfTheBurstRules) {
    Harness harness(30, {});
    std::vector<KeyboardEvent> seen;
    harness.run(burst(QStringLiteral("12")));
    // The pending burst is settled before the observer takes over: given back, not lost.
    harness.service.setKeyObserver([&](const KeyboardEvent& event) {
        seen.push_back(event);
        return true;
    });
    EXPECT_EQ(harness.field, QStringLiteral("12"));
    EXPECT_TRUE(harness.service.handleKeyboardEvent({Kind::Down, Key::Other, QStringLiteral("9"), 5}));
    harness.service.setKeyObserver(nullptr);
    EXPECT_FALSE(harness.service.handleKeyboardEvent({Kind::Down, Key::Other, QStringLiteral("9"), 500}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QStringLiteral("9"));
}

TEST(HardwareKeyboardService, IncompleteReadIsNotReportedOnceItsReceiverIsGone) {
    HardwareKeyboardService service;
    int reports = 0;
    auto receiver = std::make_unique<QObject>();
    service.setOnCardScanned([](const QString&) {}, receiver.get());
    service.setOnIncompleteRead([&] { ++reports; }, receiver.get());
    auto shortRead = [&](qint64 start) {
        qint64 now = start;
        for (const QChar c : QStringLiteral("1234")) {
            service.handleKeyboardEvent({Kind::Down, Key::Other, QString(c), now += 5});
        }
        return service.handleKeyboardEvent({Kind::Down, Key::Enter, QStringLiteral("\r"), now + 5});
    };
    EXPECT_TRUE(shortRead(1000));
    receiver.reset();
    EXPECT_FALSE(shortRead(5000));
    EXPECT_EQ(reports, 1);
}

// Before anyone signs in there is nothing to record: a password manager typing at 12 ms, Enter and
// Tab included, reaches the user name and password fields.
TEST(HardwareKeyboardService, WithoutACardReceiverEveryKeyReachesTheControl) {
    HardwareKeyboardService service;
    int scanStarts = 0;
    service.setOnScanStart([&](qint64) { ++scanStarts; });
    qint64 now = 1000;
    for (const QChar c : QStringLiteral("usher01")) {
        EXPECT_FALSE(service.handleKeyboardEvent({Kind::Down, Key::Other, QString(c), now += 12}));
    }
    EXPECT_FALSE(service.handleKeyboardEvent({Kind::Down, Key::Tab, QStringLiteral("\t"), now += 12}));
    for (const QChar c : QStringLiteral("Secret2027")) {
        EXPECT_FALSE(service.handleKeyboardEvent({Kind::Down, Key::Other, QString(c), now += 12}));
    }
    EXPECT_FALSE(service.handleKeyboardEvent({Kind::Down, Key::Enter, QStringLiteral("\r"), now += 12}));
    EXPECT_EQ(scanStarts, 0);
    EXPECT_FALSE(service.isBurstPending());
}

TEST(HardwareKeyboardService, CardIsDroppedOnceItsReceiverIsGone) {
    HardwareKeyboardService service;
    QStringList cards;
    auto receiver = std::make_unique<QObject>();
    service.setOnCardScanned([&](const QString& card) { cards << card; }, receiver.get());
    auto scan = [&](qint64 start) {
        int withheld = 0;
        qint64 now = start;
        for (const QChar c : QStringLiteral("87654321")) {
            withheld += service.handleKeyboardEvent({Kind::Down, Key::Other, QString(c), now += 5}) ? 1 : 0;
        }
        withheld += service.handleKeyboardEvent({Kind::Down, Key::Enter, QStringLiteral("\r"), now + 5}) ? 1 : 0;
        return withheld;
    };
    EXPECT_EQ(scan(1000), 8);
    receiver.reset();
    // The window that was signed in is gone: the keys are the login screen's.
    EXPECT_EQ(scan(5000), 0);
    EXPECT_EQ(cards, QStringList{QStringLiteral("87654321")});
}

// People type a known card's number by hand, now and then quickly: never taken for a card.
TEST(HardwareKeyboardService, AKnownCardTypedByHandIsNeverTaken) {
    std::mt19937 random(20270101);
    for (int round = 0; round < 300; ++round) {
        const QString number = card(8 + static_cast<qsizetype>(random() % 13));
        std::vector<Press> presses;
        for (qsizetype i = 0; i < number.size(); ++i) {
            const qint64 gap = 80 + static_cast<qint64>(random() % 121);
            presses.push_back({i == 0 ? 1000 : gap, number.mid(i, 1), Key::Other, Kind::Down, false});
        }
        presses.push_back(random() % 2 == 0 ? enter(80 + static_cast<qint64>(random() % 121), false)
                                            : tab(80 + static_cast<qint64>(random() % 121), false));
        Harness harness(HardwareKeyboardService::kDefaultGapLimitMs, {});
        harness.run(presses);
        SCOPED_TRACE(number.toStdString());
        EXPECT_TRUE(harness.cards.isEmpty());
        EXPECT_EQ(harness.field, number);
        EXPECT_EQ(harness.terminatorsReached, 1);
        EXPECT_EQ(harness.slowReads, 0);
    }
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
