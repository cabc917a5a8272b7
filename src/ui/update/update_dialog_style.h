#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QString>

namespace pewmark {

// Every colour and size of the update dialogs in one place, taken from the app theme.
struct UpdateDialogStyle {
    static const ColourScheme& scheme() { return AppTheme::lightTheme().colourScheme(); }
    static QColor barrier() { return QColor(0, 0, 0, 110); }
    static QColor surface() { return scheme().surface; }
    static QColor titleText() { return scheme().onSurface; }
    static QColor bodyText() { return QColor(AppTheme::kTextDark); }
    static QColor accent() { return scheme().primary; }
    static QColor accentText() { return scheme().onPrimary; }
    static QColor track() { return QColor(AppTheme::kLineGrey); }
    static constexpr int cardWidth = 460;
    static constexpr int cardMargin = 24;
    static constexpr int cornerRadius = 12;
    static constexpr int ringSize = 40;

    static QString cardStyleSheet() {
        return QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }"
                              "QLabel#title { color: %4; font-size: 18px; font-weight: 600; }"
                              "QLabel#content, QLabel#progress { color: %5; }"
                              "QPushButton { padding: 6px 14px; border: none; color: %6; background: transparent; }"
                              "QPushButton:focus { text-decoration: underline; }"
                              "QPushButton[primary=\"true\"] { background: %6; color: %7; border-radius: 6px; }")
            .arg(QStringLiteral("updateCard"), surface().name(), QString::number(cornerRadius), titleText().name(),
                 bodyText().name(), accent().name(), accentText().name());
    }
};

} // namespace pewmark
