#include "platform/key_capture_filter.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

using namespace pewmark;

namespace {

enum class Via { FocusedWidget, Window };
enum class Target { LineEdit, TextEdit, Button };

// One keystroke, sent as a press and a release unless `release` is set, which sends the release
// alone.
struct Step {
    // Distance from the step before, not from the start, so sequences can be joined without
    // adjusting times.
    qint64 gapMs;
    QString text;  // empty for Enter
    int qtKey = 0; // derived from text when 0
    bool autoRepeat = false;
    bool release = false;
};

Step key(qint64 gap, const char* text) {
    return {gap, QString::fromLatin1(text)};
}
Step returnKey(qint64 gap) {
    return {gap, QStringLiteral("\r"), Qt::Key_Return};
}
Step tabKey(qint64 gap) {
    return {gap, QStringLiteral("\t"), Qt::Key_Tab};
}
// Carries the same text as Return but a different key code; both have to end a burst.
Step keypadEnter(qint64 gap) {
    return {gap, QStringLiteral("\r"), Qt::Key_Enter};
}
Step repeat(qint64 gap, const char* text) {
    return {gap, QString::fromLatin1(text), 0, true};
}
Step release(qint64 gap, const char* text) {
    return {gap, QString::fromLatin1(text), 0, false, true};
}

// The first key has its own gap, one second by default, so it stands apart from earlier input.
// When parts are joined, it sets the pause between them: keys("04A2B", 25) + keys("3C4D5", 25, 55)
// leaves 55 ms between "B" and "3".
std::vector<Step> keys(const char* text, qint64 gap, qint64 firstGap = 1000) {
    std::vector<Step> steps;
    const QString s = QString::fromLatin1(text);
    for (qsizetype i = 0; i < s.size(); ++i) {
        steps.push_back({i == 0 ? firstGap : gap, s.mid(i, 1)});
    }
    return steps;
}

// These two operators let a case read as one chain of parts, ending with a single key such as
// returnKey(5).
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Step> operator+(std::vector<Step> a, const Step& b) {
    a.push_back(b);
    return a;
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Text left in the target at the end. With the button as target the line edit is read instead,
    // and must have stayed empty.
    QString fieldText;
    QStringList cards;
    // Counted from the line edit's returnPressed signal, so it stays 0 when the target is the text
    // edit.
    int enterReachedField;
    // Counts suspected scans too: a quick pair of typed letters starts one, although it is given
    // back later.
    int scanStarts;
    Target target = Target::LineEdit;
    Via via = Via::FocusedWidget;
};

// GoogleTest calls this to print a failing case, which it would otherwise show as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A shown, active window with a focused field, and the key filter installed on the application before
// the window was created, as at start-up. Key timestamps are set by the test and used as the clock.
class KeyCaptureWindow : public ::testing::Test {
protected:
    void SetUp() override {
        m_filter = std::make_unique<KeyCaptureFilter>(
            m_service, [](const QKeyEvent& event) { return static_cast<qint64>(event.timestamp()); });
        qApp->installEventFilter(m_filter.get());
        m_service.setOnScanStart([this](qint64 fromKeyTimeMs) {
            ++m_scanStarts;
            KeyCaptureFilter::takeBackDeliveredKeys(fromKeyTimeMs);
        });
        m_service.setOnCardScanned([this](const QString& card) { m_cards << card; });
        m_service.setOnGiveBack(&KeyCaptureFilter::giveBackToFocusedField);
        m_service.setOnIncompleteRead([this] { ++m_incompleteReads; });

        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_line = new QLineEdit(m_window.get());
        m_text = new QTextEdit(m_window.get());
        m_button = new QPushButton(QStringLiteral("Button"), m_window.get());
        layout->addWidget(m_line);
        layout->addWidget(m_text);
        layout->addWidget(m_button);
        QObject::connect(m_line, &QLineEdit::returnPressed, [this] { ++m_enterReachedField; });
        QObject::connect(m_line, &QLineEdit::textEdited, [this](const QString& text) { m_edits << text; });
        m_window->resize(320, 240);
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    void TearDown() override {
        // Destroys the three input widgets as well, since the window is their parent. The filter
        // goes after it, and its destruction takes it off the application.
        m_window.reset();
        m_filter.reset();
    }

    QWidget* focus(Target target) {
        QWidget* widget = target == Target::LineEdit   ? static_cast<QWidget*>(m_line)
                          : target == Target::TextEdit ? static_cast<QWidget*>(m_text)
                                                       : static_cast<QWidget*>(m_button);
        widget->setFocus(Qt::OtherFocusReason);
        return widget;
    }

    void send(const Step& step, Via via) {
        // The only place where the test clock moves. From 1'000'000, keys("12", 5) presses at
        // 1'001'000 and 1'001'005; a release shares the time of its press.
        m_time += step.gapMs;
        // Qt's codes for letters and digits equal the upper-case character: "a" becomes 'A', 65,
        // which is Qt::Key_A. The text must not be empty when no code is given.
        const int qtKey = step.qtKey != 0 ? step.qtKey : step.text.at(0).toUpper().unicode();
        if (step.release) {
            deliver(QEvent::KeyRelease, qtKey, step.text, false, via);
            return;
        }
        deliver(QEvent::KeyPress, qtKey, step.text, step.autoRepeat, via);
        deliver(QEvent::KeyRelease, qtKey, step.text, step.autoRepeat, via);
    }

    void deliver(QEvent::Type type, int qtKey, const QString& text, bool autoRepeat, Via via) {
        QKeyEvent event(type, qtKey, Qt::NoModifier, text, autoRepeat);
        event.setTimestamp(static_cast<quint64>(m_time));
        // Through the window is how the platform delivers a key: the filter sees it at the window and
        // again at the focused widget.
        QObject* receiver = via == Via::Window ? static_cast<QObject*>(m_window->windowHandle())
                                               : static_cast<QObject*>(QApplication::focusWidget());
        // sendEvent() returns after the event is handled, so results can be checked directly; only
        // what hangs on the quiet time needs a wait.
        QApplication::sendEvent(receiver, &event);
    }

    // Declared before the filter that uses it, so it is destroyed after it.
    HardwareKeyboardService m_service;
    std::unique_ptr<KeyCaptureFilter> m_filter;
    std::unique_ptr<QWidget> m_window;
    QLineEdit* m_line = nullptr;
    QTextEdit* m_text = nullptr;
    QPushButton* m_button = nullptr;
    qint64 m_time = 1'000'000;
    QStringList m_cards;
    QStringList m_edits;
    int m_enterReachedField = 0;
    int m_scanStarts = 0;
    int m_incompleteReads = 0;
};

// Adds the case parameter to the shared fixture, so the table and the single tests below run on
// the same window.
class KeyCapture : public KeyCaptureWindow, public ::testing::WithParamInterface<Case> {};

TEST_P(KeyCapture, ReaderBurstsAreWithheldAndTypingIsNot) {
    const Case& c = GetParam();
    QWidget* target = focus(c.target);
    ASSERT_EQ(QApplication::focusWidget(), target);
    for (const Step& step : c.steps) {
        send(step, c.via);
    }
    const QString fieldText = c.target == Target::TextEdit ? m_text->toPlainText() : m_line->text();
    EXPECT_EQ(fieldText, c.fieldText);
    EXPECT_EQ(m_cards, c.cards);
    EXPECT_EQ(m_enterReachedField, c.enterReachedField);
    EXPECT_EQ(m_scanStarts, c.scanStarts);
}

const Case kCases[] = {
    {"TenDigitBurstAtFiveMs", keys("1234567890", 5) + returnKey(5), {}, {QStringLiteral("1234567890")}, 0, 1},
    {"HandTypingAtTwoHundredMs", keys("1234567890", 200) + returnKey(200), QStringLiteral("1234567890"), {}, 1, 0},
    {"KeypadEnterEndsABurst", keys("A1B2C3D4", 5) + keypadEnter(5), {}, {QStringLiteral("A1B2C3D4")}, 0, 1},
    // A reader's read that is no card: dropped with its Enter, nothing left in the field.
    {"SevenCharacterBurst", keys("1234567", 5) + returnKey(5), {}, {}, 0, 1},
    {"TwentyOneCharacterBurst", keys("ABCDEFGHIJ01234567890", 5) + returnKey(5), {}, {}, 0, 1},
    {"OddKeyInABurstIsWithheldWithIt", keys("123", 5) + key(5, "-") + keys("456", 5, 5) + returnKey(5), {}, {}, 0, 1},
    {"TabEndsABurst", keys("04a2b3c4", 13) + tabKey(13), {}, {QStringLiteral("04a2b3c4")}, 0, 1},
    // X11 has a line feed key besides Return (xdotool types "\n" with it).
    {"LineFeedEndsABurst", keys("04a2b3c4", 13) + key(13, "\n"), {}, {QStringLiteral("04a2b3c4")}, 0, 1},
    {"JitterInsideABurst",
     keys("04A2B", 25) + keys("3C4D5", 25, 55) + returnKey(25),
     {},
     {QStringLiteral("04A2B3C4D5")},
     0,
     1},
    // A person's quick pair, then Enter: the pair is back in the field before Enter acts.
    {"QuickPairAndEnterReachTheField", keys("ab", 25) + returnKey(40), QStringLiteral("ab"), {}, 1, 1},
    {"QuickPairThenTypingStaysTyped", keys("wa", 25) + keys("ng", 110, 110), QStringLiteral("wang"), {}, 0, 1},
    {"QuickPairInATextEdit", keys("wa", 25) + keys("ng", 110, 110), QStringLiteral("wang"), {}, 0, 1, Target::TextEdit},
    {"GapOfThirtyOneIsTyping", keys("ab", 31), QStringLiteral("ab"), {}, 0, 0},
    {"AutoRepeatIsLeftToTheField",
     keys("7", 200) + repeat(5, "7") + repeat(5, "7") + repeat(5, "7") + returnKey(200),
     QStringLiteral("7777"),
     {},
     1,
     0},
    {"KeyUpNeitherBreaksNorJoinsABurst",
     keys("1234", 5) + release(5, "9") + keys("5678", 5, 5) + release(100, "8") + returnKey(5),
     {},
     {QStringLiteral("12345678")},
     0,
     1},
    {"TextEditIsEmptiedToo",
     keys("12345678", 5) + returnKey(5),
     {},
     {QStringLiteral("12345678")},
     0,
     1,
     Target::TextEdit},
    {"ThroughTheWindowEachKeyCountsOnce",
     keys("1234567890", 200) + returnKey(200),
     QStringLiteral("1234567890"),
     {},
     1,
     0,
     Target::LineEdit,
     Via::Window},
    {"BurstThroughTheWindow",
     keys("1234567890", 5) + returnKey(5),
     {},
     {QStringLiteral("1234567890")},
     0,
     1,
     Target::LineEdit,
     Via::Window},
    // A button ignores digits, so Qt offers each key to its parent too; that must not look like a burst.
    {"IgnoredKeysPassedToParentsCountOnce", keys("1234", 200), {}, {}, 0, 0, Target::Button},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyCapture, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Qt normally moves the focus on Tab. Here Tab is the reader's terminator, so it must be swallowed
// along with the burst.
TEST_F(KeyCaptureWindow, TabThatEndsABurstDoesNotMoveTheFocus) {
    focus(Target::LineEdit);
    for (const Step& step : keys("04A2B3C4", 5) + tabKey(5)) {
        send(step, Via::Window);
    }
    EXPECT_EQ(m_cards, QStringList{QStringLiteral("04A2B3C4")});
    EXPECT_EQ(QApplication::focusWidget(), m_line);
    EXPECT_EQ(m_line->text(), QString());
}

TEST_F(KeyCaptureWindow, ABurstWithoutTerminatorEndsAfterTheQuietTime) {
    focus(Target::LineEdit);
    for (const Step& step : keys("04A2B3C4D5", 13)) {
        send(step, Via::Window);
    }
    // Straight after the last key the burst is still open, because more characters could follow.
    EXPECT_TRUE(m_cards.isEmpty());
    // Two seconds is the limit for waiting, not the quiet time itself; the wait ends as soon as
    // the card arrives.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_cards.isEmpty(); }, 2'000));
    EXPECT_EQ(m_cards, QStringList{QStringLiteral("04A2B3C4D5")});
    EXPECT_EQ(m_line->text(), QString());
    // The reader's own Enter, late after the quiet end, is still the reader's.
    send(returnKey(150), Via::Window);
    EXPECT_EQ(m_enterReachedField, 0);
}

TEST_F(KeyCaptureWindow, AQuickPairIsGivenBackWhereItWasTypedAfterTheQuietTime) {
    focus(Target::LineEdit);
    m_line->setText(QStringLiteral("Li  Ming"));
    m_line->setCursorPosition(3);
    for (const Step& step : keys("Wa", 25, 200)) {
        send(step, Via::Window);
    }
    EXPECT_EQ(m_line->text(), QStringLiteral("Li  Ming")) << "the scan start takes out the first key only";
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_line->text() != QStringLiteral("Li  Ming"); }, 2'000));
    EXPECT_EQ(m_line->text(), QStringLiteral("Li Wa Ming"));
    EXPECT_EQ(m_line->cursorPosition(), 5);
    // Every step went through the edit path, so the field's listeners saw the text come back.
    EXPECT_EQ(m_edits.last(), QStringLiteral("Li Wa Ming"));
    EXPECT_EQ(m_incompleteReads, 0);
}

// An 80 ms pause cuts twelve characters into two halves of six, each too short for a card. The two
// halves must give a single report, and neither they nor the Enter may reach the field.
TEST_F(KeyCaptureWindow, ASplitReadIsReportedOnceAndLeavesNothingInTheField) {
    focus(Target::LineEdit);
    for (const Step& step : keys("04A2B3", 25) + keys("C4D5E6", 25, 80) + returnKey(25)) {
        send(step, Via::Window);
    }
    EXPECT_TRUE(m_cards.isEmpty());
    EXPECT_EQ(m_incompleteReads, 1);
    EXPECT_EQ(m_line->text(), QString());
    EXPECT_EQ(m_enterReachedField, 0);
}

TEST_F(KeyCaptureWindow, ScanStartTakesOutOnlyTheReadersKeysAsAUserEdit) {
    focus(Target::LineEdit);
    m_line->setText(QStringLiteral("0412 55"));
    for (const Step& step : keys("12345678", 5, 200) + returnKey(5)) {
        send(step, Via::FocusedWidget);
    }
    EXPECT_EQ(m_cards, QStringList{QStringLiteral("12345678")});
    // A visitor's half-typed phone number stays as it was; the reader's first key came and went as edits.
    EXPECT_EQ(m_line->text(), QStringLiteral("0412 55"));
    EXPECT_EQ(m_line->cursorPosition(), 7);
    EXPECT_EQ(m_edits, (QStringList{QStringLiteral("0412 551"), QStringLiteral("0412 55")}));
    EXPECT_TRUE(m_line->isUndoAvailable());
}

TEST_F(KeyCaptureWindow, ScanStartRestoresASelectionTheFirstKeyTypedOver) {
    focus(Target::LineEdit);
    m_line->setText(QStringLiteral("Li Ming"));
    m_line->setSelection(3, 4);
    for (const Step& step : keys("12345678", 5, 200) + returnKey(5)) {
        send(step, Via::FocusedWidget);
    }
    EXPECT_EQ(m_line->text(), QStringLiteral("Li Ming"));
    EXPECT_EQ(m_line->selectedText(), QStringLiteral("Ming"));
}

// After a dialog closes, the key's target and the application's focus widget can differ for a
// moment: the key is taken back from the field it went to, not from the one that has the focus.
TEST_F(KeyCaptureWindow, TheFirstKeyIsTakenBackFromTheFieldItWentTo) {
    focus(Target::Button);
    const QString card = QStringLiteral("87654321");
    for (qsizetype i = 0; i < card.size(); ++i) {
        m_time += i == 0 ? 1000 : 5;
        QKeyEvent press(QEvent::KeyPress, card.at(i).unicode(), Qt::NoModifier, card.mid(i, 1));
        press.setTimestamp(static_cast<quint64>(m_time));
        QApplication::sendEvent(m_line, &press);
    }
    m_time += 5;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    enter.setTimestamp(static_cast<quint64>(m_time));
    QApplication::sendEvent(m_line, &enter);
    EXPECT_EQ(m_cards, QStringList{card});
    EXPECT_EQ(m_line->text(), QString());
    EXPECT_EQ(m_edits, (QStringList{QStringLiteral("8"), QString()}));
}

// On the login screen nobody is signed in and nothing is recorded: a password manager's auto-type
// at 12 ms a key fills the user name, moves on with Tab and fills the password.
TEST_F(KeyCaptureWindow, WithNobodySignedInFastKeysAreTyping) {
    m_service.setOnCardScanned({});
    auto* password = new QLineEdit(m_window.get());
    password->setEchoMode(QLineEdit::Password);
    m_window->layout()->addWidget(password);
    password->show();
    QWidget::setTabOrder(m_line, password);
    focus(Target::LineEdit);
    for (const Step& step : keys("usher01", 12) + tabKey(12)) {
        send(step, Via::Window);
    }
    EXPECT_EQ(QApplication::focusWidget(), password);
    for (const Step& step : keys("Secret2027", 12, 12) + returnKey(12)) {
        send(step, Via::Window);
    }
    EXPECT_EQ(m_line->text(), QStringLiteral("usher01"));
    EXPECT_EQ(password->text(), QStringLiteral("Secret2027"));
    EXPECT_EQ(m_scanStarts, 0);
    EXPECT_TRUE(m_cards.isEmpty());
}

// A reader slower than the gap limit types into the field like a person; its Enter is held while
// the number is looked up.
TEST_F(KeyCaptureWindow, ASlowReadersKnownCardIsTakenBackOutOfTheFieldAndScanned) {
    QStringList asked;
    m_service.setOnSlowRead([&asked](const QString& card, HardwareKeyboardService::SlowReadAnswer answer) {
        asked << card;
        answer(card == QStringLiteral("04A2B3C4D5"));
    });
    m_service.setOnTerminatorReleased(&KeyCaptureFilter::releaseHeldTerminator);
    focus(Target::LineEdit);
    m_line->setText(QStringLiteral("Wang "));
    for (const Step& step : keys("04A2B3C4D5", 45) + returnKey(45)) {
        send(step, Via::Window);
    }
    EXPECT_EQ(asked, QStringList{QStringLiteral("04A2B3C4D5")});
    EXPECT_EQ(m_cards, QStringList{QStringLiteral("04A2B3C4D5")});
    EXPECT_EQ(m_line->text(), QStringLiteral("Wang "));
    EXPECT_EQ(m_enterReachedField, 0);

    // Not a known card: the text stays, and the held Enter reaches the field after all.
    for (const Step& step : keys("11223344", 45) + returnKey(45)) {
        send(step, Via::Window);
    }
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(m_cards.size(), 1);
    EXPECT_EQ(m_line->text(), QStringLiteral("Wang 11223344"));
    EXPECT_EQ(m_enterReachedField, 1);
}

// Qt's order on Windows with a Chinese input method on: digits come as keys, a lowercase letter
// opens a composition (the key itself never arrives), the next keys come while it is open.
TEST_F(KeyCaptureWindow, AnInputMethodCompositionDuringABurstIsCancelledAndItsKeysTaken) {
    focus(Target::LineEdit);
    m_line->setText(QStringLiteral("Li "));
    for (const Step& step : keys("04", 5)) {
        send(step, Via::FocusedWidget);
    }
    // The composition is cancelled at once, so the next letter opens a new one.
    for (const char* letter : {"a", "b"}) {
        QInputMethodEvent compose(QString::fromLatin1(letter), {});
        QApplication::sendEvent(m_line, &compose);
    }
    for (const Step& step : keys("2B3C4", 2, 2) + returnKey(2)) {
        send(step, Via::FocusedWidget);
    }
    EXPECT_EQ(m_cards, QStringList{QStringLiteral("04ab2B3C4")});
    EXPECT_EQ(m_line->text(), QStringLiteral("Li "));
    EXPECT_TRUE(m_line->inputMethodQuery(Qt::ImSurroundingText).toString() == QStringLiteral("Li "));
}

TEST_F(KeyCaptureWindow, APersonsCompositionIsLeftToTheInputMethod) {
    focus(Target::LineEdit);
    QInputMethodEvent compose(QStringLiteral("n"), {});
    QApplication::sendEvent(m_line, &compose);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4f60"));
    QApplication::sendEvent(m_line, &commit);
    EXPECT_EQ(m_line->text(), QStringLiteral("\u4f60"));
    EXPECT_TRUE(m_cards.isEmpty());
}

// Recorded key events (X11 key code, keysym, Shift, the layout's text) of a reader at US key
// places: the same card whatever the layout, and with Caps Lock on.
TEST(KeyCapturePositions, AReaderReadsTheSameCardUnderEveryLayout) {
    struct Recorded {
        quint32 code;
        quint32 keysym;
        bool shift;
        const char* text;
    };
    struct Layout {
        const char* name;
        std::vector<Recorded> keys;
    };
    // The card 04AZ19QM typed by US places: 0 4 Shift+a Shift+z 1 9 Shift+q Shift+m.
    const Layout layouts[] = {
        {"us",
         {{19, 0x30, false, "0"},
          {13, 0x34, false, "4"},
          {38, 0x41, true, "A"},
          {52, 0x5a, true, "Z"},
          {10, 0x31, false, "1"},
          {18, 0x39, false, "9"},
          {24, 0x51, true, "Q"},
          {58, 0x4d, true, "M"}}},
        {"us caps lock",
         {{19, 0x30, false, "0"},
          {13, 0x34, false, "4"},
          {38, 0x61, true, "a"},
          {52, 0x7a, true, "z"},
          {10, 0x31, false, "1"},
          {18, 0x39, false, "9"},
          {24, 0x71, true, "q"},
          {58, 0x6d, true, "m"}}},
        {"fr",
         {{19, 0xe0, false, "\u00e0"},
          {13, 0x27, false, "'"},
          {38, 0x51, true, "Q"},
          {52, 0x57, true, "W"},
          {10, 0x26, false, "&"},
          {18, 0xe7, false, "\u00e7"},
          {24, 0x41, true, "A"},
          {58, 0x3f, true, "?"}}},
        {"de",
         {{19, 0x30, false, "0"},
          {13, 0x34, false, "4"},
          {38, 0x41, true, "A"},
          {52, 0x59, true, "Y"},
          {10, 0x31, false, "1"},
          {18, 0x39, false, "9"},
          {24, 0x51, true, "Q"},
          {58, 0x4d, true, "M"}}},
    };
    for (const Layout& layout : layouts) {
        HardwareKeyboardService service;
        QStringList cards;
        service.setOnCardScanned([&cards](const QString& card) { cards << card; });
        qint64 now = 1000;
        for (const Recorded& key : layout.keys) {
            const QString text = QString::fromUtf8(key.text);
            QKeyEvent event(QEvent::KeyPress, 0, key.shift ? Qt::ShiftModifier : Qt::NoModifier, key.code, key.keysym,
                            key.shift ? 1 : 0, text);
            service.handleKeyboardEvent(KeyCaptureFilter::toKeyboardEvent(event, now += 5, KeyCodeSystem::x11));
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0xff0d, 0, QStringLiteral("\r"));
        service.handleKeyboardEvent(KeyCaptureFilter::toKeyboardEvent(enter, now += 5, KeyCodeSystem::x11));
        EXPECT_EQ(cards, QStringList{QStringLiteral("04AZ19QM")}) << layout.name;
    }
}

} // namespace
