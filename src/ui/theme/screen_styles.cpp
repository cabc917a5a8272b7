// The looks of the main window's shell, the scan result display and the attendance records panel. Part of the app style
// sheet, keyed by object names and by the properties the views set (`compact`, `chipState`, `noticeKind`, `look`,
// `focused`).

#include "theme/app_theme.h"

namespace pewmark {

namespace {

// QColor::name() gives "#rrggbb" without alpha, so a translucent colour would come out opaque
// here.
QString hex(const QColor& colour) {
    return colour.name();
}

} // namespace

// The three colours are matched to StatusColours by position, so their order matters. The pending
// chip below takes its tint and its text colour from this set.
StatusColours AppTheme::waitingColours() {
    // Amber: waiting, not wrong.
    return {QColor(0xFFA000), QColor(0xFFECB3), QColor(0xFF6F00)};
}

// Builds the sheet as one string, block by block, with the palette colours written in as text.
// Many rules select on a dynamic property. Qt may not notice when such a property changes on a
// widget that is already styled, so a view that sets one later may have to re-polish the widget
// before the new rule shows.
QString AppTheme::screenStyleSheet() {
    const StatusColours green = status(StatusKind::success);
    const StatusColours red = status(StatusKind::error);
    const QString indigo = hex(QColor(kBrandIndigo));
    const QString textDark = hex(QColor(kTextDark));
    const QString textGrey = hex(QColor(kTextGrey));
    const QString lineGrey = hex(QColor(kLineGrey));

    // A block with placeholders numbers them from %1 and fills them before it is appended, so one
    // block can change without renumbering the others. A number used twice gets the same value: %2
    // in the first block is the line grey under both the header and the tab row.
    QString css;
    // The main window's shell.
    css += QStringLiteral("#mainApp { background: %1; }\n"
                          "#mainHeader { background: white; border-bottom: 1px solid %2; }\n"
                          "#mainTabRow { background: white; border-bottom: 1px solid %2; }\n"
                          "QLabel#headerTitle { color: %3; }\n"
                          "QLabel#placeholderTitle, QLabel#placeholderHint { color: %4; }\n"
                          "QPushButton#logoutButton { border-radius: 16px; padding: 0; min-height: 0; }\n")
               .arg(hex(QColor(kWindowBackground)), lineGrey, indigo, textGrey);
    // One row for each chip state. The text must equal the `chipState` value the view sets; a
    // value without a row here gets the rounded shape and font below but no tint.
    const struct {
        const char* state;
        StatusColours colours;
    } chips[] = {{"offline", red}, {"syncing", status(StatusKind::info)}, {"pending", waitingColours()}};
    css += QStringLiteral("#syncStatusChip { border-radius: 12px; }\n"
                          "#syncStatusText { font-size: 11pt; font-weight: 500; }\n");
    for (const auto& chip : chips) {
        // The property sits on the chip, and the second rule reaches the text inside it, so
        // setting `chipState` on the chip is enough to select both colours. For "offline" the
        // background is red's light shade and the text its dark one.
        css += QStringLiteral("#syncStatusChip[chipState=\"%1\"] { background: %2; }\n"
                              "#syncStatusChip[chipState=\"%1\"] #syncStatusText { color: %3; }\n")
                   .arg(QLatin1String(chip.state), hex(chip.colours.light), hex(chip.colours.dark));
    }
    // The text is white for any kind, so it relies on the kind's rule for a background it can be
    // read against. A new kind needs its own background rule.
    css += QStringLiteral("#syncNotice { color: white; font-size: 14px; border-radius: 12px; padding: 14px 16px; }\n"
                          "#syncNotice[noticeKind=\"success\"] { background: %1; }\n"
                          "#syncNotice[noticeKind=\"error\"] { background: %2; }\n")
               .arg(hex(green.main), hex(red.main));
    // The selected church and service above the scanner and record pages.
    const StatusColours orange = status(StatusKind::warning);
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

    // Panel header, frames, empty state, deletion error.
    css += QStringLiteral("QLabel#panelTitle { font-size: 22px; font-weight: 600; color: %1; }\n"
                          "QLabel#panelTitle[compact=\"true\"] { font-size: 18px; }\n")
               .arg(textDark);
    css += QStringLiteral("QLabel#countPill { background: %1; color: white; font-weight: 700; font-size: 13px; "
                          "border-radius: 11px; padding: 2px 10px; }\n")
               .arg(indigo);
    // The list is transparent so that the white background and rounded corners of the frame around
    // it stay visible.
    css += QStringLiteral("QFrame#recordsFrame, QFrame#emptyFrame { border: 1px solid %1; border-radius: 12px; "
                          "background: white; }\n"
                          "QListView#recordsList { background: transparent; }\n"
                          "QLabel#emptyText { color: %2; font-size: 14px; }\n")
               .arg(lineGrey, textGrey);
    css += QStringLiteral("QFrame#deleteErrorBanner { background: %1; border-radius: 12px; }\n"
                          "QLabel#deleteErrorText { color: %2; background: transparent; }\n"
                          "QLabel#decorIcon { background: transparent; border: none; }\n")
               .arg(hex(red.light), hex(red.main));
    css += QStringLiteral("QLabel#deleteDialogTitle { font-size: 20px; font-weight: 600; }\n");

    // The scan result display: its border and tint follow the outcome it shows (`look`), and on the
    // scanner tab whether the reader's typing lands in it (`focused`). The card field under it is
    // invisible, text cursor included.
    const QString resultSheet =
        QStringLiteral("QFrame[scanResult=\"true\"][look=\"%1\"] { border: %2px solid %3; border-radius: 16px; "
                       "background: %4; }\n"
                       "QFrame[scanResult=\"true\"][look=\"%1\"][focused=\"true\"] { border: 3px solid %5; }\n"
                       "QLabel#scanResultTitle[look=\"%1\"] { color: %6; }\n"
                       "QLabel#scanResultDetail[look=\"%1\"] { color: %7; }\n");
    // Idle has a thin grey border that becomes 3 pixels of indigo when focused. The gradient's own
    // %1 is filled first, so it goes in as finished text for %4; it runs from light indigo at the
    // top left to white at the bottom right.
    css += resultSheet.arg(QStringLiteral("idle"), QStringLiteral("2"), lineGrey,
                           QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 white)")
                               .arg(hex(QColor(kLightIndigo))),
                           indigo, indigo, textGrey);
    // The outcomes that are coloured by status. Idle is filled in separately above because its
    // border width, gradient and text colours follow another pattern.
    const struct {
        const char* look;
        StatusColours colours;
    } resultLooks[] = {{"recorded", green}, {"already", status(StatusKind::warning)}, {"refused", red}};
    for (const auto& look : resultLooks) {
        const QString main = hex(look.colours.main);
        // The main colour goes in for both %3 and %5 and the width is 3 pixels already, so focus
        // makes no visible difference in these looks; it shows in idle. "refused", for example,
        // gets a 3-pixel border in red's main shade, a light red background, and dark red for
        // title and detail.
        css += resultSheet.arg(QLatin1String(look.look), QStringLiteral("3"), main, hex(look.colours.light), main,
                               hex(look.colours.dark), hex(look.colours.dark));
    }
    // The name is read from a step away: larger than the window's title.
    css += QStringLiteral("QLineEdit#cardInput, QLineEdit#cardInput:focus { border: none; background: transparent; "
                          "color: transparent; selection-background-color: transparent; "
                          "selection-color: transparent; }\n"
                          "QWidget#scanResultContent { background: transparent; }\n"
                          "QLabel#scanResultTitle { font-size: 30px; font-weight: 700; background: transparent; }\n"
                          "QLabel#scanResultTitle[compact=\"true\"] { font-size: 24px; }\n"
                          "QLabel#scanResultTitle[look=\"idle\"] { font-size: 22px; }\n"
                          "QLabel#scanResultTitle[look=\"idle\"][compact=\"true\"] { font-size: 18px; }\n"
                          "QLabel#scanResultDetail { font-size: 17px; font-weight: 600; background: transparent; }\n"
                          "QLabel#scanResultDetail[compact=\"true\"] { font-size: 14px; }\n"
                          "QLabel#scanResultDetail[look=\"idle\"] { font-size: 12px; font-weight: 400; }\n");
    // While the window is not the active one a reader types elsewhere: said loudly, before the tap.
    css += QStringLiteral("QPushButton#scannerPausedBanner { background: %1; color: white; font-size: 18px; "
                          "font-weight: 700; border: none; border-radius: 0; padding: 10px 16px; }\n"
                          "QFrame#loginCardNotice { background: %2; border-radius: 8px; }\n"
                          "QLabel#loginCardNoticeText { color: %3; font-weight: 600; background: transparent; }\n")
               .arg(hex(status(StatusKind::warning).main), hex(status(StatusKind::warning).light),
                    hex(status(StatusKind::warning).dark));

    // The order of the rules counts. A compact idle detail line matches both the 14px compact rule
    // and the 12px idle rule, which are equally specific, so the later one wins and gives 12px.
    // The title does not depend on order there: its rule naming both properties is more specific
    // than either alone and gives 18px.
    return css;
}

} // namespace pewmark
