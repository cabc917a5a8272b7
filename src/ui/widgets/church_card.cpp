/*
 * Builds one fixed card: an icon at the left and, in the space left over, the church's name above
 * its region. Everything is read from the church once, in the constructor, and no pointer to it is
 * kept, so a changed church needs a new card. The compact flag shrinks the margins, the icon and
 * the name's text role together.
 */
#include "widgets/church_card.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pewmark {

ChurchCard::ChurchCard(const Church& church, bool compact, QWidget* parent)
    : SelectionTile(parent) {
    setObjectName(QStringLiteral("churchCard_%1").arg(church.id()));
    setAccessibleName(church.congregationName());
    AppTheme::makeCard(this, 2);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(compact ? 12 : 16, 6, compact ? 12 : 16, 6);
    layout->setSpacing(12);
    const int iconSize = compact ? 22 : 28;
    auto* icon = new QLabel(this);
    icon->setPixmap(
        MaterialIcons::pixmap(QStringLiteral("church"), QColor(AppTheme::kBrandIndigo), iconSize, devicePixelRatioF()));
    icon->setFixedSize(iconSize, iconSize);
    layout->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Equal stretches above and below the labels keep them vertically centred when the card is
    // taller than its text.
    texts->addStretch();
    auto* name = new ElidedLabel(this, 1);
    name->setObjectName(QStringLiteral("churchCardName"));
    AppTheme::setTextRole(name, compact ? TextRole::labelLarge : TextRole::titleMedium);
    AppTheme::setFontWeight(name, 700);
    name->setFullText(church.congregationName());
    texts->addWidget(name);
    // The region may wrap to a second line before it is cut, while the name has one.
    auto* region = new ElidedLabel(this, 2);
    region->setObjectName(QStringLiteral("churchCardRegion"));
    AppTheme::setTextRole(region, TextRole::bodySmall);
    region->setFullText(church.region().regionName());
    texts->addWidget(region);
    texts->addStretch();
    layout->addLayout(texts, 1);
}

} // namespace pewmark
