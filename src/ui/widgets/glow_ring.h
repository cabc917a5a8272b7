#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace pewmark {

// A soft glow or drop shadow around a widget, drawn by a widget of its own just beneath the target
// and masked to the ring around it, rather than as the target's graphics effect. Changing the
// glow's colour then repaints the ring and never the target, and nothing repainted inside the
// target redraws the glow; the blurred shadow is made once per size and colour (its alpha is
// applied as opacity). It follows the target's place, parent and visibility, and goes with it. It
// takes no mouse event, so the target's clicks are the target's.
class GlowRing : public QWidget {
    Q_OBJECT
public:
    // `offset`: how far the shadow falls from beneath the target (none for a glow).
    GlowRing(QWidget* target, qreal blurRadius, QPointF offset = {});

    void setColour(const QColor& colour);
    QColor colour() const { return m_colour; }
    // Another blur and fall (a card lifted on hover): the shadow is made again.
    void setShape(qreal blurRadius, QPointF offset);
    qreal blurRadius() const { return m_blurRadius; }
    QPointF offset() const { return m_offset; }
    QWidget* target() const { return m_target; }
    // The target's shape may have changed (a new look): the shadow is made again.
    void invalidate();
    // Shown only in the target's own columns and never over a sibling: a glow that fills the gaps
    // around the target, where a card's drop shadow may fall beyond them.
    void keepToOwnArea(bool kept) {
        m_keptToOwnArea = kept;
        update(mask());
    }
    // How often a shadow has been blurred, for the tests.
    int shadowsMade() const { return m_shadowsMade; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    int margin() const;
    // Where the glow may show, in its own coordinates.
    QRegion ownArea() const;

    QPointer<QWidget> m_target;
    qreal m_blurRadius;
    QPointF m_offset;
    QColor m_colour = Qt::transparent;
    QPixmap m_shadow;
    QRgb m_shadowRgb = 0;
    int m_shadowsMade = 0;
    bool m_keptToOwnArea = false;
};

} // namespace pewmark
