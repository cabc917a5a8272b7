/*
 * Shows the landing pad in a real window once for every row of a table and compares the painted
 * pixels with the theme's colours, so a style that is set but never painted fails. Each round puts
 * the focus in place first, then sets the look, then lets pending events run, because label
 * geometry and the grabbed image are only comparable after that layout pass. The image of every
 * look is also saved as a screenshot.
 */
#include "attendance_views_fixtures.h"

#include "theme/app_theme.h"
#include "widgets/scanner_landing_pad.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

using Look = ScannerLandingPad::Look;

// How many pixels inside `area` of `shot` have exactly `colour`.
int pixelsOf(const QImage& shot, const QRect& area, const QColor& colour) {
    int count = 0;
    // Clipping keeps pixelColor inside the image. An area wholly outside gives an empty rectangle,
    // so the loops do not run and the count is 0.
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // rgb() leaves alpha out of the comparison. Blended pixels at the edges of letters do
            // not match, so the callers ask only for a minimum count.
            count += shot.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
        }
    }
    return count;
}

// What the usher sees of each look, in the painted pixels: the border's colour and width, the
// title's colour and size, and the line below it.
TEST(ScannerLandingPadTest, EachLookPaintsItsColours) {
    AppTheme::lightTheme().apply(*qApp);
    const QColor indigo(AppTheme::kBrandIndigo);
    const StatusColours green = AppTheme::status(StatusKind::success);
    const StatusColours red = AppTheme::status(StatusKind::error);
    const StatusColours blue = AppTheme::status(StatusKind::info);
    // Focus widens the border from 2 to 3 pixels in each look, but changes its colour only for
    // idle. Compact shrinks the title and drops the idle hint, while a failure keeps its second
    // line.
    const struct {
        const char* name;
        Look look;
        bool compact;
        bool focused;
        QColor border;
        int borderWidth;
        QColor title;
        int titlePixels;
        QColor subtitle; // invalid when there is no line below
    } cases[] = {
        {"idle", Look::idle, false, false, QColor(AppTheme::kLineGrey), 2, indigo, 22, QColor(AppTheme::kTextGrey)},
        {"idle_focused", Look::idle, false, true, indigo, 3, indigo, 22, QColor(AppTheme::kTextGrey)},
        {"idle_compact", Look::idle, true, false, QColor(AppTheme::kLineGrey), 2, indigo, 18, QColor()},
        {"success", Look::success, false, false, green.main, 2, green.main, 22, QColor()},
        {"success_focused_compact", Look::success, true, true, green.main, 3, green.main, 18, QColor()},
        {"already", Look::alreadyRecorded, false, false, blue.main, 2, blue.main, 22, blue.dark},
        {"failure", Look::failure, false, false, red.main, 2, red.main, 18, red.dark},
        {"failure_compact", Look::failure, true, true, red.main, 3, red.main, 15, red.dark},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* pad = new ScannerLandingPad(&window);
        auto* elsewhere = new QLineEdit(&window); // where the focus is when the pad has none
        window.resize(640, 180);
        pad->setGeometry(10, 10, 620, 120);
        elsewhere->setGeometry(10, 140, 200, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        (c.focused ? static_cast<QWidget*>(pad->input()) : elsewhere)->setFocus();
        // Focus may arrive later through the event loop, so both directions are waited for before
        // the look is set.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pad->input()->hasFocus() == c.focused; }));
        pad->setLook(c.compact, c.look, 0.2, QStringLiteral("Card not recognised"), QStringLiteral("Card: X1"));
        EXPECT_EQ(pad->isFocusLook(), c.focused);
        auto* title = pad->findChild<QLabel*>(QStringLiteral("landingPadTitle"));
        auto* subtitle = pad->findChild<QLabel*>(QStringLiteral("landingPadSubtitle"));
        EXPECT_EQ(title->font().pixelSize(), c.titlePixels);
        EXPECT_EQ(subtitle->isVisibleTo(pad), c.subtitle.isValid());

        QApplication::processEvents(); // the layout pass the new texts asked for, as before any paint
        const QImage shot = pad->grab().toImage();
        const int middle = shot.width() / 2;
        // The middle column stays clear of the corners. With a width of 3, rows 0 to 2 must have
        // the border's colour and row 3 must not.
        for (int y = 0; y < c.borderWidth; ++y) {
            EXPECT_EQ(shot.pixelColor(middle, y).name().toStdString(), c.border.name().toStdString())
                << "border row " << y;
        }
        EXPECT_NE(shot.pixelColor(middle, c.borderWidth).name().toStdString(), c.border.name().toStdString())
            << "border thicker than drawn";
        // A label's geometry is relative to its parent, so it is moved into the pad's coordinates
        // before it is used on the pad's image.
        EXPECT_GT(pixelsOf(shot, title->geometry().translated(title->parentWidget()->mapTo(pad, QPoint())), c.title),
                  20)
            << "the title is painted in its colour";
        if (c.subtitle.isValid()) {
            const QRect below = subtitle->geometry().translated(subtitle->parentWidget()->mapTo(pad, QPoint()));
            EXPECT_GT(pixelsOf(shot, below, c.subtitle), 5) << "the line below is painted in its colour";
        }
        EXPECT_TRUE(shot.save(test::viewsScreenshotPath(QStringLiteral("landing_pad_%1").arg(c.name))));
    }
}

} // namespace
} // namespace pewmark
