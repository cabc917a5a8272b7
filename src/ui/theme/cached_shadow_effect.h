#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPixmap>
#include <QPointF>

namespace pewmark {

// The shadow of `shape`'s alpha in `colour` (its alpha ignored: apply it as opacity when drawing),
// blurred by `blurRadius` logical pixels, at `shape`'s device pixel ratio; it reaches
// shadowMargin() further out than `shape` on every side.
QPixmap blurredShadow(QPixmap shape, const QColor& colour, qreal blurRadius);
qreal shadowMargin(qreal blurRadius, qreal dpr);

// A shadow or glow around a widget, like QGraphicsDropShadowEffect, whose blurred shadow is made
// once per size and colour and kept. Qt's own effect blurs the whole shadow again on every
// repaint of anything inside the widget; over an idle scanner that was most of the process's CPU
// time. The shadow follows the widget's shape as it was when the shadow was made: call
// `invalidateShadow` when a style change may have changed that shape.
class CachedShadowEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit CachedShadowEffect(qreal blurRadius, QPointF offset = {}, QObject* parent = nullptr);

    // Its alpha is applied when the shadow is drawn, so changing only the alpha reuses the shadow.
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    qreal blurRadius() const { return m_blurRadius; }
    void invalidateShadow();
    // How often a shadow has been blurred, for the tests.
    int shadowsMade() const { return m_shadowsMade; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    void makeShadow(const QRectF& source, qreal dpr);

    qreal m_blurRadius;
    QPointF m_offset;
    QColor m_color = Qt::black;
    QPixmap m_shadow;
    QRectF m_shadowSource;
    QRgb m_shadowRgb = 0;
    qreal m_shadowDpr = 0;
    qreal m_shadowPad = 0;
    int m_shadowsMade = 0;
};

} // namespace pewmark
