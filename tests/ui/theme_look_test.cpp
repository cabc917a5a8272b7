/*
 * Checks that the light theme overrides a dark desktop, that text roles and status colours have
 * their intended values, and that the embedded icon font and logo can be drawn. The theme acts on
 * the whole application through its palette and style sheet, so those tests share a fixture that
 * saves both and puts them back. The icon tests look at rendered pixels as well as codepoints,
 * because a glyph may be mapped correctly and still draw nothing.
 */
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

// Restores the application-wide look that a test changes.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_palette = QApplication::palette();
        m_styleSheet = qApp->styleSheet();
    }
    // Runs even when a test stops at a failed ASSERT, so a dark palette cannot leak into later
    // tests.
    void TearDown() override {
        qApp->setStyleSheet(m_styleSheet);
        QApplication::setPalette(m_palette);
    }

private:
    QPalette m_palette;
    QString m_styleSheet;
};

// Counts each pixel that is not fully transparent, so the soft edges of a glyph are included.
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
    // The dark palette has to be in place before the theme is applied, since the test is about the
    // theme replacing it.
    QApplication::setPalette(dark);

    AppTheme::lightTheme().apply(*qApp);

    QLineEdit field;
    // A widget normally picks up the style sheet when it is first shown. This one never is, so it
    // has to be polished by hand before its palette is read.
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
        AppTheme::setTextRole(&label, c.role);
        // The role is set before polishing, so the style sheet rule for that role is the one that
        // gets applied.
        label.ensurePolished();
        EXPECT_EQ(label.font().pixelSize(), c.pixelSize);
        EXPECT_EQ(label.font().weight(), c.weight);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(c.colour));
        // The theme also hands out fonts directly. This keeps that path in step with the size the
        // style sheet gives.
        EXPECT_EQ(AppTheme::lightTheme().font(c.role).pixelSize(), c.pixelSize);
    }
}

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
        // Counts whole codepoints, not UTF-16 units. It must be an ASSERT because front() needs at
        // least one element.
        ASSERT_EQ(glyph.toUcs4().size(), 1);
        EXPECT_EQ(glyph.toUcs4().front(), c.codepoint);
        const QImage image = MaterialIcons::icon(QString::fromLatin1(c.name), Qt::black).pixmap(24, 24).toImage();
        // A 24 by 24 icon has 576 pixels or more, so over 20 visible ones rules out an empty
        // picture without tying the test to the exact shape.
        EXPECT_GT(countOpaquePixels(image), 20) << "the glyph draws nothing";
    }
    // An unknown name gives an empty string and a null icon, not a placeholder box.
    EXPECT_TRUE(MaterialIcons::glyph(QStringLiteral("no_such_icon")).isEmpty());
    EXPECT_TRUE(MaterialIcons::icon(QStringLiteral("no_such_icon"), Qt::black).isNull());
}

TEST(MaterialIconsTest, DisabledIconIsGreyed) {
    const QIcon icon = MaterialIcons::icon(QStringLiteral("person"), Qt::black);
    const QImage normal = icon.pixmap(QSize(32, 32), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    const QPoint centre(16, 10); // inside the head of the person glyph
    // Makes sure the sampled point is nearly solid; at a transparent spot the colour checks below
    // would say nothing about the icon.
    ASSERT_GT(qAlpha(normal.pixel(centre)), 200);
    // QColor's rgb() puts 0xFF in the alpha byte, so black reads as 0xFF000000. The mask leaves
    // the 24 colour bits to compare.
    EXPECT_EQ(QColor(normal.pixel(centre)).rgb() & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(QColor(disabled.pixel(centre)).rgb() & 0xFFFFFF, AppTheme::kHintGrey);
}

TEST(LogoTest, LogoAssetIsBundled) {
    MaterialIcons::ensureLoaded(); // registers the bundled resources
    const QPixmap logo(QStringLiteral(":/assets/images/pewmark_logo.png"));
    ASSERT_FALSE(logo.isNull());
    EXPECT_GE(logo.width(), 128);
    // The logo has to be square, so code that places it in a square space does not distort it.
    EXPECT_EQ(logo.width(), logo.height());
}

} // namespace
} // namespace pewmark
