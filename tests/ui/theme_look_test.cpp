/*
 * Checks the application's look by rendering real widgets and pixmaps and reading back their
 * palettes, fonts, geometry and pixels. AppTheme is applied to the one QApplication, so the tests
 * that change it run in a fixture that saves the palette and style sheet and puts them back. The
 * card test follows a shadow ring through its card's changes of elevation, and the blur behind
 * such rings is also tested alone. The icon and logo tests need MaterialIcons to be loaded, which
 * brings in the bundled resources.
 */
#include "theme/app_theme.h"
#include "theme/blurred_shadow.h"
#include "theme/material_icons.h"
#include "widgets/glow_ring.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

// Restores the application-wide look that a test changes.
class ThemeTest : public ::testing::Test {
protected:
    // Saved before each test. The application object outlives the tests, so a look left behind
    // would change the results of later ones.
    void SetUp() override {
        m_palette = QApplication::palette();
        m_styleSheet = qApp->styleSheet();
    }
    void TearDown() override {
        qApp->setStyleSheet(m_styleSheet);
        QApplication::setPalette(m_palette);
    }

private:
    QPalette m_palette;
    QString m_styleSheet;
};

// Counts pixels with any alpha above 0, so the faint edges of a smoothed glyph are included.
int countOpaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

TEST_F(ThemeTest, StaysLightWhenTheDesktopIsDark) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x202020));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x101010));
    dark.setColor(QPalette::Text, Qt::white);
    // The dark palette is set before the theme is applied, as on a desktop that is dark when the
    // application starts.
    QApplication::setPalette(dark);

    AppTheme::lightTheme().apply(*qApp);

    QLineEdit field;
    // The style sheet reaches a widget when it is polished, normally as it is first shown. This
    // field is never shown, so it is polished by hand before its palette is read.
    field.ensurePolished();
    EXPECT_EQ(field.palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(AppTheme::kWindowBackground));
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), QColor(AppTheme::kTextDark));
}

TEST_F(ThemeTest, TextRolesReachWidgetsThroughTheStyleSheet) {
    AppTheme::lightTheme().apply(*qApp);
    const struct {
        TextRole role;
        int pixelSize;
        int weight;
        QRgb colour;
    } cases[] = {
        {TextRole::displayLarge, 32, 700, AppTheme::kTextDark},
        {TextRole::headlineMedium, 20, 600, AppTheme::kTextDark},
        {TextRole::titleMedium, 16, 500, AppTheme::kTextDark},
        {TextRole::bodyMedium, 14, 400, AppTheme::kTextDark},
        {TextRole::bodySmall, 12, 400, AppTheme::kTextGrey},
        {TextRole::labelMedium, 12, 500, AppTheme::kTextGrey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(AppTheme::roleName(c.role).toStdString());
        QLabel label(QStringLiteral("Sample"));
        // The role is set before polishing, since the style sheet picks its rule by the role the
        // label has at that moment.
        AppTheme::setTextRole(&label, c.role);
        label.ensurePolished();
        EXPECT_EQ(label.font().pixelSize(), c.pixelSize);
        EXPECT_EQ(label.font().weight(), c.weight);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(c.colour));
        // The size is known in two places, the style sheet and the theme's own font. They have to
        // agree, or painted text and labels of one role would differ.
        EXPECT_EQ(AppTheme::lightTheme().font(c.role).pixelSize(), c.pixelSize);
    }
}

// The colours are written out as numbers and not taken from the theme's constants, so a change to
// a constant fails here.
TEST_F(ThemeTest, SchemeAndStatusColours) {
    const ColourScheme& scheme = AppTheme::lightTheme().colourScheme();
    EXPECT_EQ(scheme.primary, QColor(0x1A237E));
    EXPECT_EQ(scheme.primaryContainer, QColor(0xC5CAE9));
    EXPECT_EQ(scheme.error, QColor(0xD32F2F));
    EXPECT_EQ(scheme.onPrimary, QColor(Qt::white));
    EXPECT_EQ(AppTheme::status(StatusKind::success).main, QColor(0x388E3C));
    EXPECT_EQ(AppTheme::status(StatusKind::success).light, QColor(0xC8E6C9));
    EXPECT_EQ(AppTheme::status(StatusKind::error).main, QColor(0xD32F2F));
    EXPECT_EQ(AppTheme::status(StatusKind::error).light, QColor(0xFFCDD2));
    EXPECT_EQ(AppTheme::status(StatusKind::warning).main, QColor(0xF57C00));
    EXPECT_EQ(AppTheme::status(StatusKind::warning).light, QColor(0xFFE0B2));
}

