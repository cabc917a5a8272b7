#include "attendance_views_fixtures.h"

#include "support/app_state_harness.h"
#include "support/scoped_time_zone.h"
#include "theme/app_theme.h"
#include "widgets/elided_label.h"
#include "widgets/glow_ring.h"
#include "widgets/scan_result_display.h"
#include "widgets/session_header.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <cmath>

namespace pewmark {
namespace {

using Look = ScanResultDisplay::Look;

// How many pixels inside `area` of `shot` have exactly `colour`.
int pixelsOf(const QImage& shot, const QRect& area, const QColor& colour) {
    int count = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += shot.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
        }
    }
    return count;
}

ScanOutcome outcomeOf(ScanOutcome::Kind kind, const char* card, const char* name, const char* message) {
    ScanOutcome outcome;
    outcome.kind = kind;
    outcome.card = QString::fromUtf8(card);
    outcome.name = QString::fromUtf8(name);
    outcome.message = QString::fromUtf8(message);
    outcome.church = QStringLiteral("Grace Church");
    return outcome;
}

// What the usher sees of each outcome, in the painted pixels: the border's colour and width, the
// words in their colour and size (the name larger than the window's 20 px title), and no text
// cursor anywhere on the card field.
TEST(ScanResultDisplayTest, EachOutcomePaintsItsOwnColourAndWords) {
    AppTheme::lightTheme().apply(*qApp);
    // The cursor would be drawn solid all the time: a blink cannot hide it from the picture.
    QApplication::setCursorFlashTime(0);
    const QColor indigo(AppTheme::kBrandIndigo);
    const StatusColours green = AppTheme::status(StatusKind::success);
    const StatusColours red = AppTheme::status(StatusKind::error);
    const StatusColours amber = AppTheme::status(StatusKind::warning);
    const struct {
        const char* name;
        std::optional<ScanOutcome> outcome;
        bool compact;
        bool focused;
        Look look;
        QColor border;
        int borderWidth;
        QColor title;
        int titlePixels;
        const char* titleText;
        const char* detailText;
    } cases[] = {
        {"idle", std::nullopt, false, false, Look::idle, QColor(AppTheme::kLineGrey), 2, indigo, 22,
         "Place card on reader", "NFC Scanning Active"},
        {"idle_focused", std::nullopt, false, true, Look::idle, indigo, 3, indigo, 22, "Place card on reader",
         "NFC Scanning Active"},
        {"idle_compact", std::nullopt, true, false, Look::idle, QColor(AppTheme::kLineGrey), 2, indigo, 18,
         "Place card on reader", ""},
        {"recorded", outcomeOf(ScanOutcome::Kind::recorded, "CARD0042", "陳大文", ""), false, false, Look::recorded,
         green.main, 3, green.dark, 30, "陳大文", "Checked in · Grace Church"},
        {"recorded_compact_focused", outcomeOf(ScanOutcome::Kind::recorded, "CARD0042", "陳大文", ""), true, true,
         Look::recorded, green.main, 3, green.dark, 24, "陳大文", "Checked in · Grace Church"},
        {"already", outcomeOf(ScanOutcome::Kind::alreadyRecorded, "CARD0042", "陳大文", "Already checked in at 10:03"),
         false, false, Look::alreadyRecorded, amber.main, 3, amber.dark, 30, "陳大文", "Already checked in at 10:03"},
        {"refused", outcomeOf(ScanOutcome::Kind::refused, "X1X1X1X1", "", "Card not recognised"), false, false,
         Look::refused, red.main, 3, red.dark, 30, "Card not recognised", "Card: X1X1X1X1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppStateHarness h;
        QWidget window;
        auto* display = new ScanResultDisplay(h.state(), {.withCardInput = true}, &window);
        auto* elsewhere = new QLineEdit(&window); // where the focus is when the display has none
        window.resize(640, 200);
        display->setGeometry(10, 10, 620, ScanResultDisplay::kHeight);
        display->setCompact(c.compact);
        elsewhere->setGeometry(10, 160, 200, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        (c.focused ? static_cast<QWidget*>(display->input()) : elsewhere)->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return display->input()->hasFocus() == c.focused; }));
        if (c.outcome) {
            h.state().scanDesk().tell(*c.outcome, h.clock.now());
            h.state().notify();
        }
        EXPECT_EQ(display->look(), c.look);
        EXPECT_EQ(display->isFocusLook(), c.focused);
        EXPECT_EQ(display->title(), QString::fromUtf8(c.titleText));
        EXPECT_EQ(display->isDetailShown() ? display->detail() : QString(), QString::fromUtf8(c.detailText));
        auto* title = display->findChild<QLabel*>(QStringLiteral("scanResultTitle"));
        EXPECT_EQ(title->font().pixelSize(), c.titlePixels);
        EXPECT_EQ(display->height(), c.compact ? ScanResultDisplay::kCompactHeight : ScanResultDisplay::kHeight);

        QApplication::processEvents(); // the layout pass the new texts asked for, as before any paint
        const QImage shot = display->grab().toImage();
        const int middle = shot.width() / 2;
        for (int y = 0; y < c.borderWidth; ++y) {
            EXPECT_EQ(shot.pixelColor(middle, y).name().toStdString(), c.border.name().toStdString())
                << "border row " << y;
        }
        EXPECT_NE(shot.pixelColor(middle, c.borderWidth).name().toStdString(), c.border.name().toStdString())
            << "border thicker than drawn";
        EXPECT_GT(
            pixelsOf(shot, title->geometry().translated(title->parentWidget()->mapTo(display, QPoint())), c.title), 20)
            << "the title is painted in its colour";
        // The card field's text cursor sits at its left edge, half way down.
        int dark = 0;
        for (int x = 3; x < 20; ++x) {
            for (int y = shot.height() / 2 - 8; y < shot.height() / 2 + 8; ++y) {
                dark += shot.pixelColor(x, y).lightness() < 100 ? 1 : 0;
            }
        }
        EXPECT_EQ(dark, 0) << "a text cursor shows in the card field";
        EXPECT_TRUE(shot.save(test::viewsScreenshotPath(QStringLiteral("scan_result_%1").arg(c.name))));
    }
    QApplication::setCursorFlashTime(1000);
}

