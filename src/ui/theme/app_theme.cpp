/*
 * Turns one set of brand colours and one type scale into what Qt needs to draw the application: a
 * palette, a default font and a single application-wide style sheet, installed together by
 * apply(). The small static setters do not paint anything themselves. They put a dynamic property
 * on a widget, and the style sheet has selectors that match its value, so the names in a setter
 * and in styleSheet() have to agree. Property selectors are only read again when a widget is
 * polished, which is why the setters end in repolish(). Card shadows take another path: each is a
 * GlowRing widget that the card finds again through a property of its own.
 */
#include "theme/app_theme.h"

#include "theme/material_icons.h"
#include "widgets/glow_ring.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <array>

namespace pewmark {

namespace {

// QColor drops the alpha byte of a QRgb and name() writes the rest as a hash sign and six
// lower-case digits, so 0xD32F2F becomes #d32f2f. Translucent colours therefore cannot pass
// through here; the style sheet writes those out as rgba().
QString hex(QRgb rgb) {
    return QColor(rgb).name();
}

// One row of the type scale. The name is both the value of the textRole property and the text of
// the selector that matches it. The height reaches callers through textStyle() alone: neither
// font() nor the style sheet carries it.
struct RoleEntry {
    TextRole role;
    const char* name;
    int pixelSize;
    int weight;
    qreal height;
    QRgb colour;
};

// The row position is the lookup key, so rows must stand in the order of the TextRole values. A
// new role needs a row here and a larger array size. A role added at the end of the enum without a
// row still compiles, and then fails at run time in entry().
constexpr std::array<RoleEntry, 11> kRoles{{
    {TextRole::displayLarge, "displayLarge", 32, 700, 1.2, AppTheme::kTextDark},
    {TextRole::displayMedium, "displayMedium", 28, 700, 1.2, AppTheme::kTextDark},
    {TextRole::headlineLarge, "headlineLarge", 24, 600, 1.3, AppTheme::kTextDark},
    {TextRole::headlineMedium, "headlineMedium", 20, 600, 1.3, AppTheme::kTextDark},
    {TextRole::titleLarge, "titleLarge", 18, 600, 1.4, AppTheme::kTextDark},
    {TextRole::titleMedium, "titleMedium", 16, 500, 1.4, AppTheme::kTextDark},
    {TextRole::bodyLarge, "bodyLarge", 16, 400, 1.5, AppTheme::kTextDark},
    {TextRole::bodyMedium, "bodyMedium", 14, 400, 1.5, AppTheme::kTextDark},
    {TextRole::bodySmall, "bodySmall", 12, 400, 1.5, AppTheme::kTextGrey},
    {TextRole::labelLarge, "labelLarge", 14, 500, 1.4, AppTheme::kTextDark},
    {TextRole::labelMedium, "labelMedium", 12, 500, 1.4, AppTheme::kTextGrey},
}};

// Evaluated by the compiler, so a misplaced row stops the build instead of giving text the wrong
// size. If titleLarge and titleMedium changed places, for example, index 4 would hold the role
// with value 5 and the result would be false.
constexpr bool rolesInEnumOrder() {
    for (std::size_t i = 0; i < kRoles.size(); ++i) {
        if (static_cast<std::size_t>(kRoles[i].role) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rolesInEnumOrder(), "kRoles is indexed by TextRole");

// at() checks the range: a role with no row throws std::out_of_range rather than reading past the
// table. The reference stays valid for the whole run, since the table is static.
const RoleEntry& entry(TextRole role) {
    return kRoles.at(static_cast<std::size_t>(role));
}

// Segoe UI is the Windows face; the others cover Linux builds and Chinese names. Traditional
// Chinese (the default locale's script: the interface language's) takes its own face first, so
// Hong Kong and Taiwan text gets their glyph shapes rather than the mainland's.
QStringList fontFamilies() {
    // The order matters, because Qt takes the first installed family and looks further down the
    // list for characters it lacks. With the Latin faces in front, Latin text looks the same in
    // each language and only the Chinese characters come from the later entries.
    QStringList families{QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")};
    // A default-constructed QLocale is the application's default locale at this moment. The
    // interface language must therefore be set with QLocale::setDefault() before a font is built;
    // fonts built earlier keep the old order.
    const QLocale locale;
    if (locale.script() == QLocale::TraditionalHanScript) {
        // For a Hong Kong locale in traditional script the list goes on with Noto Sans CJK HK and
        // Microsoft JhengHei. Any other territory with that script, such as Taiwan or Macau, gets
        // Noto Sans CJK TC in the first of these two places.
        families << (locale.territory() == QLocale::HongKong ? QStringLiteral("Noto Sans CJK HK")
                                                             : QStringLiteral("Noto Sans CJK TC"))
                 << QStringLiteral("Microsoft JhengHei");
    }
    // Added for all locales, after the traditional faces if there are any, so that Chinese names
    // still find glyphs when the interface is in another language.
    families << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("Microsoft YaHei");
    return families;
}

} // namespace

AppTheme::AppTheme() {
    const QColor indigo(kBrandIndigo);
    // Designated initialisers must follow the order in which ColourScheme declares its members, so
    // a new colour has to be inserted at the matching place. A member left out here takes its
    // default value.
    m_scheme = ColourScheme{
        .primary = indigo,
        .onPrimary = Qt::white,
        .primaryContainer = QColor(kLightIndigo),
        .secondary = indigo,
        .onSecondary = Qt::black,
        .error = QColor(kErrorRed),
        .onError = Qt::white,
        .surface = Qt::white,
        .onSurface = Qt::black,
        .background = Qt::white,
        .onBackground = Qt::black,
    };
}

const AppTheme& AppTheme::lightTheme() {
    // Built on the first call, which C++ guarantees to happen once even with several threads, and
    // kept until the program ends, so callers may hold on to the reference.
    static const AppTheme theme;
    return theme;
}

// The way to get a role's line height and colour for code that lays out or paints text itself. The
// result is a copy, so changing it does not affect the table.
TextStyle AppTheme::textStyle(TextRole role) const {
    const RoleEntry& e = entry(role);
    return TextStyle{e.pixelSize, e.weight, e.height, QColor(e.colour)};
}

// Carries family, size and weight but no colour, as a QFont has none. Text drawn with it takes its
// colour from the painter, the palette or the style sheet.
QFont AppTheme::font(TextRole role) const {
    const RoleEntry& e = entry(role);
    return fontOfSize(e.pixelSize, e.weight);
}

// Sizes are in pixels, not points, to agree with the px sizes in the style sheet; the size must be
// above zero. The weight is cast without conversion because Qt 6 uses the same 1 to 1000 scale as
// CSS: 600 is QFont::DemiBold.
QFont AppTheme::fontOfSize(int pixelSize, int weight) {
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// setTextRole() stores this name and styleSheet() writes its selectors from the same table, so for
// roles, unlike for tones, tints and button kinds, the two sides cannot drift apart.
QString AppTheme::roleName(TextRole role) {
    return QString::fromLatin1(entry(role).name);
}

// The literals have no alpha byte and need none, since QColor treats a QRgb as opaque. The style
// sheet draws its tones, tints and status buttons from these sets, so a change here shows in all
// of them.
StatusColours AppTheme::status(StatusKind kind) {
    switch (kind) {
    case StatusKind::success:
        return {QColor(0x388E3C), QColor(0xC8E6C9), QColor(0x1B5E20)};
    case StatusKind::error:
        return {QColor(0xD32F2F), QColor(0xFFCDD2), QColor(0xB71C1C)};
    case StatusKind::warning:
        return {QColor(0xF57C00), QColor(0xFFE0B2), QColor(0xE65100)};
    case StatusKind::info:
        return {QColor(0x1976D2), QColor(0xBBDEFB), QColor(0x0D47A1)};
    }
    // Reached only by a value outside the four kinds. The switch has no default case, which lets
    // the compiler warn when a kind is added without its colours.
    return {};
}

// Covers what the style sheet leaves to the Fusion style and to code that paints from the palette.
// Where both name a colour for a widget, the style sheet wins.
QPalette AppTheme::palette() const {
    QPalette p;
    const QColor textDark(kTextDark);
    p.setColor(QPalette::Window, QColor(kWindowBackground));
    p.setColor(QPalette::WindowText, textDark);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(kWindowBackground));
    p.setColor(QPalette::Text, textDark);
    p.setColor(QPalette::PlaceholderText, QColor(kHintGrey));
    p.setColor(QPalette::Button, Qt::white);
    // Button text that only the palette colours is indigo on white. Filled push buttons differ:
    // their style sheet rule sets white text on indigo.
    p.setColor(QPalette::ButtonText, m_scheme.primary);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, m_scheme.primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, m_scheme.primary);
    p.setColor(QPalette::ToolTipBase, textDark);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(kLineGrey));
    p.setColor(QPalette::Mid, QColor(kHintGrey));
    p.setColor(QPalette::Dark, QColor(kTextGrey));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    // Must come after the calls above: setColor() without a colour group writes the active,
    // inactive and disabled groups alike, so an earlier disabled grey would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(kHintGrey));
    }
    return p;
}

// Builds the whole sheet as one string. Between selectors of equal weight the later rule wins, so
// the order of the blocks is part of the result; moving one can change how widgets look without
// any error. An id outweighs a property and a property outweighs a type name, wherever they stand.
QString AppTheme::styleSheet() const {
    const QString indigo = hex(kBrandIndigo);
    const QString lightIndigo = hex(kLightIndigo);
    const QString red = hex(kErrorRed);
    const QString textDark = hex(kTextDark);
    const QString textGrey = hex(kTextGrey);
    const QString hintGrey = hex(kHintGrey);
    const QString lineGrey = hex(kLineGrey);

    QString css;
    // The base text colour. A bare type name is the weakest selector, so the property and id rules
    // further down can replace it, while rules for a plain type such as QPushButton win by coming
    // later.
    css += QStringLiteral("QWidget { color: %1; }\n").arg(textDark);
    css += QStringLiteral("QToolTip { background: %1; color: white; border: none; padding: 4px 8px; "
                          "border-radius: 4px; }\n")
               .arg(textDark);

    // Type scale: `textRole` is set through setTextRole().
    for (const RoleEntry& e : kRoles) {
        // Each arg() call fills the lowest marker still left, so the calls must follow the order
        // of the markers. For titleLarge this gives a font size of 18px, a weight of 600 and the
        // dark text colour.
        css += QStringLiteral("*[textRole=\"%1\"] { font-size: %2px; font-weight: %3; color: %4; }\n")
                   .arg(QString::fromLatin1(e.name))
                   .arg(e.pixelSize)
                   .arg(e.weight)
                   .arg(hex(e.colour));
    }

    // Text tones and weights come after the roles, so that they win over a role's colour and weight.
    const StatusColours success = status(StatusKind::success);
    const StatusColours error = status(StatusKind::error);
    const StatusColours warning = status(StatusKind::warning);
    const StatusColours info = status(StatusKind::info);
    // The names must be spelt as in setTextTone(), though the order here is free. A name without a
    // rule raises no error: the widget simply keeps the colour of its role.
    const struct {
        const char* name;
        QColor colour;
    } tones[] = {{"grey", QColor(kTextGrey)},   {"primary", QColor(kBrandIndigo)},
                 {"success", success.main},     {"error", error.main},
                 {"successDark", success.dark}, {"errorDark", error.dark},
                 {"warningDark", warning.dark}, {"infoDark", info.dark}};
    // A tone sets the colour and nothing else, so it can be combined with a role: bodySmall with
    // the error tone stays at 12px and weight 400 and turns from grey to red.
    for (const auto& tone : tones) {
        css += QStringLiteral("*[textTone=\"%1\"] { color: %2; }\n").arg(QLatin1String(tone.name), tone.colour.name());
    }
    // Only these two weights have a rule. setFontWeight() with another number stores the property,
    // but nothing matches it and the weight stays as it was.
    css += QStringLiteral("*[fontWeight=\"600\"] { font-weight: 600; }\n*[fontWeight=\"700\"] { font-weight: 700; }\n");
    // Name, background and border of each tint, with names as in setTint(). The banner's
    // background is the light info blue made paler: its brightest channel is 251, and 108 percent
    // of that is 271, above 255, so QColor caps the brightness and takes the excess from the
    // saturation.
    const struct {
        const char* name;
        QColor background;
        QColor border;
    } tints[] = {{"success", success.light, success.main},
                 {"error", error.light, error.main},
                 {"warning", warning.light, warning.main},
                 {"info", info.light, info.main},
                 {"neutral", QColor(kSoftLineGrey), QColor(kLineGrey)},
                 {"selected", QColor(kSuccessTint), success.light},
                 {"banner", info.light.lighter(108), info.light}};
    for (const auto& tint : tints) {
        css += QStringLiteral("*[tint=\"%1\"] { background: %2; border: 1px solid %3; border-radius: 12px; }\n")
                   .arg(QLatin1String(tint.name), tint.background.name(), tint.border.name());
    }

    // Buttons: filled is the default kind.
    css +=
        QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: 12px; padding: 10px 20px; "
            "font-size: 14px; font-weight: 500; min-height: 20px; }\n"
            "QPushButton:hover { background: #283593; }\n"
            "QPushButton:pressed { background: #0D1458; }\n"
            "QPushButton:disabled { background: %2; color: white; }\n"
            "QPushButton:focus { outline: none; }\n"
            "QPushButton[buttonKind=\"text\"] { background: transparent; color: %1; padding: 8px 12px; }\n"
            "QPushButton[buttonKind=\"text\"]:hover { background: rgba(26, 35, 126, 20); }\n"
            "QPushButton[buttonKind=\"text\"]:disabled { color: %3; background: transparent; }\n"
            "QPushButton[buttonKind=\"outlined\"] { background: transparent; color: %1; border: 1.5px solid %1; "
            "padding: 9px 19px; }\n"
            "QPushButton[buttonKind=\"outlined\"]:hover { background: rgba(26, 35, 126, 20); }\n"
            "QPushButton[buttonKind=\"outlined\"]:disabled { color: %3; border-color: %3; background: transparent; }\n"
            "QPushButton[buttonKind=\"danger\"] { background: %4; }\n"
            "QPushButton[buttonKind=\"danger\"]:hover { background: #C62828; }\n"
            "QPushButton[buttonKind=\"warning\"] { background: %5; }\n"
            "QPushButton[buttonKind=\"warning\"]:hover { background: %6; }\n"
            "QPushButton[buttonKind=\"warning\"]:disabled { background: %7; }\n"
            "QPushButton[buttonKind=\"success\"] { background: %8; }\n"
            "QPushButton[buttonKind=\"success\"]:hover { background: %9; }\n")
            .arg(indigo, QStringLiteral("#7986CB"), hintGrey, red, warning.main.name(), warning.dark.name(),
                 hex(kWarningDisabled), success.main.name(), success.dark.name());
    // Flat by default, with an indigo veil on hover. The calendar's tool buttons get their white
    // text and hover from rules further down, whose longer selectors outweigh these.
    css += QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 8px; padding: 4px; }\n"
                          "QToolButton:hover { background: rgba(26, 35, 126, 20); }\n");

    // Text input.
    css += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDateEdit, QTimeEdit, QComboBox { "
                          "background: white; border: 1px solid %1; border-radius: 12px; padding: 10px 12px; "
                          "font-size: 14px; selection-background-color: %2; selection-color: %3; }\n"
                          "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDateEdit:focus, "
                          "QTimeEdit:focus, QComboBox:focus { border: 2px solid %4; padding: 9px 11px; }\n"
                          "QLineEdit[hasError=\"true\"] { border: 1px solid %5; }\n"
                          "QLineEdit[hasError=\"true\"]:focus { border: 2px solid %5; padding: 9px 11px; }\n"
                          "QLineEdit:disabled { background: %6; color: %7; }\n"
                          "QComboBox::drop-down { border: none; width: 28px; }\n")
               .arg(lineGrey, lightIndigo, textDark, indigo, red, hex(kWindowBackground), textGrey);
    // Property values are compared as text, so a boolean property set to true matches "true". The
    // same holds for card, chip, notice and the other flags below.
    css += QStringLiteral("*[fieldLabel=\"true\"] { font-size: 14px; font-weight: 400; color: %1; }\n"
                          "*[fieldError=\"true\"] { font-size: 12px; color: %2; }\n")
               .arg(textGrey, red);

    // Surfaces.
    css +=
        QStringLiteral("*[card=\"true\"] { background: white; border-radius: 12px; }\n"
                       "QDialog { background: white; }\n"
                       "*[chip=\"true\"] { background: %1; border-radius: 16px; padding: 4px 12px; font-size: 12px; "
                       "font-weight: 500; color: %2; }\n"
                       "*[notice=\"true\"] { background: %2; color: white; font-size: 14px; border-radius: 12px; "
                       "padding: 14px 16px; }\n"
                       "*[headerBar=\"true\"] { background: %3; }\n"
                       "*[headerBar=\"true\"] QLabel { color: white; font-size: 20px; font-weight: 600; }\n"
                       "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %4; background: %4; border: none; "
                       "max-height: 1px; }\n")
            .arg(lightIndigo, textDark, indigo, lineGrey);

    // Data tables and lists.
    css +=
        QStringLiteral("QHeaderView::section { background: %1; color: %2; font-size: 14px; font-weight: 700; "
                       "border: none; padding: 8px; }\n"
                       "QTableView, QTableWidget { background: white; border: none; gridline-color: %3; "
                       "font-size: 14px; selection-background-color: rgba(197, 202, 233, 128); "
                       "selection-color: %2; }\n"
                       "QListView, QListWidget { background: white; border: none; border-radius: 12px; }\n"
                       "QListView::item, QListWidget::item { border-radius: 12px; padding: 8px; }\n"
                       "QListView::item:selected, QListWidget::item:selected { background: rgba(197, 202, 233, 128); "
                       "color: %2; }\n")
            .arg(lightIndigo, textDark, lineGrey);

    // Tabs.
    css += QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 4px 16px; border: none; "
                          "font-size: 14px; font-weight: 500; }\n"
                          "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }\n"
                          "QTabWidget::pane { border: none; }\n")
               .arg(textGrey, indigo);

    // Progress.
    css += QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; max-height: 4px; "
                          "text-align: center; }\n"
                          "QProgressBar::chunk { background: %2; border-radius: 2px; }\n")
               .arg(lightIndigo, indigo);

    // The second selector reaches the page inside a scroll area, which is a child of the viewport.
    // QScrollArea::setWidget() makes that page fill its background, so without the rule it would
    // cover what lies behind. A page that is itself a card stays white, as a property outweighs
    // three type names.
    css += QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                          "QScrollArea > QWidget > QWidget { background: transparent; }\n");

    // Single widgets of the screens, by name or by a property they set.
    css +=
        QStringLiteral("#offlineOverlayText { color: %1; font-size: 16px; font-weight: 600; }\n"
                       "#dateChip { background: %2; border-radius: 14px; }\n"
                       "#dateChipText { color: %3; font-weight: 600; font-size: 13px; }\n"
                       "QPushButton[dateToggle=\"true\"] { background: transparent; color: %4; border: 1.5px solid %5; "
                       "border-radius: 12px; padding: 8px 4px; }\n"
                       "QPushButton[dateToggle=\"true\"]:hover { background: rgba(26, 35, 126, 20); }\n"
                       "QPushButton[dateToggle=\"true\"][selected=\"true\"], "
                       "QPushButton[dateToggle=\"true\"][selected=\"true\"]:hover { background: %3; color: white; "
                       "border: 1.5px solid %3; }\n"
                       "#startScanningButton { padding: 12px 28px; font-size: 16px; }\n"
                       "#loginButton { min-height: 48px; max-height: 48px; padding: 0 20px; }\n"
                       "#registerButton { padding: 0 12px; }\n"
                       "#authLoading { background: white; }\n"
                       "#supportButton::menu-indicator { image: none; }\n"
                       "*[cardTitle=\"true\"] { font-size: 16px; font-weight: 600; }\n"
                       "*[compactChip=\"true\"] { background: transparent; border-radius: 8px; }\n"
                       "QFrame[compactDivider=\"true\"] { background: %5; }\n"
                       "*[serviceTile=\"true\"] { background: white; border: 1px solid %6; border-radius: 12px; }\n"
                       "*[serviceTile=\"true\"][hovered=\"true\"] { background: %7; border: 2px solid %8; }\n"
                       "#serviceCardIcon { background: %9; border-radius: 8px; }\n"
                       "#serviceCardName { font-weight: 600; background: transparent; }\n")
            .arg(textGrey, lightIndigo, indigo, hex(kToggleText), hintGrey, lineGrey, hex(kWarningTint),
                 warning.main.name(), warning.light.name());

    // The update prompts' card: flat buttons in the brand colour, the one to press filled.
    css += QStringLiteral("QFrame#updateCard { background: white; border-radius: 12px; }\n"
                          "#updateCard QLabel#title { color: black; font-size: 18px; font-weight: 600; }\n"
                          "#updateCard QLabel#content, #updateCard QLabel#progress { color: %1; }\n"
                          "#updateCard QPushButton { padding: 6px 14px; border: none; color: %2; "
                          "background: transparent; }\n"
                          "#updateCard QPushButton:focus { text-decoration: underline; }\n"
                          "#updateCard QPushButton[primary=\"true\"] { background: %2; color: white; "
                          "border-radius: 6px; }\n")
               .arg(textDark, indigo);

    // Arrows are images: a style sheet that styles a spin box, combo box or scroll bar leaves its
    // arrows to be drawn as bare outlines otherwise.
    const auto arrow = [](const char* direction, bool disabled) {
        // Builds the image reference from direction and state: "up" and true give
        // arrow_up_disabled.png, "up" and false give arrow_up.png. The files are read from the Qt
        // resources, so each combination used below needs its image there.
        return QStringLiteral("url(:/assets/images/arrows/arrow_%1%2.png)")
            .arg(QLatin1String(direction), disabled ? QStringLiteral("_disabled") : QString());
    };
    // The right padding keeps text clear of the 30px buttons. On focus the border grows from 1 to
    // 2 pixels and the padding shrinks from 38 to 37, so the sum stays 39 and the text does not
    // jump. The block must follow the text input rules, whose padding shorthand would otherwise
    // reset the right side. The off state is a spin box at the end of its range, where that arrow
    // greys out.
    css += QStringLiteral("QSpinBox, QDateEdit, QTimeEdit { padding-right: 38px; }\n"
                          "QSpinBox:focus, QDateEdit:focus, QTimeEdit:focus { padding-right: 37px; }\n"
                          "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; "
                          "width: 30px; border: none; border-left: 1px solid %1; background: transparent; }\n"
                          "QAbstractSpinBox::up-button { subcontrol-position: top right; "
                          "border-top-right-radius: 12px; }\n"
                          "QAbstractSpinBox::down-button { subcontrol-position: bottom right; "
                          "border-bottom-right-radius: 12px; }\n"
                          "QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { "
                          "background: rgba(26, 35, 126, 20); }\n"
                          "QAbstractSpinBox::up-button:pressed, QAbstractSpinBox::down-button:pressed { "
                          "background: rgba(26, 35, 126, 40); }\n"
                          "QAbstractSpinBox::up-arrow { image: %2; width: 12px; height: 12px; }\n"
                          "QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: %3; }\n"
                          "QAbstractSpinBox::down-arrow { image: %4; width: 12px; height: 12px; }\n"
                          "QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: %5; }\n"
                          "QComboBox::down-arrow { image: %4; width: 12px; height: 12px; }\n"
                          "QComboBox::down-arrow:disabled { image: %5; }\n")
               .arg(lineGrey, arrow("up", false), arrow("up", true), arrow("down", false), arrow("down", true));
    // The margins of 14px at both ends leave room for the arrow buttons, which are 14px long and
    // are placed in the margin. Across the bar, 14px less 3px on each side leaves a handle 8px
    // thick, so its 4px radius gives round ends; change these numbers together.
    css += QStringLiteral("QScrollBar { background: transparent; border: none; }\n"
                          "QScrollBar:vertical { width: 14px; margin: 14px 0 14px 0; }\n"
                          "QScrollBar:horizontal { height: 14px; margin: 0 14px 0 14px; }\n"
                          "QScrollBar::handle { background: %1; border-radius: 4px; }\n"
                          "QScrollBar::handle:hover { background: %2; }\n"
                          "QScrollBar::handle:vertical { min-height: 28px; margin: 0 3px; }\n"
                          "QScrollBar::handle:horizontal { min-width: 28px; margin: 3px 0; }\n"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
                          "QScrollBar::add-line, QScrollBar::sub-line { subcontrol-origin: margin; border: none; "
                          "background: transparent; }\n"
                          "QScrollBar::add-line:hover, QScrollBar::sub-line:hover { background: %3; }\n"
                          "QScrollBar::sub-line:vertical { subcontrol-position: top; height: 14px; }\n"
                          "QScrollBar::add-line:vertical { subcontrol-position: bottom; height: 14px; }\n"
                          "QScrollBar::sub-line:horizontal { subcontrol-position: left; width: 14px; }\n"
                          "QScrollBar::add-line:horizontal { subcontrol-position: right; width: 14px; }\n"
                          "QScrollBar::up-arrow { image: %4; width: 12px; height: 12px; }\n"
                          "QScrollBar::down-arrow { image: %5; width: 12px; height: 12px; }\n"
                          "QScrollBar::left-arrow { image: %6; width: 12px; height: 12px; }\n"
                          "QScrollBar::right-arrow { image: %7; width: 12px; height: 12px; }\n")
               .arg(hintGrey, textGrey, lineGrey, arrow("up", false), arrow("down", false), arrow("left", false),
                    arrow("right", false));

    // The date picker: month and year in white on the indigo bar, the days in dark text.
    css += QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }\n"
                          "QCalendarWidget QToolButton { color: white; font-size: 14px; font-weight: 600; "
                          "padding: 4px 8px; border-radius: 8px; }\n"
                          "QCalendarWidget QToolButton:hover { background: rgba(255, 255, 255, 40); }\n"
                          "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }\n"
                          "QCalendarWidget QSpinBox { color: %2; background: white; border-radius: 6px; "
                          "padding: 2px 4px; font-size: 14px; }\n"
                          "QCalendarWidget QAbstractItemView:enabled { color: %2; background: white; "
                          "selection-background-color: %1; selection-color: white; }\n"
                          "QCalendarWidget QAbstractItemView:disabled { color: %3; }\n")
               .arg(indigo, textDark, hintGrey);
    // Appended last, so that its rules win over equally weighted ones above.
    css += screenStyleSheet();
    return css;
}

