/*
 * Paints a small bar chart of arrival counts with QPainter. setArrivals() stores the counts and
 * the first slot's time, refreshes the tooltip and schedules a repaint; paintEvent() then works
 * out the whole geometry from the current widget size. Nothing about the layout is cached, so a
 * resize needs no extra handling.
 */
#include "widgets/arrivals_chart.h"

#include "theme/app_theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace pewmark {

namespace {

constexpr int kChartHeight = 60;
constexpr int kTopGap = 6;
constexpr int kBarGap = 3;
constexpr qreal kBarRadius = 2;

// Shared by the height measurement and the drawing, so the space reserved for the labels fits the
// text painted there.
QFont labelFont() {
    return AppTheme::fontOfSize(AppTheme::kCaptionPixelSize);
}

} // namespace

ArrivalsChart::ArrivalsChart(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("arrivalsChart"));
    setMinimumHeight(kChartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ArrivalsChart::setArrivals(const QList<int>& arrivals, QTime firstSlot) {
    if (arrivals == m_arrivals && firstSlot == m_firstSlot) {
        return;
    }
    m_arrivals = arrivals;
    m_firstSlot = firstSlot;
    const int peak = arrivals.isEmpty() ? 0 : *std::max_element(arrivals.cbegin(), arrivals.cend());
    setToolTip(arrivals.isEmpty()
                   ? QString()
                   : tr("Arrivals per 10 minutes since %1 (most: %2)").arg(firstSlot.toString(u"HH:mm")).arg(peak));
    update();
}

QSize ArrivalsChart::sizeHint() const {
    return {200, kChartHeight};
}

void ArrivalsChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(labelFont());
    const int labelHeight = metrics.height();
    // What remains after the top gap, the label row and 2 pixels between them: at height 60 with
    // 14-pixel labels, the bars get 38.
    const QRect bars(0, kTopGap, width(), height() - kTopGap - labelHeight - 2);
    painter.setPen(QColor(AppTheme::kLineGrey));
    painter.drawLine(bars.bottomLeft(), bars.bottomRight());
    if (m_arrivals.isEmpty()) {
        painter.setFont(labelFont());
        painter.setPen(QColor(AppTheme::kTextGrey));
        painter.drawText(bars, Qt::AlignCenter, tr("No arrivals yet"));
        return;
    }
    // At least 1, so a list of zeros does not divide by zero below.
    const int peak = std::max(1, *std::max_element(m_arrivals.cbegin(), m_arrivals.cend()));
    const qsizetype count = m_arrivals.size();
    const qreal slot = static_cast<qreal>(bars.width()) / static_cast<qreal>(count);
    // Ten slots in 200 pixels are 20 wide, with bars of 17. A hundred slots are 2 wide, where the
    // gap would leave -1, so the bar is held at 1.
    const qreal barWidth = std::max<qreal>(1, slot - kBarGap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(AppTheme::kBrandIndigo));
    for (qsizetype i = 0; i < count; ++i) {
        if (m_arrivals[i] == 0) {
            continue;
        }
        // Scaled to the peak: with 38 pixels and a peak of 8, 4 arrivals give 19. One arrival
        // against a peak of 40 would give 0.95 and is raised to 2 to stay visible.
        const qreal barHeight = std::max<qreal>(2, bars.height() * m_arrivals[i] / static_cast<qreal>(peak));
        painter.drawRoundedRect(QRectF(bars.left() + i * slot, bars.bottom() - barHeight, barWidth, barHeight),
                                kBarRadius, kBarRadius);
    }
    painter.setFont(labelFont());
    // The bars were drawn with no pen, and text needs one to appear.
    painter.setPen(QColor(AppTheme::kTextGrey));
    const QRect labels(0, height() - labelHeight, width(), labelHeight);
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, m_firstSlot.toString(u"HH:mm"));
    painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, tr("now", "the right end of the arrivals chart"));
}

} // namespace pewmark