// The words under the name say what happened, in each source's own words, and the moment a
// backdated record is stamped with.
TEST(ScanResultDisplayTest, DetailNamesWhatHappened) {
    const test::ScopedTimeZone zone("HKT-8");
    ScanOutcome card = outcomeOf(ScanOutcome::Kind::recorded, "CARD0042", "陳大文", "");
    ScanOutcome offline = card;
    offline.savedOffline = true;
    ScanOutcome backdated = card;
    backdated.stampedAt = DateTime::local(2025, 3, 2, 9, 5);
    ScanOutcome manual = outcomeOf(ScanOutcome::Kind::recorded, "Manual Check-in", "李小明", "");
    ScanOutcome visitor = outcomeOf(ScanOutcome::Kind::recorded, "New Person Registration", "新朋友", "");
    visitor.church.clear();
    ScanOutcome refusedHandMade = outcomeOf(ScanOutcome::Kind::refused, "New Person Registration", "", "x");
    ScanOutcome incomplete = outcomeOf(ScanOutcome::Kind::refused, "", "", "x");
    const struct {
        const char* name;
        ScanOutcome outcome;
        const char* detail;
    } cases[] = {
        {"card", card, "Checked in · Grace Church"},
        {"offline", offline, "Checked in · saved — will upload · Grace Church"},
        {"backdated", backdated, "Checked in · for 3/2/2025 09:05 · Grace Church"},
        {"manual", manual, "Checked in by hand · Grace Church"},
        {"visitor", visitor, "Visitor registered"},
        {"refused_registration", refusedHandMade, "New Person Registration"},
        {"refused_without_card", incomplete, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanResultDisplay::detailText(c.outcome).toStdString(), c.detail) << c.name;
    }
}

