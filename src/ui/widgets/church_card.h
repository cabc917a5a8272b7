#pragma once

#include "models/church.h"
#include "widgets/selection_tile.h"

namespace pewmark {

// A church of the selection grid: a church icon, the name on one line and its region below.
class ChurchCard : public SelectionTile {
    Q_OBJECT
public:
    ChurchCard(const Church& church, bool compact, QWidget* parent = nullptr);
};

} // namespace pewmark