// Sets application-wide state, so it belongs on the GUI thread. The palette, font and sheet are
// computed at the time of the call; a later change of locale has no effect on them until it is
// called again.
void AppTheme::apply(QApplication& app) const {
    // Fusion draws the same everywhere and follows the palette, so a dark desktop theme has no say.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // QApplication takes ownership of the style. If the Fusion style cannot be created, the
        // current one stays and the palette and sheet are still applied.
        QApplication::setStyle(fusion);
    }
    QApplication::setPalette(palette());
    // The default for widgets whose size and weight no style sheet rule sets: 14px at weight 400.
    QApplication::setFont(font(TextRole::bodyMedium));
    MaterialIcons::ensureLoaded();
    // Comes last because setting a sheet makes Qt polish the existing widgets again, and by then
    // style, palette and font are in place.
    app.setStyleSheet(styleSheet());
}

// Replaces an earlier role, since a property holds one value. The look then comes from the
// matching rule in the style sheet, so it shows only once apply() has run. The widget must not be
// null.
void AppTheme::setTextRole(QWidget* widget, TextRole role) {
    widget->setProperty("textRole", roleName(role));
    repolish(widget);
}

void AppTheme::setButtonKind(QWidget* button, ButtonKind kind) {
    // Indexed by the ButtonKind value, so the names must follow the enum's order; no compile-time
    // check covers this. "filled" has no rule of its own: it matches none of the other kinds, so
    // the button falls back to the plain QPushButton rule. That is also how a danger button
    // becomes a normal one again.
    static constexpr std::array<const char*, 6> kNames{"filled", "text", "outlined", "danger", "warning", "success"};
    button->setProperty("buttonKind", QString::fromLatin1(kNames.at(static_cast<std::size_t>(kind))));
    repolish(button);
}

