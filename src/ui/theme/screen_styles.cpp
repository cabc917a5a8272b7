// The looks of the main window's shell and of the attendance records (the records panel, its hero
// and last-scan cards). Part of the app style sheet, keyed by object names and by the properties
// the views set (`compact`, `chipState`, `noticeKind`, `look`, `focused`).

#include "theme/app_theme.h"

namespace pewmark {

namespace {

// Gives #rrggbb and drops any alpha; translucent colours go through rgba() instead.
QString hex(const QColor& colour) {
    return colour.name();
}

// Takes alpha as a fraction from 0 to 1 and writes it as a whole number up to 255, so 0.6 becomes
// 153.
QString rgba(const QColor& colour, qreal alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(qRound(alpha * 255));
}

} // namespace

// The values stand in the order main, light, dark; the pending chip below uses the light one as
// its fill and the dark one for its text.
StatusColours AppTheme::waitingColours() {
    // Amber: waiting, not wrong.
    return {QColor(0xFFA000), QColor(0xFFECB3), QColor(0xFF6F00)};
}

// Joins the rule fragments into one string with the colours already filled in. Where several rules
// match a widget, the more specific selector wins whatever its position, and a property test adds
// to that weight. A compact landing pad title with the failure look matches rules for 22, 18, 18
// and 15 pixels and gets 15, because that rule tests two properties. Rules of equal weight are
// settled by order, the later one winning. After a view changes a property tested here, it has to
// call repolish for the new rules to show.
QString AppTheme::screenStyleSheet() {
    const StatusColours green = status(StatusKind::success);
    const StatusColours red = status(StatusKind::error);
    const QString indigo = hex(QColor(kBrandIndigo));
    const QString textDark = hex(QColor(kTextDark));
    const QString textGrey = hex(QColor(kTextGrey));
    const QString lineGrey = hex(QColor(kLineGrey));

    // Placeholders are numbered afresh in each fragment, so %1 is a different colour from one to
    // the next. A new placeholder needs its argument at the matching place in that fragment's
    // arg() call.
    QString css;
    // The main window's shell.
    css += QStringLiteral("#mainApp { background: %1; }\n"
                          "#mainHeader { background: white; border-bottom: 1px solid %2; }\n"
                          "#mainTabRow { background: white; border-bottom: 1px solid %2; }\n"
                          "QLabel#headerTitle { color: %3; }\n"
                          "QLabel#placeholderTitle, QLabel#placeholderHint { color: %4; }\n"
                          "QPushButton#logoutButton { border-radius: 16px; padding: 0; min-height: 0; }\n")
               .arg(hex(QColor(kWindowBackground)), lineGrey, indigo, textGrey);
    // Pairs each chipState value with its colours. A chip in a state not listed here gets the
    // rounding and text size below but no fill or text colour from this sheet, so a new state
    // needs a row.
    const struct {
        const char* state;
        StatusColours colours;
    } chips[] = {{"offline", red}, {"syncing", status(StatusKind::info)}, {"pending", waitingColours()}};
    css += QStringLiteral("#syncStatusChip { border-radius: 12px; }\n"
                          "#syncStatusText { font-size: 11pt; font-weight: 500; }\n");
    for (const auto& chip : chips) {
        // The state fills %1 in both selectors. The second one reaches the text through the chip's
        // property, so the view sets chipState on the chip and not on the label; "offline" gives a
        // light red chip with dark red text.
        css += QStringLiteral("#syncStatusChip[chipState=\"%1\"] { background: %2; }\n"
                              "#syncStatusChip[chipState=\"%1\"] #syncStatusText { color: %3; }\n")
                   .arg(QLatin1String(chip.state), hex(chip.colours.light), hex(chip.colours.dark));
    }
    // The text is white for both kinds and the fill comes only from noticeKind, so the property
    // has to be "success" or "error" for the text to stand out.
    css += QStringLiteral("#syncNotice { color: white; font-size: 14px; border-radius: 12px; padding: 14px 16px; }\n"
                          "#syncNotice[noticeKind=\"success\"] { background: %1; }\n"
                          "#syncNotice[noticeKind=\"error\"] { background: %2; }\n")
               .arg(hex(green.main), hex(red.main));
    // The selected church and service above the scanner and record pages.
    const StatusColours orange = status(StatusKind::warning);
    // The divider is coloured through its background and not a border, so its thickness is
    // whatever size the frame is given elsewhere.
    css += QStringLiteral("QFrame#selectionWarning { background: %1; border-radius: 12px; }\n"
                          "QFrame#sessionDivider { background: %2; }\n"
                          "QLabel#headerChurch { font-weight: 600; }\n"
                          "QLabel#headerMode { font-weight: 700; color: %3; }\n")
               .arg(hex(orange.light), lineGrey, indigo);

    // The people directory's line beside the tabs.
    css += QStringLiteral("QLabel#directoryStatusText { color: %1; }\n"
                          "QLabel#directoryStatusText[directoryKind=\"updating\"] { color: %2; }\n"
                          "QLabel#directoryStatusText[directoryKind=\"error\"] { color: %3; }\n")
               .arg(textGrey, hex(status(StatusKind::info).dark), hex(red.dark));

    // The narrow scanner layout's last-scan card, tinted by its kind.
    const StatusColours blue = status(StatusKind::info);
    // White is the fallback, and each resultKind rule outranks it by its property test. "already"
    // gives a light blue card with a dark blue title. "failure" has no title rule, so its title
    // keeps the dark text colour and the red text is left to the error label.
    css += QStringLiteral("QFrame#lastScanResult { background: white; border-radius: 12px; }\n"
                          "QFrame#lastScanResult[resultKind=\"success\"] { background: %1; }\n"
                          "QFrame#lastScanResult[resultKind=\"already\"] { background: %2; }\n"
                          "QFrame#lastScanResult[resultKind=\"failure\"] { background: %3; }\n"
                          "QLabel#lastScanResultTitle { font-weight: 700; font-size: 16px; color: %4; }\n"
                          "QFrame#lastScanResult[resultKind=\"success\"] QLabel#lastScanResultTitle { color: %5; }\n"
                          "QFrame#lastScanResult[resultKind=\"already\"] QLabel#lastScanResultTitle { color: %6; }\n"
                          "QLabel#lastScanResultName { font-size: 20px; font-weight: 700; }\n"
                          "QLabel#lastScanResultTime { color: %7; }\n"
                          "QLabel#lastScanResultError { color: %8; }\n")
               .arg(hex(QColor(kRecordedTint)), hex(blue.light), hex(red.light), textDark, hex(green.main),
                    hex(blue.dark), textGrey, hex(red.main));

    // Panel header, frames, empty state, deletion error.
    css += QStringLiteral("QLabel#panelTitle { font-size: 22px; font-weight: 600; color: %1; }\n"
                          "QLabel#panelTitle[compact=\"true\"] { font-size: 18px; }\n")
               .arg(textDark);
    css += QStringLiteral("QLabel#countPill { background: %1; color: white; font-weight: 700; font-size: 13px; "
                          "border-radius: 11px; padding: 2px 10px; }\n")
               .arg(indigo);
    // Both frames share one rule, so a filled list and an empty one keep the same outline. The
    // list is transparent so that its own background does not cover what lies behind it.
    css += QStringLiteral("QFrame#recordsFrame, QFrame#emptyFrame { border: 1px solid %1; border-radius: 12px; "
                          "background: white; }\n"
                          "QListView#recordsList { background: transparent; }\n"
                          "QLabel#emptyText { color: %2; font-size: 14px; }\n")
               .arg(lineGrey, textGrey);
    // The labels have no background of their own, so the surface under them shows through.
    css += QStringLiteral("QFrame#deleteErrorBanner { background: %1; border-radius: 12px; }\n"
                          "QLabel#deleteErrorText { color: %2; background: transparent; }\n"
                          "QLabel#decorIcon { background: transparent; border: none; }\n")
               .arg(hex(red.light), hex(red.main));
    css += QStringLiteral("QLabel#deleteDialogTitle { font-size: 20px; font-weight: 600; }\n");

    // The last-scan card, sized down in compact panels.
    css += QStringLiteral("QFrame#lastScanCard { border: 2px solid %1; border-radius: 12px; background: "
                          "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 white); }\n"
                          "QFrame#lastScanCard QLabel { background: transparent; }\n")
               .arg(rgba(green.main, 0.3), hex(green.light));
    // The compact rules change only the size and inherit weight and colour from the plain ones:
    // the name goes from 16 to 14 pixels, the method from 14 to 12 and the church from 12 to 10.
    // The time has no compact rule and stays at 10.
    css += QStringLiteral("QLabel#lastScanName { font-weight: 700; font-size: 16px; }\n"
                          "QLabel#lastScanName[compact=\"true\"] { font-size: 14px; }\n"
                          "QLabel#lastScanMethod { color: %1; font-size: 14px; }\n"
                          "QLabel#lastScanMethod[compact=\"true\"] { font-size: 12px; }\n"
                          "QLabel#lastScanChurch { color: %1; font-size: 12px; }\n"
                          "QLabel#lastScanChurch[compact=\"true\"] { font-size: 10px; }\n"
                          "QLabel#lastScanTime { color: %1; font-size: 10px; }\n")
               .arg(textGrey);
    // Filled with the main green and not the light tint, because the text on it is white.
    css += QStringLiteral("QFrame#savedPill { background: %1; border-radius: 10px; border: none; }\n"
                          "QLabel#savedText { color: white; font-weight: 700; font-size: 11px; }\n")
               .arg(hex(green.main));

    // The scanner's landing pad: its border and tint follow the look of the last moment (`look`)
    // and whether the reader's typing lands in it (`focused`); the field itself is invisible.
    const QString padSheet =
        QStringLiteral("QFrame#landingPad[look=\"%1\"] { border: 2px solid %2; border-radius: 16px; background: "
                       "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %3, stop:1 white); }\n"
                       "QFrame#landingPad[look=\"%1\"][focused=\"true\"] { border: 3px solid %4; }\n"
                       "QLabel#landingPadTitle[look=\"%1\"] { color: %5; }\n");
    // The arguments are look, border, gradient start, focused border and title colour. Only this
    // look changes its border colour with focus, from grey to indigo, besides growing from 2 to 3
    // pixels.
    css += padSheet.arg(QStringLiteral("idle"), lineGrey, hex(QColor(kLightIndigo)), indigo, indigo);
    const struct {
        const char* look;
        StatusColours colours;
    } padLooks[] = {{"success", green}, {"already", status(StatusKind::info)}, {"failure", red}};
    for (const auto& look : padLooks) {
        const QString main = hex(look.colours.main);
        // The main colour serves as border, focused border and title, so in these looks focus
        // shows only as the thicker border.
        css += padSheet.arg(QLatin1String(look.look), main, hex(look.colours.light), main, main);
        // The property test lets this rule beat the plain subtitle rule further down, although
        // that one comes later. These looks get 14-pixel dark text, while the idle subtitle falls
        // back to 12-pixel grey.
        css += QStringLiteral("QLabel#landingPadSubtitle[look=\"%1\"] { color: %2; font-size: 14px; "
                              "font-weight: 600; }\n")
                   .arg(QLatin1String(look.look), hex(look.colours.dark));
    }
    // A reason is a sentence: a little smaller than the one-word looks, so more of it fits.
    css += QStringLiteral("QLineEdit#cardInput, QLineEdit#cardInput:focus { border: none; background: transparent; "
                          "color: %1; padding: 4px 10px; }\n"
                          "QLabel#landingPadTitle { font-size: 22px; font-weight: 700; }\n"
                          "QLabel#landingPadTitle[compact=\"true\"] { font-size: 18px; }\n"
                          "QLabel#landingPadTitle[look=\"failure\"] { font-size: 18px; }\n"
                          "QLabel#landingPadTitle[look=\"failure\"][compact=\"true\"] { font-size: 15px; }\n"
                          "QLabel#landingPadSubtitle { color: %2; font-size: 12px; }\n")
               .arg(textDark, textGrey);

    // The hero card.
    css += QStringLiteral("QFrame#heroCard { border: 3px solid %1; border-radius: 16px; background: "
                          "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:1 white); }\n")
               .arg(rgba(green.main, 0.5), rgba(green.light, 0.6));
    // A radius of 64 makes a full circle only if the face is 128 pixels square, so the two must
    // change together. The ring and the pill share %1 and so keep the same green.
    css += QStringLiteral("QFrame#heroFace { border: 4px solid %1; border-radius: 64px; background: %2; }\n"
                          "QFrame#successPill { background: %1; border-radius: 12px; }\n"
                          "QLabel#successPillText { color: white; font-weight: 700; font-size: 13px; "
                          "letter-spacing: 1px; }\n")
               .arg(hex(green.main), hex(green.light));
    // Transparent backgrounds let the hero card's gradient run on behind the text.
    css += QStringLiteral("QLabel#heroName { font-size: 28px; font-weight: 700; color: %1; background: transparent; }\n"
                          "QLabel#heroMethod { font-size: 16px; color: %2; background: transparent; }\n"
                          "QLabel#heroChurch { font-size: 14px; color: %2; background: transparent; }\n")
               .arg(textDark, textGrey);
    return css;
}

} // namespace pewmark
