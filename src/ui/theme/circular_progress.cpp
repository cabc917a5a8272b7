/*
 * Draws a round indicator that shows a fraction or turns endlessly, depending on whether m_value
 * holds a number. setValue, showEvent and hideEvent together run the timer only while the widget
 * is visible without a value. Each tick moves m_angle and asks for a repaint, and paintEvent draws
 * from the stored state alone.
 */
#include "theme/circular_progress.h"

#include "theme/app_theme.h"

#include <QPainter>

namespace pewmark {

CircularProgress::CircularProgress(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_arc(AppTheme::kBrandIndigo)
    , m_track(AppTheme::kLightIndigo)
    , m_strokeWidth(qMax(2.0, diameter / 10.0)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // Eight degrees every 16 ms takes 45 ticks, about 0.72 s, for a full turn.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void CircularProgress::setValue(std::optional<qreal> value) {
    if (value) {
        value = qBound(0.0, *value, 1.0);
    }
    m_value = value;
    if (m_value) {
        m_spin.stop();
    } else if (isVisible()) {
        m_spin.start();
    }
    update();
}

void CircularProgress::setColours(const QColor& arc, const QColor& track) {
    m_arc = arc;
    m_track = track;
    update();
}

void CircularProgress::setStrokeWidth(qreal width) {
    m_strokeWidth = width;
    update();
}

void CircularProgress::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_value) {
        m_spin.start();
    }
}

void CircularProgress::hideEvent(QHideEvent* event) {
    m_spin.stop();
    QWidget::hideEvent(event);
}

void CircularProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half the stroke would be clipped without this inset: a
    // stroke of 3.6 gives 2.3.
    const qreal inset = m_strokeWidth / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (m_track.alpha() > 0) {
        painter.setPen(QPen(m_track, m_strokeWidth));
        painter.drawEllipse(box);
    }
    QPen pen(m_arc, m_strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt angles are in 1/16 degree, counter-clockwise from three o'clock.
    if (m_value) {
        // A negative span runs clockwise, so 0.25 becomes -1440, a quarter turn from twelve
        // o'clock.
        painter.drawArc(box, 90 * 16, -static_cast<int>(*m_value * 360 * 16));
    } else {
        painter.drawArc(box, (90 - m_angle) * 16, -100 * 16);
    }
}

} // namespace pewmark