void AppTheme::makeCard(QWidget* widget, int elevation) {
    widget->setProperty("card", true);
    // A plain QWidget does not paint a style sheet background unless this attribute is set; the
    // card would have a shadow but no white surface.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    setElevation(widget, elevation);
    repolish(widget);
}

// Makes the widget a card with an icon and title on top and returns its layout, to which the
// caller adds the content. The widget must not have a layout yet, because Qt refuses to install a
// second one. The layout and both labels belong to the widget.
QVBoxLayout* AppTheme::makeTitledCard(QWidget* widget, const QString& iconName, const QString& title) {
    makeCard(widget, 2);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(widget);
    icon->setPixmap(MaterialIcons::pixmap(iconName, QColor(kBrandIndigo), 20, 2.0));
    // The fixed size and the scaling together hold the icon at 20 by 20 in the layout, whatever
    // the pixel size of the pixmap.
    icon->setFixedSize(20, 20);
    icon->setScaledContents(true);
    titleRow->addWidget(icon);
    auto* text = new QLabel(title, widget);
    text->setProperty("cardTitle", true);
    // The stretch gives the title all the remaining width, which keeps the icon at the edge.
    titleRow->addWidget(text, 1);
    layout->addLayout(titleRow);
    return layout;
}

void AppTheme::setTextTone(QWidget* widget, TextTone tone) {
    // Indexed by the TextTone value, so the order must match the enum, and each name needs an
    // entry in the tones list of styleSheet(). An index beyond the list throws.
    static constexpr std::array<const char*, 8> kNames{"grey",        "primary",   "success",     "error",
                                                       "successDark", "errorDark", "warningDark", "infoDark"};
    widget->setProperty("textTone", QString::fromLatin1(kNames.at(static_cast<std::size_t>(tone))));
    repolish(widget);
}