// A name that mixes Chinese with Latin letters is drawn taller than the title font's own lines: its
// box grows to the drawn height, so the name never runs into the line beneath it, at both sizes.
TEST(ScanResultDisplayTest, AMixedScriptNameStaysAboveTheDetail) {
    AppTheme::lightTheme().apply(*qApp);
    test::AppStateHarness h;
    QWidget window;
    auto* display = new ScanResultDisplay(h.state(), {}, &window);
    window.resize(560, 200);
    display->setGeometry(16, 16, 488, ScanResultDisplay::kHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* title = display->findChild<ElidedLabel*>(QStringLiteral("scanResultTitle"));
    auto* detail = display->findChild<ElidedLabel*>(QStringLiteral("scanResultDetail"));
    for (const bool compact : {false, true}) {
        for (const char* name : {"訪客NST3:30", "何明慧 Sarah Ho", "陳大文", "Sarah Ho"}) {
            SCOPED_TRACE(std::string(name) + (compact ? " compact" : ""));
            display->setCompact(compact);
            h.state().scanDesk().tell(outcomeOf(ScanOutcome::Kind::recorded, "CARD0042", name, ""), h.clock.now());
            h.state().notify();
            QApplication::processEvents();
            ASSERT_EQ(display->title(), QString::fromUtf8(name));
            ASSERT_TRUE(display->isDetailShown());
            QTextLayout drawn(title->fullText(), title->font());
            drawn.beginLayout();
            const QTextLine line = drawn.createLine();
            drawn.endLayout();
            EXPECT_GE(title->contentsRect().height(), static_cast<int>(std::ceil(line.height())))
                << "the name is drawn taller than its box";
            EXPECT_LE(title->geometry().bottom(), detail->geometry().top()) << "the name box reaches the detail";
        }
    }
}

// One outcome replaces the one before at once, each stays its own time, and outcomes from before
// the display existed are not shown again.
TEST(ScanResultDisplayTest, ANewOutcomeReplacesTheShownOneAtOnce) {
    AppTheme::lightTheme().apply(*qApp);
    test::AppStateHarness h;
    h.state().scanDesk().tell(outcomeOf(ScanOutcome::Kind::recorded, "OLD00001", "Old", ""), h.clock.now());
    h.state().notify();
    ScanResultDisplay display(h.state(), {.recordedDuration = std::chrono::milliseconds(200),
                                          .alreadyDuration = std::chrono::milliseconds(200),
                                          .refusedDuration = std::chrono::milliseconds(60'000)});
    display.show();
    EXPECT_EQ(display.look(), Look::idle) << "an outcome from before is not told again";

    h.state().scanDesk().tell(outcomeOf(ScanOutcome::Kind::recorded, "CARD0042", "陳大文", ""), h.clock.now());
    h.state().notify();
    EXPECT_EQ(display.look(), Look::recorded);
    // No event loop turn in between: the refusal is shown the moment it is told.
    h.state().scanDesk().tell(outcomeOf(ScanOutcome::Kind::refused, "UNKNOWN9", "", "Card not recognised"),
                              h.clock.now());
    h.state().notify();
    EXPECT_EQ(display.look(), Look::refused);
    EXPECT_EQ(display.title(), QStringLiteral("Card not recognised"));
    // The success's 200 ms do not end the refusal.
    QTest::qWait(400);
    EXPECT_EQ(display.look(), Look::refused);
    // A new success ends the refusal at once, and goes after its own time.
    h.state().scanDesk().tell(outcomeOf(ScanOutcome::Kind::recorded, "CARD0043", "李小明", ""), h.clock.now());
    h.state().notify();
    EXPECT_EQ(display.look(), Look::recorded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return display.look() == Look::idle; }, 2000));
    EXPECT_EQ(display.title(), QStringLiteral("Place card on reader"));
    // A refusal the usher dismissed goes from the display too.
    h.state().scanDesk().tell(outcomeOf(ScanOutcome::Kind::refused, "UNKNOWN9", "", "No"), h.clock.now());
    h.state().notify();
    h.state().clearAttendanceError();
    EXPECT_EQ(display.look(), Look::idle);
}

} // namespace
} // namespace pewmark

