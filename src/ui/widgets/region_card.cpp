/*
 * Builds a selection tile from a region in one pass: a pin icon, then the name. Clicking, hovering
 * and key handling come from the SelectionTile base, and the compact flag is not kept, so a tile
 * has to be built anew to change its size.
 */
#include "widgets/region_card.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>

namespace pewmark {

RegionCard::RegionCard(const Region& region, bool compact, QWidget* parent)
    : SelectionTile(parent) {
    setObjectName(QStringLiteral("regionCard_%1").arg(region.id()));
    setAccessibleName(region.regionName());
    AppTheme::makeCard(this, 2);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(compact ? 12 : 16, 8, compact ? 12 : 16, 8);
    layout->setSpacing(12);
    const int iconSize = compact ? 22 : 28;
    auto* icon = new QLabel(this);
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("location_on"), QColor(AppTheme::kBrandIndigo), iconSize,
                                          devicePixelRatioF()));
    icon->setFixedSize(iconSize, iconSize);
    layout->addWidget(icon);
    auto* name = new ElidedLabel(this, 2);
    name->setObjectName(QStringLiteral("regionCardName"));
    AppTheme::setTextRole(name, compact ? TextRole::labelLarge : TextRole::titleMedium);
    AppTheme::setFontWeight(name, 700);
    name->setFullText(region.regionName());
    // The icon is fixed in size, so the stretch of 1 gives the name the rest of the row.
    layout->addWidget(name, 1);
}

} // namespace pewmark
