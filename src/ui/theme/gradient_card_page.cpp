#include "theme/gradient_card_page.h"

#include "theme/app_theme.h"

#include <QEvent>
#include <QFrame>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pewmark {

GradientCardPage::GradientCardPage(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_card(new QFrame)
    , m_cardLayout(new QVBoxLayout(m_card)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto* centre = new QWidget;
    centre->setAutoFillBackground(false);
    auto* centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(kPageMargin, 24, kPageMargin, 24);
    centreLayout->addStretch(1);
    centreLayout->addWidget(m_card, 0, Qt::AlignHCenter);
    centreLayout->addStretch(1);
    m_scroll->setWidget(centre);

    AppTheme::makeCard(m_card, 8);
    m_cardLayout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    m_cardLayout->setSpacing(0);
    m_card->installEventFilter(this);
}

int GradientCardPage::contentWidth() const {
    return width() > kNarrowWindow ? kMaxContentWidth : static_cast<int>(width() * 0.9);
}

void GradientCardPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // On a wide window the padding sits around the 400-pixel content, short of the page's margins; a
    // narrow one gives the whole card 90 % of its width so that nothing overflows.
    const int wide = qMin(kMaxContentWidth + 2 * kCardPadding, width() - 2 * kPageMargin);
    m_card->setFixedWidth(width() > kNarrowWindow ? wide : contentWidth());
    fitCardHeight();
}

void GradientCardPage::fitCardHeight() {
    // A fixed-width card inside a scroll area is not asked for its height at that width, so wrapped
    // text would be cut off; ask on its behalf.
    if (m_cardLayout->hasHeightForWidth()) {
        m_card->setMinimumHeight(m_cardLayout->totalHeightForWidth(m_card->width()));
    }
}

bool GradientCardPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_card && event->type() == QEvent::LayoutRequest) {
        fitCardHeight();
    }
    return QWidget::eventFilter(watched, event);
}

void GradientCardPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0x1A237E));
    gradient.setColorAt(1, QColor(0x3949AB));
    painter.fillRect(rect(), gradient);
}

} // namespace pewmark
