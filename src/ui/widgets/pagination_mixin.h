#pragma once

#include <QObject>
#include <QPointer>
#include <QScrollBar>

#include <functional>

namespace pewmark {

// Asks its host for the next page when the list is scrolled into its bottom 200 pixels: once per
// entry into that zone, again only after the list has left it. Only scrolling counts, so a short
// list that fits its frame never asks.
class PaginationMixin : public QObject {
    Q_OBJECT
public:
    static constexpr int kBottomZone = 200;

    explicit PaginationMixin(std::function<void()> onLoadMore, QObject* parent = nullptr);

    // Subscribes to the scroll position of the list's vertical scroll bar.
    void initPagination(QScrollBar* scrollController);
    void onScroll();

    bool loadMoreTriggered() const { return m_loadMoreTriggered; }

private:
    std::function<void()> m_onLoadMore;
    QPointer<QScrollBar> m_scrollController;
    bool m_loadMoreTriggered = false;
};

} // namespace pewmark
