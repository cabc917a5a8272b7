/*
 * Turns scroll bar moves into calls to the host's callback. The zone starts kBottomZone short of
 * the maximum: with a maximum of 1000, a value of 800 asks.
 */
#include "widgets/pagination_mixin.h"

namespace pewmark {

PaginationMixin::PaginationMixin(std::function<void()> onLoadMore, QObject* parent)
    : QObject(parent)
    , m_onLoadMore(std::move(onLoadMore)) {}

void PaginationMixin::initPagination(QScrollBar* scrollController) {
    m_scrollController = scrollController;
    connect(scrollController, &QScrollBar::valueChanged, this, &PaginationMixin::onScroll);
}

void PaginationMixin::onScroll() {
    if (!m_scrollController) {
        return;
    }
    const int threshold = m_scrollController->maximum() - kBottomZone;
    if (m_scrollController->value() >= threshold) {
        if (!m_loadMoreTriggered) {
            // Set before the call, so a scroll the callback itself causes cannot ask twice.
            m_loadMoreTriggered = true;
            if (m_onLoadMore) {
                m_onLoadMore();
            }
        }
    } else {
        m_loadMoreTriggered = false;
    }
}

} // namespace pewmark