void AppTheme::setFontWeight(QWidget* widget, int weight) {
    // Stored as text such as "600", the form the selector compares with. The rules come after
    // those of the roles, so this weight replaces the role's while its size and colour remain.
    widget->setProperty("fontWeight", QString::number(weight));
    repolish(widget);
}

void AppTheme::setTint(QWidget* box, Tint tint) {
    static constexpr std::array<const char*, 7> kNames{"success", "error",    "warning", "info",
                                                       "neutral", "selected", "banner"};
    // Needed for the same reason as on a card: without it a plain QWidget would show neither the
    // tinted background nor the border.
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setProperty("tint", QString::fromLatin1(kNames.at(static_cast<std::size_t>(tint))));
    repolish(box);
}

// Does what the style sheet cannot: drops the week number column and swaps the month arrows for
// white icons that show up on the indigo bar. Needed once for each calendar.
void AppTheme::styleCalendar(QCalendarWidget* calendar) {
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const struct {
        const char* name;
        const char* icon;
    } arrows[] = {{"qt_calendar_prevmonth", "chevron_left"}, {"qt_calendar_nextmonth", "chevron_right"}};
    for (const auto& a : arrows) {
        // The buttons are children that QCalendarWidget creates itself and are found by Qt's
        // internal object names. Should a name not be found, that button is skipped and keeps its
        // own arrow.
        if (auto* button = calendar->findChild<QToolButton*>(QString::fromLatin1(a.name))) {
            button->setIcon(MaterialIcons::icon(QString::fromLatin1(a.icon), Qt::white));
            button->setIconSize(QSize(22, 22));
        }
    }
}

