/*
 * Draws a widget's drop shadow from a kept pixmap, so that a repaint costs one pixmap draw instead
 * of a blur. draw() compares the source rectangle, opaque colour and pixel ratio with those of the
 * kept shadow and calls makeShadow() when one differs or no shadow is held. A change of the
 * widget's content alone leaves the shadow as it is until invalidateShadow() is called.
 */
#include "theme/cached_shadow_effect.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace pewmark {

qreal shadowMargin(qreal blurRadius, qreal dpr) {
    // Rounded up to whole device pixels, to match the padding in blurredShadow(): radius 5 at
    // ratio 1.5 gives ceil(7.5) / 1.5, about 5.33 logical pixels.
    return std::ceil(blurRadius * dpr) / dpr;
}

QPixmap blurredShadow(QPixmap shape, const QColor& colour, qreal blurRadius) {
    // Worked on in device pixels throughout.
    const qreal dpr = shape.devicePixelRatio();
    shape.setDevicePixelRatio(1);
    // The widget's own alpha in the colour, fully opaque, with room around it for the blur.
    const int pad = static_cast<int>(std::ceil(blurRadius * dpr));
    QImage mask(shape.width() + 2 * pad, shape.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.drawPixmap(pad, pad, shape);
        // SourceIn keeps the alpha already drawn and replaces only the colour, so the fill takes
        // the widget's outline.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), QColor(colour.rgb()));
    }
    // Qt's blur, as QGraphicsDropShadowEffect uses it, run once through a scene of one item.
    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(mask));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(blurRadius * dpr);
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    // The item takes ownership of the effect and the scene owns the item, so both go when the
    // scene does.
    item->setGraphicsEffect(blur);
    QImage blurred(mask.size(), QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::transparent);
    {
        QPainter p(&blurred);
        scene.render(&p, QRectF(blurred.rect()), QRectF(mask.rect()));
    }
    blurred.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(blurred);
}

CachedShadowEffect::CachedShadowEffect(qreal blurRadius, QPointF offset, QObject* parent)
    : QGraphicsEffect(parent)
    , m_blurRadius(blurRadius)
    , m_offset(offset) {}

void CachedShadowEffect::setColor(const QColor& color) {
    if (color == m_color) {
        return;
    }
    m_color = color;
    update();
}

void CachedShadowEffect::invalidateShadow() {
    m_shadow = QPixmap();
    update();
}

QRectF CachedShadowEffect::boundingRectFor(const QRectF& rect) const {
    // For a 100 by 40 rectangle at the origin, offset (0, 2) and radius 8, this spans (-8, -6) to
    // (108, 50).
    return rect.united(rect.translated(m_offset).adjusted(-m_blurRadius, -m_blurRadius, m_blurRadius, m_blurRadius));
}

void CachedShadowEffect::sourceChanged(ChangeFlags flags) {
    if (flags & SourceBoundingRectChanged) {
        m_shadow = QPixmap();
    }
}

void CachedShadowEffect::draw(QPainter* painter) {
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    if (m_color.alpha() > 0 && !source.isEmpty()) {
        // rgb() leaves out the alpha, which is applied as opacity below, so fading the shadow
        // never blurs it again.
        const QRgb rgb = m_color.rgb();
        if (m_shadow.isNull() || m_shadowSource != source || m_shadowRgb != rgb || m_shadowDpr != dpr) {
            makeShadow(source, dpr);
        }
        if (!m_shadow.isNull()) {
            const qreal opacity = painter->opacity();
            painter->setOpacity(opacity * m_color.alphaF());
            painter->drawPixmap(source.topLeft() + m_offset - QPointF(m_shadowPad, m_shadowPad), m_shadow);
            painter->setOpacity(opacity);
        }
    }
    drawSource(painter);
}

void CachedShadowEffect::makeShadow(const QRectF& source, qreal dpr) {
    m_shadow = QPixmap();
    m_shadowSource = source;
    m_shadowRgb = m_color.rgb();
    m_shadowDpr = dpr;
    QPoint offset;
    const QPixmap shape = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
    // The shadow stays null here, so the next draw() tries again.
    if (shape.isNull()) {
        return;
    }
    m_shadow = blurredShadow(shape, m_color, m_blurRadius);
    m_shadowPad = shadowMargin(m_blurRadius, shape.devicePixelRatio());
    ++m_shadowsMade;
}

} // namespace pewmark
