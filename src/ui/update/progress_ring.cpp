/*
 * Draws a fixed-size ring that shows a fraction: setValue() stores it and asks for a repaint if it
 * has changed, and paintEvent() draws the full track first, then the arc over it.
 */
#include "update/progress_ring.h"

#include "update/update_dialog_style.h"

#include <QPainter>

#include <algorithm>

namespace pewmark {

ProgressRing::ProgressRing(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressRing::setValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (value != m_value) {
        m_value = value;
        update();
    }
}

QSize ProgressRing::sizeHint() const {
    return {UpdateDialogStyle::ringSize, UpdateDialogStyle::ringSize};
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int pen = 4;
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(UpdateDialogStyle::track(), pen));
    painter.drawEllipse(box);
    // A value of 0.25 gives a span of -1440, a quarter turn clockwise, since 360 degrees are 5760
    // units.
    QPen arc(UpdateDialogStyle::accent(), pen);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(box, 90 * 16, -static_cast<int>(m_value * 360 * 16));
}

} // namespace pewmark
