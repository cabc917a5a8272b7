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
    // The card's look is in the app's style sheet, under #updateCard.
};

} // namespace pewmark
