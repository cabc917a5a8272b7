#pragma once

#include <QWidget>

#include <functional>

namespace pewmark {

// Lays its tiles out in rows of equal columns, each tile as high as its width divided by the ratio.
// The number of columns comes from a rule over the grid's own width, so it follows every resize.
class SelectionGrid : public QWidget {
    Q_OBJECT
public:
    using ColumnRule = std::function<int(int width)>;

    SelectionGrid(ColumnRule columns, qreal aspectRatio, int spacing, QWidget* parent = nullptr);

    void addTile(QWidget* tile);
    int columnCount() const { return m_lastColumns; }

    // Columns for tiles of at most `maxTileWidth`, as many as fit.
    static int columnsForMaxTileWidth(int width, int maxTileWidth, int spacing);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();

    ColumnRule m_columns;
    qreal m_ratio;
    int m_spacing;
    QList<QWidget*> m_tiles;
    int m_lastColumns = 1;
};

} // namespace pewmark