namespace {

// The card's shadow ring, while it has one.
constexpr const char* kCardShadowProperty = "pewmarkCardShadow";

} // namespace

// May be called repeatedly: an existing ring is reshaped instead of a second one being added.
// Elevation 2, as used by titled cards, gives a blur of 12, an offset of 2 pixels downwards and an
// alpha of 52. The alpha passes 255 from elevation 36 on, which QColor does not accept, so values
// must stay below that.
void AppTheme::setElevation(QWidget* widget, int elevation) {
    // A ring of its own beneath the card rather than Qt's drop shadow effect, which blurs the whole
    // shadow again whenever anything on the card or over its edge repaints (over an idle scanner,
    // at every pulse of the landing pad's glow) and repaints the whole card for it.
    GlowRing* shadow = cardShadow(widget);
    // Zero or less means a flat card. Deleting a null pointer does nothing, so a card without a
    // shadow is fine here; deleting a ring fires the destroyed handler below, which clears the
    // property.
    if (elevation <= 0) {
        delete shadow;
        return;
    }
    const qreal blur = 4.0 * elevation + 4.0;
    const QPointF offset(0, elevation);
    if (shadow) {
        shadow->setShape(blur, offset);
    } else {
        shadow = new GlowRing(widget, blur, offset);
        shadow->setObjectName(QStringLiteral("cardShadow"));
        // Stored as a QObject pointer because cardShadow() reads that type back. The property does
        // not own the ring, so the connection that follows must clear it, or a later call would
        // use a deleted object. With the card as its context, the connection ends when the card is
        // gone.
        widget->setProperty(kCardShadowProperty, QVariant::fromValue(static_cast<QObject*>(shadow)));
        // Gone with the card's parent, or deleted here: the card no longer names it.
        QObject::connect(shadow, &QObject::destroyed, widget,
                         [widget] { widget->setProperty(kCardShadowProperty, QVariant()); });
    }
    // Outside the branches, so that a reused ring also gets the strength of its new elevation.
    shadow->setColour(QColor(0, 0, 0, 40 + 6 * elevation));
}

// Gives null for a widget without a shadow: an unset property yields a null pointer, and
// qobject_cast passes that through.
GlowRing* AppTheme::cardShadow(const QWidget* widget) {
    return qobject_cast<GlowRing*>(widget->property(kCardShadowProperty).value<QObject*>());
}

// Qt does not match property selectors again when a property changes, so the widget would keep its
// old look. Unpolishing drops the rules found earlier, polishing looks them up anew, and update()
// schedules the repaint. The property must be set before this is called.
void AppTheme::repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace pewmark