// Counts the paint events a widget receives.
class Paints : public QObject {
public:
    int count = 0;

protected:
    // Returning false lets the event go on to the widget, so counting does not alter what is
    // painted.
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// A card's shadow is a ring of its own beneath the card, blurred once: the card keeps no graphics
// effect (which would blur again at every repaint on it), takes its own clicks, and its shadow
// follows its elevation and goes when it has none.
TEST_F(ThemeTest, ACardsShadowIsARingBeneathItBlurredOnce) {
    AppTheme::lightTheme().apply(*qApp);
    QWidget window;
    window.resize(400, 300);
    auto* card = new QPushButton(QStringLiteral("Sunday"), &window);
    // The card gets its place only after it has been made a card, so the ring must follow later
    // moves and not just copy the geometry it started with.
    AppTheme::makeCard(card, 1);
    card->setGeometry(50, 50, 300, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    EXPECT_EQ(card->graphicsEffect(), nullptr);
    GlowRing* shadow = AppTheme::cardShadow(card);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->parentWidget(), &window);
    // At elevation 1 the ring reaches 9 pixels past each side: a card at 50, 50 of 300 by 120
    // gives a ring at 41, 41 of 318 by 138.
    EXPECT_EQ(shadow->geometry(), card->geometry().adjusted(-9, -9, 9, 9));
    EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage shown = window.grab().toImage();
    // The card's last row is 169 and the ring's is 178, so row 171 lies in the shadow alone. Row
    // 290 is plain window background to compare with.
    EXPECT_LT(shown.pixelColor(200, 171).lightness(), shown.pixelColor(200, 290).lightness())
        << "the shadow shows below the card";
    const int made = shadow->shadowsMade();
    EXPECT_GE(made, 1);

    // Whatever repaints on the card, the shadow is neither painted nor blurred again.
    Paints shadowPaints;
    // The filter is added after the first painting, so its count starts at zero and covers only
    // what the card's changes cause.
    shadow->installEventFilter(&shadowPaints);
    card->setText(QStringLiteral("Sunday 9:30"));
    // repaint draws at once, so the counts below can be read without running the event loop.
    card->repaint();
    EXPECT_EQ(shadowPaints.count, 0);
    EXPECT_EQ(shadow->shadowsMade(), made);

    // Its clicks are its own, at its edge too.
    QSignalSpy clicks(card, &QPushButton::clicked);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(150, 60));
    // This point is two pixels from the card's lower left corner, where the shadow lies beneath
    // it. The click must still reach the card.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(2, 118));
    EXPECT_EQ(clicks.count(), 2);

    // Lifted (a hovered card), then flat: one ring all along, then none.
    AppTheme::setElevation(card, 6);
    EXPECT_EQ(AppTheme::cardShadow(card), shadow);
    // At elevation 6 the reach is 34 pixels, which gives a ring at 16, 16 of 368 by 188. The ring
    // is resized, not replaced, as the pointer check above shows.
    EXPECT_EQ(shadow->geometry(), card->geometry().adjusted(-34, -34, 34, 34));
    AppTheme::setElevation(card, 0);
    EXPECT_EQ(AppTheme::cardShadow(card), nullptr);
    // Asks the window as well, so a ring that was merely forgotten by the theme or hidden would
    // still be found.
    EXPECT_EQ(window.findChild<GlowRing*>(), nullptr);
}

