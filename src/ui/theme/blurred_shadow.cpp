#include "theme/blurred_shadow.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace pewmark {

qreal shadowMargin(qreal blurRadius, qreal dpr) {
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
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), QColor(colour.rgb()));
    }
    // Qt's blur, as QGraphicsDropShadowEffect uses it, run once through a scene of one item.
    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(mask));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(blurRadius * dpr);
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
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

} // namespace pewmark
