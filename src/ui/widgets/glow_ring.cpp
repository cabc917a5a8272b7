#include "widgets/glow_ring.h"

#include "theme/blurred_shadow.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace pewmark {

GlowRing::GlowRing(QWidget* target, qreal blurRadius, QPointF offset)
    : QWidget(target->parentWidget())
    , m_target(target)
    , m_blurRadius(blurRadius)
    , m_offset(offset) {
    setObjectName(QStringLiteral("glowRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    target->installEventFilter(this);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

int GlowRing::margin() const {
    return static_cast<int>(std::ceil(m_blurRadius + std::max(std::abs(m_offset.x()), std::abs(m_offset.y()))));
}

void GlowRing::setShape(qreal blurRadius, QPointF offset) {
    if (blurRadius == m_blurRadius && offset == m_offset) {
        return;
    }
    // The old ring's place is repainted as well: the new one may be smaller.
    update(mask());
    m_blurRadius = blurRadius;
    m_offset = offset;
    m_shadow = QPixmap();
    follow();
    update(mask());
}

void GlowRing::setColour(const QColor& colour) {
    if (colour == m_colour) {
        return;
    }
    m_colour = colour;
    // The ring only: update() alone would mark the target's place dirty as well.
    update(mask());
}

void GlowRing::invalidate() {
    m_shadow = QPixmap();
    update(mask());
}

bool GlowRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GlowRing::follow() {
    if (!m_target) {
        return;
    }
    if (parentWidget() != m_target->parentWidget()) {
        setParent(m_target->parentWidget());
    }
    if (!parentWidget()) {
        hide();
        return;
    }
    const QRect around = m_target->geometry().adjusted(-margin(), -margin(), margin(), margin());
    if (around.size() != size()) {
        m_shadow = QPixmap();
    }
    setGeometry(around);
    setMask(QRegion(rect()).subtracted(QRegion(QRect(QPoint(margin(), margin()), m_target->size()))));
    // Only when it is not already right beneath: stacking sends the target a ZOrderChange.
    const QObjectList& siblings = parentWidget()->children();
    const qsizetype at = siblings.indexOf(m_target.data());
    if (at <= 0 || siblings.at(at - 1) != this) {
        stackUnder(m_target);
    }
    setVisible(m_target->isVisible());
}

QRegion GlowRing::ownArea() const {
    // Within the target's own columns, where the cards above and below it line up, and never over a
    // neighbour: the glow fills the gaps around the target and moves nothing. Worked out when painting,
    // once the layout has placed every sibling.
    QRegion area(QRect(margin(), 0, m_target->width(), height()));
    for (QObject* child : parentWidget()->children()) {
        auto* sibling = qobject_cast<QWidget*>(child);
        if (sibling && sibling != this && sibling != m_target && !sibling->isHidden() && !sibling->isWindow()) {
            area -= QRegion(sibling->geometry().translated(-pos()));
        }
    }
    return area;
}

void GlowRing::paintEvent(QPaintEvent*) {
    if (!m_target || m_colour.alpha() == 0) {
        return;
    }
    if (m_shadow.isNull() || m_shadowRgb != m_colour.rgb()) {
        // The target's own shape (its rounded corners) as it paints its background.
        QPixmap shape(m_target->size() * devicePixelRatioF());
        shape.setDevicePixelRatio(devicePixelRatioF());
        shape.fill(Qt::transparent);
        m_target->render(&shape, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        m_shadow = blurredShadow(shape, m_colour, m_blurRadius);
        m_shadowRgb = m_colour.rgb();
        ++m_shadowsMade;
    }
    const qreal spill = shadowMargin(m_blurRadius, m_shadow.devicePixelRatio());
    QPainter painter(this);
    if (m_keptToOwnArea) {
        painter.setClipRegion(ownArea());
    }
    painter.setOpacity(m_colour.alphaF());
    painter.drawPixmap(QPointF(margin() - spill, margin() - spill) + m_offset, m_shadow);
}

} // namespace pewmark