// The blur that glows and card shadows are made with: the shape's alpha spread by the radius on
// every side, in the colour, strongest inside the shape and fading out to the margin.
TEST(BlurredShadowTest, SpreadsTheShapesAlphaByTheRadius) {
    QPixmap shape(40, 20);
    shape.fill(Qt::transparent);
    {
        // The braces end the painter before the pixmap is read; a pixmap should not be used while
        // it is being painted on.
        QPainter p(&shape);
        p.fillRect(QRect(0, 0, 40, 20), Qt::white);
    }
    const QImage shadow = blurredShadow(shape, QColor(255, 0, 0, 10), 8).toImage();
    EXPECT_EQ(shadowMargin(8, 1), 8);
    // A radius of 8 adds a margin of 8 on both sides, so 40 by 20 grows to 56 by 36.
    ASSERT_EQ(shadow.size(), QSize(40 + 16, 20 + 16));
    // The middle of the shape, moved by the margin: 8 + 20 and 8 + 10.
    const QColor middle = shadow.pixelColor(28, 18);
    EXPECT_GT(middle.alpha(), 200) << "the colour's own alpha is left to the painter";
    EXPECT_EQ(middle.red(), 255);
    EXPECT_EQ(middle.green(), 0);
    EXPECT_LE(qAlpha(shadow.pixel(0, 0)), 2) << "all but gone at the margin's corner";
    // The shape starts at column 8, so column 4 lies four pixels outside it, halfway through the
    // margin.
    EXPECT_GT(qAlpha(shadow.pixel(4, 18)), 20) << "the blur reaches out from the edge";
    EXPECT_LT(qAlpha(shadow.pixel(4, 18)), middle.alpha());
}

TEST(MaterialIconsTest, EmbeddedFontDrawsTheNamedIcons) {
    ASSERT_TRUE(MaterialIcons::ensureLoaded());
    EXPECT_EQ(MaterialIcons::fontFamily(), QStringLiteral("Material Icons"));
    // The names the screens use, with the codepoints the font assigns them.
    const struct {
        const char* name;
        char32_t codepoint;
    } cases[] = {{"person", 0xe7fd},    {"lock", 0xe897},     {"error", 0xe000},
                 {"cloud_off", 0xe2c1}, {"schedule", 0xe8b5}, {"sync", 0xe627},
                 {"logout", 0xe9ba},    {"church", 0xeaae},   {"edit_calendar", 0xe742}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString glyph = MaterialIcons::glyph(QString::fromLatin1(c.name));
        // Counted in whole codepoints, not in QChar units. The assertion also guards front()
        // against the empty string an unknown name gives.
        ASSERT_EQ(glyph.toUcs4().size(), 1);
        EXPECT_EQ(glyph.toUcs4().front(), c.codepoint);
        const QImage image = MaterialIcons::icon(QString::fromLatin1(c.name), Qt::black).pixmap(24, 24).toImage();
        EXPECT_GT(countOpaquePixels(image), 20) << "the glyph draws nothing";
    }
    // An unknown name yields an empty string and a null icon, so callers can test for it instead
    // of drawing a wrong glyph.
    EXPECT_TRUE(MaterialIcons::glyph(QStringLiteral("no_such_icon")).isEmpty());
    EXPECT_TRUE(MaterialIcons::icon(QStringLiteral("no_such_icon"), Qt::black).isNull());
}

TEST(MaterialIconsTest, DisabledIconIsGreyed) {
    const QIcon icon = MaterialIcons::icon(QStringLiteral("person"), Qt::black);
    const QImage normal = icon.pixmap(QSize(32, 32), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    const QPoint centre(16, 10); // inside the head of the person glyph
    // The spot must be solidly inked before its colour is compared; on a smoothed edge or a gap
    // the colour would say nothing.
    ASSERT_GT(qAlpha(normal.pixel(centre)), 200);
    EXPECT_EQ(QColor(normal.pixel(centre)).rgb() & 0xFFFFFF, 0x000000u);
    // The mask drops the alpha byte that rgb() sets to full, because the grey constant is compared
    // as plain red, green and blue.
    EXPECT_EQ(QColor(disabled.pixel(centre)).rgb() & 0xFFFFFF, AppTheme::kHintGrey);
}

TEST(LogoTest, LogoAssetIsBundled) {
    MaterialIcons::ensureLoaded(); // registers the bundled resources
    const QPixmap logo(QStringLiteral(":/assets/images/pewmark_logo.png"));
    // A missing resource gives a null pixmap of size 0 by 0, which would pass the square check
    // below.
    ASSERT_FALSE(logo.isNull());
    EXPECT_GE(logo.width(), 128);
    EXPECT_EQ(logo.width(), logo.height());
}

} // namespace
} // namespace pewmark
