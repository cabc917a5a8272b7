#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace pewmark {

// The theme's circular progress indicator: an arc on a track. Without a value it spins.
class CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(int diameter = 36, QWidget* parent = nullptr);

    // Fraction in [0, 1]; none spins without a value.
    void setValue(std::optional<qreal> value);
    const std::optional<qreal>& value() const { return m_value; }
    void setColours(const QColor& arc, const QColor& track);
    void setStrokeWidth(qreal width);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    std::optional<qreal> m_value;
    QColor m_arc;
    QColor m_track;
    qreal m_strokeWidth;
    int m_angle = 0;
    QTimer m_spin;
};

} // namespace pewmark
