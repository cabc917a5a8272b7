#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QCalendarWidget;
class QVBoxLayout;
class QWidget;

namespace pewmark {

class GlowRing;

// The type scale. Views name a role instead of a size so that the scale stays in one place.
enum class TextRole {
    displayLarge,
    displayMedium,
    headlineLarge,
    headlineMedium,
    titleLarge,
    titleMedium,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
};

// Colours that carry a meaning; the screens pick them, the theme only defines them.
enum class StatusKind { success, error, warning, info };

// Text colours beside the type scale's own: grey and brand for quiet and branded text, a status
// colour for a verdict, and a status colour's dark shade for text on its light tint.
enum class TextTone { grey, primary, success, error, successDark, errorDark, warningDark, infoDark };

// Tinted rounded boxes: a status colour's light tint inside a border of its main colour, or the
// three tints of the selection screens.
enum class Tint { success, error, warning, info, neutral, selected, banner };

struct TextStyle {
    int pixelSize;
    int weight;   // CSS weight, 100..900
    qreal height; // line height as a multiple of the size
    QColor colour;
};

struct StatusColours {
    QColor main;  // icons, borders, filled backgrounds
    QColor light; // tinted backgrounds
    QColor dark;  // text on the light tint
};

struct ColourScheme {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor onBackground;
};

// The application's one visual theme, a light one. Every view takes its colours, type sizes and
// shapes from here: the palette and style sheet cover the stock widgets, and views opt into the
// named variants (text roles, cards, button kinds) through the helpers below.
class AppTheme {
public:
    static const AppTheme& lightTheme();

    // Base colours.
    static constexpr QRgb kBrandIndigo = 0x1A237E;
    static constexpr QRgb kLightIndigo = 0xC5CAE9;
    static constexpr QRgb kErrorRed = 0xD32F2F;
    static constexpr QRgb kWindowBackground = 0xF5F5F5;
    static constexpr QRgb kTextDark = 0x212121;
    static constexpr QRgb kTextGrey = 0x757575;
    static constexpr QRgb kHintGrey = 0xBDBDBD;
    static constexpr QRgb kLineGrey = 0xE0E0E0;
    // Shades beside the base colours.
    static constexpr QRgb kSoftLineGrey = 0xEEEEEE;    // lines between rows inside a card
    static constexpr QRgb kSuccessDisabled = 0xA5D6A7; // a green button that cannot be pressed now
    static constexpr QRgb kWarningDisabled = 0xFFB74D; // an orange button that cannot be pressed now
    static constexpr QRgb kSuccessTint = 0xF1F8E9;     // behind what has been chosen
    static constexpr QRgb kWarningTint = 0xFFF8F0;     // behind an orange tile under the pointer
    static constexpr QRgb kToggleText = 0x424242;      // an unselected toggle's label

    // Below the type scale: the second line of a dense row and the text of a small button.
    static constexpr int kCaptionPixelSize = 11;
    static constexpr int kSmallButtonPixelSize = 12;
    static constexpr int kSmallButtonRadius = 8;

    const ColourScheme& colourScheme() const { return m_scheme; }
    TextStyle textStyle(TextRole role) const;
    QFont font(TextRole role) const;
    // The theme's face at a size and weight outside the scale.
    static QFont fontOfSize(int pixelSize, int weight = 400);
    static StatusColours status(StatusKind kind);
    // The amber of records that wait to be sent.
    static StatusColours waitingColours();

    QPalette palette() const;
    QString styleSheet() const;

    // Fixes the look for the whole process: Fusion style (so the operating system's dark mode and
    // native styling cannot leak in), the light palette, the style sheet, the default font, and
    // the embedded icon font.
    void apply(QApplication& app) const;

    // Opt-in variants the style sheet knows.
    static void setTextRole(QWidget* widget, TextRole role);
    // warning and success are filled in orange and green.
    enum class ButtonKind { filled, text, outlined, danger, warning, success };
    static void setButtonKind(QWidget* button, ButtonKind kind);
    // A white rounded card with a soft shadow of the given elevation.
    static void makeCard(QWidget* widget, int elevation = 2);
    // A card as makeCard makes it, padded and headed by a title row (an icon in the brand colour and
    // a bold title); returns the column the card's content goes into below the title.
    static QVBoxLayout* makeTitledCard(QWidget* widget, const QString& iconName, const QString& title);
    // A card's shadow, by its elevation (0: none): a GlowRing beneath the card.
    static void setElevation(QWidget* widget, int elevation);
    static GlowRing* cardShadow(const QWidget* widget);
    static void setTextTone(QWidget* widget, TextTone tone);
    // 600 or 700 over what the text role says.
    static void setFontWeight(QWidget* widget, int weight);
    static void setTint(QWidget* box, Tint tint);
    // A date picker in the theme: no week numbers, and white month arrows on the indigo bar whose
    // month and year the style sheet writes in white.
    static void styleCalendar(QCalendarWidget* calendar);
    // Re-applies the style sheet after a dynamic property that it matches has changed.
    static void repolish(QWidget* widget);

    static QString roleName(TextRole role);

private:
    // The main window's and the records panel's part of the style sheet (screen_styles.cpp).
    static QString screenStyleSheet();

    AppTheme();

    ColourScheme m_scheme;
};

} // namespace pewmark
