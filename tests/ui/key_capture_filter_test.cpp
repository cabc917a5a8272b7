#include "platform/key_capture_filter.h"

#include <QApplication>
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

struct Step {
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
Step keypadEnter(qint64 gap) {
    return {gap, QStringLiteral("\r"), Qt::Key_Enter};
}
Step repeat(qint64 gap, const char* text) {
    return {gap, QString::fromLatin1(text), 0, true};
}
Step release(qint64 gap, const char* text) {
    return {gap, QString::fromLatin1(text), 0, false, true};
}

std::vector<Step> keys(const char* text, qint64 gap, qint64 firstGap = 1000) {
    std::vector<Step> steps;
    const QString s = QString::fromLatin1(text);
    for (qsizetype i = 0; i < s.size(); ++i) {
        steps.push_back({i == 0 ? firstGap : gap, s.mid(i, 1)});
    }
    return steps;
}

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
    QString fieldText;
    QStringList cards;
    int enterReachedField;
    int scanStarts;
    Target target = Target::LineEdit;
    Via via = Via::FocusedWidget;
};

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
        m_service.setOnScanStart([this] {
            ++m_scanStarts;
            KeyCaptureFilter::clearFocusedTextField();
        });
        m_service.setOnCardScanned([this](const QString& card) { m_cards << card; });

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
        m_time += step.gapMs;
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
        QApplication::sendEvent(receiver, &event);
    }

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
};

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
    {"SevenCharacterBurst", keys("1234567", 5) + returnKey(5), {}, {}, 1, 1},
    {"TwentyOneCharacterBurst", keys("ABCDEFGHIJ01234567890", 5) + returnKey(5), {}, {}, 1, 1},
    {"OddKeyInABurstReachesTheField",
     keys("123", 5) + key(5, "-") + keys("456", 5, 5) + returnKey(5),
     QStringLiteral("-"),
     {},
     1,
     1},
    {"GapOfThirtyIsABurst", keys("ab", 30), {}, {}, 0, 1},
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

TEST_F(KeyCaptureWindow, ScanStartEmptiesTheFieldAsAUserEdit) {
    focus(Target::LineEdit);
    m_line->setText(QStringLiteral("Wang"));
    for (const Step& step : keys("12345678", 5, 200) + returnKey(5)) {
        send(step, Via::FocusedWidget);
    }
    EXPECT_EQ(m_line->text(), QString());
    // The first key typed "Wang1", then the burst took the whole text away, as deleting it would.
    EXPECT_EQ(m_edits, (QStringList{QStringLiteral("Wang1"), QString()}));
    EXPECT_TRUE(m_line->isUndoAvailable());
}

} // namespace
