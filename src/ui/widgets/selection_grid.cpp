/*
 * Places its tiles by hand instead of using a layout. Adding a tile, resizing and showing the grid
 * all lead to relayout(), which asks the column rule for a count, derives the tile size from it
 * and sets the grid's minimum height to fit the rows.
 */
#include "widgets/selection_grid.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace pewmark {

SelectionGrid::SelectionGrid(ColumnRule columns, qreal aspectRatio, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_columns(std::move(columns))
    , m_ratio(aspectRatio)
    , m_spacing(spacing) {}

void SelectionGrid::addTile(QWidget* tile) {
    tile->setParent(this);
    m_tiles.append(tile);
    relayout();
}

int SelectionGrid::columnsForMaxTileWidth(int width, int maxTileWidth, int spacing) {
    // A width of 1000 with tiles of 300 and a spacing of 20 gives 1000 / 320 = 3.125, rounded up
    // to 4 columns.
    return std::max(1, static_cast<int>(std::ceil(double(width) / double(maxTileWidth + spacing))));
}

void SelectionGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SelectionGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayout();
}

void SelectionGrid::relayout() {
    const int width = std::max(1, this->width());
    const int columns = std::max(1, m_columns(width));
    m_lastColumns = columns;
    const int tileWidth = std::max(1, (width - m_spacing * (columns - 1)) / columns);
    const int tileHeight = std::max(1, static_cast<int>(tileWidth / m_ratio));
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        m_tiles[i]->setGeometry(column * (tileWidth + m_spacing), row * (tileHeight + m_spacing), tileWidth,
                                tileHeight);
        // setParent() leaves a widget hidden, so a tile added to a visible grid needs this.
        m_tiles[i]->show();
    }
    // Rounds up: 7 tiles in 3 columns make (7 + 2) / 3 = 3 rows.
    const int rows = (static_cast<int>(m_tiles.size()) + columns - 1) / columns;
    // The scroll area around the grid takes its height from here.
    setMinimumHeight(rows == 0 ? 0 : rows * tileHeight + (rows - 1) * m_spacing);
}

} // namespace pewmark