namespace pewmark {
namespace {

// The church and the service above the scanner are cut only when the row runs out of room, and
// then the whole name is in the tooltip.
// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// The glow is drawn beside the display: its pulse repaints the ring around it, never the display,
// shows stronger at its high point, is blurred once per size, and follows the display.
TEST(ScanResultDisplayTest, GlowPulseRepaintsOnlyTheRingAroundTheDisplay) {
    AppTheme::lightTheme().apply(*qApp);
    test::AppStateHarness h;
    QWidget window;
    auto* display = new ScanResultDisplay(h.state(), {.withCardInput = true}, &window);
    window.resize(660, 200);
    display->setGeometry(30, 30, 600, ScanResultDisplay::kHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* glow = window.findChild<GlowRing*>();
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->geometry(), display->geometry().adjusted(-20, -20, 20, 20));
    QApplication::processEvents();
    const QImage dim = window.grab().toImage();
    const int made = glow->shadowsMade();

    PaintCounter displayPaints;
    PaintCounter glowPaints;
    display->installEventFilter(&displayPaints);
    glow->installEventFilter(&glowPaints);
    display->setGlowOpacity(0.4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return glowPaints.paints > 0; }));
    EXPECT_EQ(displayPaints.paints, 0) << "a pulse does not repaint the display";
    const QImage bright = window.grab().toImage();
    display->input()->update();
    window.repaint();
    EXPECT_EQ(glow->shadowsMade(), made) << "a pulse and a repaint reuse the shadow";
    // Just above the display's top edge the glow shows, stronger at the pulse's high point.
    const QPoint above(330, 30 - 4);
    const QColor background = dim.pixelColor(330, 2);
    EXPECT_NE(dim.pixelColor(above), background);
    EXPECT_LT(bright.pixelColor(above).lightness(), dim.pixelColor(above).lightness());

    display->setGeometry(30, 40, 500, ScanResultDisplay::kCompactHeight);
    EXPECT_EQ(glow->geometry(), display->geometry().adjusted(-20, -20, 20, 20));
    display->hide();
    EXPECT_FALSE(glow->isVisible());
    delete display;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<GlowRing*>(), nullptr) << "the glow goes with the display";
}

// The card field lies beneath what the display shows: its cursor does not blink, so a focused idle
// display is not repainted for it, while an ordinary field beside it blinks as usual.
TEST(ScanResultDisplayTest, HiddenCardFieldDoesNotBlinkItsCursor) {
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    QGuiApplication::styleHints()->setCursorFlashTime(40);
    {
        test::AppStateHarness h;
        QWidget window;
        auto* display = new ScanResultDisplay(h.state(), {.withCardInput = true}, &window);
        auto* ordinary = new QLineEdit(&window);
        window.resize(640, 200);
        display->setGeometry(10, 10, 620, ScanResultDisplay::kHeight);
        ordinary->setGeometry(10, 160, 200, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        PaintCounter displayPaints;
        PaintCounter ordinaryPaints;
        display->installEventFilter(&displayPaints);
        ordinary->installEventFilter(&ordinaryPaints);
        // Both start blinking as a focused field does.
        for (QWidget* field : {static_cast<QWidget*>(display->input()), static_cast<QWidget*>(ordinary)}) {
            QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(field, &focusIn);
        }
        QApplication::processEvents();
        displayPaints.paints = 0;
        ordinaryPaints.paints = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ordinaryPaints.paints >= 6; }));
        EXPECT_EQ(displayPaints.paints, 0);
    }
    QGuiApplication::styleHints()->setCursorFlashTime(flashTime);
}

TEST(SessionHeaderTest, NamesAreCutOnlyWhenTheRowRunsOutOfRoom) {
    AppTheme::lightTheme().apply(*qApp);
    const Church longChurch(9, QStringLiteral("Grace Church of the Living Word"), test::kViewsRegion, 1, QString(),
                            QString());
    const Service shortService(12, QStringLiteral("9am"), longChurch, QString(), QString());
    const struct {
        int width;
        bool churchCut;
        bool serviceCut;
    } cases[] = {{1000, false, false}, {480, false, false}, {330, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        SessionHeader header(QStringLiteral("nfc"), QStringLiteral("Scanner"));
        header.setSelection(longChurch, shortService);
        header.resize(c.width, 44);
        header.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
        QApplication::processEvents();
        auto* church = header.findChild<ElidedLabel*>(QStringLiteral("headerChurch"));
        auto* service = header.findChild<ElidedLabel*>(QStringLiteral("headerService"));
        EXPECT_EQ(church->text() != church->fullText(), c.churchCut)
            << church->text().toStdString() << " in " << church->width() << " of " << church->sizeHint().width()
            << "; service " << service->width() << " of " << service->sizeHint().width();
        EXPECT_EQ(service->text() != service->fullText(), c.serviceCut) << service->text().toStdString();
        EXPECT_EQ(church->toolTip(), c.churchCut ? church->fullText() : QString());
    }
}

} // namespace
} // namespace pewmark
