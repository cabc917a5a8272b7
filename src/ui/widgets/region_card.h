#pragma once

#include "models/church.h"
#include "widgets/selection_tile.h"

namespace pewmark {

// A region of the selection grid: a location icon and the name, at most two lines.
class RegionCard : public SelectionTile {
    Q_OBJECT
public:
    RegionCard(const Region& region, bool compact, QWidget* parent = nullptr);
};

} // namespace pewmark
