/*
 * Shows the attendance records as a scrolling list with a count, a refresh button, a search field,
 * an error banner and a dialog for deleting a record. Rows reach the model through the listing's
 * row signals, while refresh() redraws the rest from the app state whenever the listing, the
 * selection or the network changes. Searching, paging and deleting go the other way: the panel
 * only asks the state and lets the signals bring the outcome. The newest record is lit for a while
 * by a timer and a fade that share m_highlightedRecordId with the model's own highlight.
 */
#include "screens/attendance_history_panel.h"

#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/material_icons.h"
#include "widgets/attendance_format.h"
#include "widgets/attendance_records_model.h"
#include "widgets/attendance_tile.h"
#include "widgets/elided_label.h"
#include "widgets/network_image_loader.h"
#include "widgets/pagination_loading_indicator.h"
#include "widgets/pagination_mixin.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pewmark {

namespace {

// Sizes that differ in compact panels come from the style sheet through this property.
void setCompactLook(QWidget* widget, bool compact) {
    // An unset property reads as false, so comparing values alone would skip the first call with
    // compact false and leave the style sheet no property to match.
    if (widget->property("compact").toBool() != compact || !widget->property("compact").isValid()) {
        widget->setProperty("compact", compact);
        AppTheme::repolish(widget);
    }
}

QLabel* iconLabel(const QString& name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(MaterialIcons::pixmap(name, colour, size, 2.0));
    label->setFixedSize(size, size);
    // The picture is fitted to the label's fixed square, whatever the pixmap's own size in pixels.
    label->setScaledContents(true);
    label->setObjectName(QStringLiteral("decorIcon"));
    return label;
}

} // namespace

// Builds the parts from top to bottom, since the order of the calls is the order on screen. The
// records area must exist before the pagination takes its scroll bar and before the signals are
// connected, because their handlers use the list and the model. The sizes and the first refresh
// come last, as they touch nearly all of the widgets.
AttendanceHistoryPanel::AttendanceHistoryPanel(AppState& state, Options options, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("attendanceHistoryPanel"));
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(m_options.searchDebounce);
    // Each edit restarts the timer, so a search runs only once the typing has paused, and with the
    // latest text.
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] { runSearch(m_pendingSearch); });
    m_highlightTimer.setSingleShot(true);
    m_highlightTimer.setInterval(m_options.highlightDuration);
    connect(&m_highlightTimer, &QTimer::timeout, this, [this] {
        // The panel's id is dropped first, but the model keeps its own until the fade ends;
        // otherwise the light would go out at once instead of fading. With the panel's id empty,
        // refresh() does not light the row again.
        m_highlightedRecordId.reset();
        fadeHighlight(0);
        refresh();
    });
    m_highlightFade = new QVariantAnimation(this);
    m_highlightFade->setDuration(AttendanceTile::kAnimationMs);
    connect(m_highlightFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& level) { m_model->setHighlight(m_model->highlightedId(), level.toReal()); });
    connect(m_highlightFade, &QVariantAnimation::finished, this, [this] {
        // Reached after fading in as well as out. Only when no row is meant to be lit is the
        // model's highlight removed.
        if (!m_highlightedRecordId) {
            m_model->setHighlight(std::nullopt, 0);
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(layout);
    // The newest scan is told by the scan result display, not here: a card opening above the list
    // moved the rows under the usher's pointer.
    m_searchGap = new QWidget(this);
    layout->addWidget(m_searchGap);
    buildSearchBar();
    layout->addWidget(m_search);
    auto* gap = new QWidget(this);
    gap->setObjectName(QStringLiteral("searchBottomGap"));
    layout->addWidget(gap);
    buildErrorBanner();
    layout->addWidget(m_errorBanner);
    buildRecordsArea();
    layout->addWidget(m_recordsStack, 1);

    // Follows the list's scroll bar and asks for the next page through onLoadMore().
    m_pagination = new PaginationMixin([this] { onLoadMore(); }, this);
    m_pagination->initPagination(m_list->verticalScrollBar());

    // The rows follow the listing's row changes; everything else about the panel is redrawn when
    // the listing, the selection or the network changed.
    AttendanceListing& listing = m_state.listing();
    connect(&listing, &AttendanceListing::listingReplaced, this,
            [this] { keepTopRow([this] { m_model->setRecords(m_state.allAttendance()); }); });
    connect(&listing, &AttendanceListing::recordQueued, this,
            [this](const AttendanceRecord& placeholder) { keepTopRow([&] { m_model->insertRecord(placeholder); }); });
    connect(&listing, &AttendanceListing::recordSynced, this,
            [this](std::int64_t rowId, const AttendanceRecord& record) {
                // A record still waiting to be sent is listed under its queue row's number made
                // negative: row 7 stands as id -7 until the server's record takes its place.
                keepTopRow([&] { m_model->replaceRecord(-rowId, record); });
            });
    connect(&listing, &AttendanceListing::recordRemoved, this,
            [this](std::int64_t id) { keepTopRow([&] { m_model->removeRecord(id); }); });
    connect(&listing, &AttendanceListing::recordsAdded, this, [this](const QList<AttendanceRecord>& records) {
        // The whole batch is one change, so the view is measured and the scroll position corrected
        // once, not for each record.
        keepTopRow([&] {
            for (const AttendanceRecord& record : records) {
                m_model->insertRecord(record);
            }
        });
    });
    connect(&listing, &AttendanceListing::changed, this, &AttendanceHistoryPanel::refresh);
    connect(&m_state.selection(), &SelectionState::changed, this, &AttendanceHistoryPanel::refresh);
    connect(&m_state.connectivityService(), &ConnectivityService::changed, this, &AttendanceHistoryPanel::refresh);
    // The signals tell only of later changes, so the records already in the state are taken over
    // here.
    m_model->setRecords(m_state.allAttendance());
    // A face that finished loading is painted into the rows on screen.
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, m_list->viewport(),
            [this] { m_list->viewport()->update(); });
    applySizes();
    refresh();
}

AttendanceHistoryPanel::~AttendanceHistoryPanel() {
    // The handlers of these three use the panel's members and child widgets, so they are stopped
    // before those are torn down.
    m_searchDebounce.stop();
    m_highlightTimer.stop();
    m_highlightFade->stop();
}

// Joins the id and the time in milliseconds: record 42 at 1,500 ms gives "42_1500", so the same id
// with another time has another key.
QString AttendanceHistoryPanel::recordKey(const AttendanceRecord& record) {
    return QStringLiteral("%1_%2").arg(record.id()).arg(record.time().millisecondsSinceEpoch());
}

// Lays out the title, the count, the refresh button with its spinner, and the caller's own widget
// if there is one. What they show is filled in by updateHeader(), their sizes by applySizes().
void AttendanceHistoryPanel::buildHeader(QVBoxLayout* layout) {
    // A box of its own, held at the refresh button's height: the spinner that stands in for the
    // button while a page loads is smaller, and the list below must not move when it comes or goes.
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("panelHeader"));
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    // Cut with an ellipsis rather than under the count when a translation is longer than the room.
    auto* title = new ElidedLabel(this);
    title->setFullText(tr("Attendance Records"));
    // The tooltip carries the full title for when the label has to cut it.
    title->setToolTip(title->fullText());
    // Its whole width when there is room; less only when the row has none.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_title = title;
    m_title->setObjectName(QStringLiteral("panelTitle"));
    header->addWidget(m_title);
    m_countPill = new QLabel(this);
    m_countPill->setObjectName(QStringLiteral("countPill"));
    header->addWidget(m_countPill);
    m_refreshButton = new QToolButton(this);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setToolTip(tr("Refresh attendance records"));
    m_refreshButton->setIcon(MaterialIcons::icon(QStringLiteral("refresh"), QColor(AppTheme::kBrandIndigo)));
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] {
        // The callback is optional; without one a click does nothing.
        if (m_options.onRefresh) {
            m_options.onRefresh();
        }
    });
    header->addWidget(m_refreshButton);
    m_refreshSpinner = new CircularProgress(20, this);
    m_refreshSpinner->setObjectName(QStringLiteral("refreshSpinner"));
    m_refreshSpinner->setStrokeWidth(2);
    m_refreshSpinner->hide();
    header->addWidget(m_refreshSpinner);
    if (m_options.headerTrailing) {
        // The stretch takes the spare width, which pushes the caller's widget to the right edge.
        header->addStretch(1);
        // The widget becomes part of this panel and is deleted with it.
        m_options.headerTrailing->setParent(this);
        header->addWidget(m_options.headerTrailing);
    } else {
        header->addStretch(1);
    }
    layout->addWidget(m_header);
}

// Typing does not search by itself: it notes the text and restarts the pause timer, which then
// calls runSearch(). The clear button follows the text at once.
void AttendanceHistoryPanel::buildSearchBar() {
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("recordSearch"));
    m_search->setPlaceholderText(tr("Search all records by name or phone..."));
    m_search->addAction(MaterialIcons::icon(QStringLiteral("search"), QColor(AppTheme::kTextGrey)),
                        QLineEdit::LeadingPosition);
    m_searchClear = m_search->addAction(MaterialIcons::icon(QStringLiteral("clear"), QColor(AppTheme::kTextGrey)),
                                        QLineEdit::TrailingPosition);
    m_searchClear->setObjectName(QStringLiteral("recordSearchClear"));
    m_searchClear->setVisible(false);
    connect(m_searchClear, &QAction::triggered, this, &AttendanceHistoryPanel::clearSearch);
    // textEdited reports only what the user types. With textChanged, the clear() in clearSearch()
    // would start the timer again and send a second request.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_pendingSearch = text;
        m_searchDebounce.start();
        m_searchClear->setVisible(!text.isEmpty());
    });
}

// Builds the banner hidden. Its visibility and text come from the state's delete error on each
// refresh().
void AttendanceHistoryPanel::buildErrorBanner() {
    m_errorBanner = new QFrame(this);
    m_errorBanner->setObjectName(QStringLiteral("deleteErrorBanner"));
    auto* outer = new QVBoxLayout(m_errorBanner);
    // The space below the card belongs to the banner, so it vanishes with it and leaves no gap
    // above the list.
    outer->setContentsMargins(0, 0, 0, 12);
    auto* card = new QWidget(m_errorBanner);
    outer->addWidget(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 4, 0);
    row->addWidget(iconLabel(QStringLiteral("error"), QColor(AppTheme::kErrorRed), 20, card));
    m_errorText = new QLabel(card);
    m_errorText->setObjectName(QStringLiteral("deleteErrorText"));
    m_errorText->setWordWrap(true);
    row->addWidget(m_errorText, 1);
    auto* close = new QToolButton(card);
    close->setObjectName(QStringLiteral("deleteErrorClose"));
    close->setIcon(MaterialIcons::icon(QStringLiteral("close"), QColor(AppTheme::kErrorRed)));
    // Only the error in the state is cleared here; refresh() is what hides the banner.
    connect(close, &QToolButton::clicked, this, [this] { m_state.clearDeleteAttendanceError(); });
    row->addWidget(close);
    m_errorBanner->hide();
}

void AttendanceHistoryPanel::setDeletionAllowed(bool allowed) {
    if (m_tile->isDeletionAllowed() != allowed) {
        m_tile->setDeletionAllowed(allowed);
        // The delegate is no widget and paints into the view, so it is the view that must be
        // redrawn for the change to show.
        m_list->viewport()->update();
    }
}

// Builds a stack of two pages: 0 is the list, 1 the empty state. updateRecords() picks them by
// these numbers, so the order of the two addWidget calls on the stack matters.
void AttendanceHistoryPanel::buildRecordsArea() {
    m_recordsStack = new QStackedWidget(this);
    m_recordsFrame = new QFrame(m_recordsStack);
    m_recordsFrame->setObjectName(QStringLiteral("recordsFrame"));
    auto* frameLayout = new QVBoxLayout(m_recordsFrame);
    frameLayout->setContentsMargins(1, 4, 1, 4);
    m_model = new AttendanceRecordsModel(this);
    // The delegate hands back the record whose deletion was asked for; nothing is deleted until
    // the dialog is confirmed.
    m_tile = new AttendanceTile([this](const AttendanceRecord& record) { showDeleteDialog(record); }, this);
    m_list = new QListView(m_recordsFrame);
    m_list->setObjectName(QStringLiteral("recordsList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With scrolling per pixel the step counts pixels, so three steps move the list by 72.
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The list does not take the keyboard focus, so a click on a row leaves it where it was.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows all have one height, so the view never measures 2,000 of them.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setItemDelegate(m_tile);
    m_list->setModel(m_model);
    frameLayout->addWidget(m_list);
    // Below the rows, inside the frame: it shows only while the next page is loading, when the
    // list has been scrolled to its end.
    m_loadingMore = new PaginationLoadingIndicator(tr("Loading more records..."), m_recordsFrame);
    frameLayout->addWidget(m_loadingMore);
    m_recordsStack->addWidget(m_recordsFrame);

    // The empty state sits inside the same frame as the list.
    auto* emptyFrame = new QFrame(m_recordsStack);
    emptyFrame->setObjectName(QStringLiteral("emptyFrame"));
    auto* emptyLayout = new QVBoxLayout(emptyFrame);
    m_emptyState = new QWidget(emptyFrame);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(m_emptyState);
    column->setSpacing(8);
    column->addStretch(1);
    m_emptyIcon = new QLabel(m_emptyState);
    m_emptyIcon->setFixedSize(48, 48);
    m_emptyIcon->setScaledContents(true);
    column->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(m_emptyState);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    column->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    // Offered only for an empty search result; updateRecords() hides it when there are simply no
    // records yet.
    auto* clear = new QPushButton(tr("Clear search"), m_emptyState);
    clear->setObjectName(QStringLiteral("emptyClearSearch"));
    AppTheme::setButtonKind(clear, AppTheme::ButtonKind::text);
    connect(clear, &QPushButton::clicked, this, &AttendanceHistoryPanel::clearSearch);
    m_clearSearchButton = clear;
    column->addWidget(clear, 0, Qt::AlignHCenter);
    column->addStretch(1);
    emptyLayout->addWidget(m_emptyState);
    m_recordsStack->addWidget(emptyFrame);
}

// Can be called on every resize: nothing is measured or redrawn unless the mode really changes.
void AttendanceHistoryPanel::setCompact(bool compact) {
    if (compact == m_options.isCompact) {
        return;
    }
    m_options.isCompact = compact;
    applySizes();
    refresh();
}

// Applies the sizes that depend on the compact mode. It runs once at the end of construction and
// again on each change of mode, and needs the widgets to be built.
void AttendanceHistoryPanel::applySizes() {
    const bool compact = m_options.isCompact;
    setCompactLook(m_title, compact);
    const int icon = compact ? 24 : 28;
    m_refreshButton->setIconSize(QSize(icon, icon));
    m_refreshSpinner->setFixedSize(icon, icon);
    // Read after the new icon size and title style are set, because both change the size hints.
    // The taller of the two sets the height: a 40 pixel button beside a 30 pixel title gives at
    // least 40.
    m_header->setMinimumHeight(std::max(m_refreshButton->sizeHint().height(), m_title->sizeHint().height()));
    if (m_tile->isCompact() != compact) {
        m_tile->setCompact(compact);
        // Every row changes height: let the view measure them again.
        m_list->setUniformItemSizes(false);
        m_list->setUniformItemSizes(true);
        m_list->doItemsLayout();
    }
    const int gap = compact ? 8 : 12;
    m_searchGap->setFixedHeight(gap);
    // This gap has no member and is found by its object name, so the name here and the one given
    // in the constructor must stay the same.
    findChild<QWidget*>(QStringLiteral("searchBottomGap"))->setFixedHeight(gap);
}

// Brings everything around the rows in line with the state. It can run at any time and any number
// of times; the records themselves are not reloaded here but change through the listing's signals.
void AttendanceHistoryPanel::refresh() {
    handleSuccessState();
    updateHeader();
    updateSearchBar();
    const std::optional<QString>& error = m_state.deleteAttendanceError();
    m_errorBanner->setVisible(error.has_value());
    // No error gives an empty text, so an old message does not linger in the hidden banner.
    m_errorText->setText(error.value_or(QString()));
    updateRecords();
}

// Compares the first of today's records with the one seen last and, when the id differs, arranges
// for it to be highlighted. An empty day changes nothing.
void AttendanceHistoryPanel::handleSuccessState() {
    const QList<AttendanceRecord>& today = m_state.todayAttendance();
    if (today.isEmpty()) {
        return;
    }
    // A copy, because the list may have changed by the time the deferred call below runs.
    const AttendanceRecord first = today.first();
    // The newest row of this device lights up for a moment where it sits.
    if (!m_lastActivityRecord || m_lastActivityRecord->id() != first.id()) {
        // Put off to the next turn of the event loop, so the refresh() inside starts after the
        // present one has finished. The record is remembered before that call, so the nested pass
        // finds the same id and does not queue itself again.
        QTimer::singleShot(0, this, [this, first] {
            m_lastActivityRecord = first;
            m_highlightedRecordId = first.id();
            // Starting a running timer restarts it: a record that arrives while another is lit
            // gets the full time.
            m_highlightTimer.start();
            refresh();
        });
    }
}

// The button and the spinner take turns: exactly one of them is meant to be visible. The count is
// the state's total, not the number of rows loaded so far.
void AttendanceHistoryPanel::updateHeader() {
    m_countPill->setText(QString::number(m_state.totalAttendanceCount()));
    const bool loading = m_state.isLoadingAttendance();
    m_refreshButton->setVisible(!loading);
    m_refreshSpinner->setVisible(loading);
    // Without a selected service the button stays in view but cannot be pressed.
    m_refreshButton->setEnabled(!loading && m_state.selectedService().has_value());
}

void AttendanceHistoryPanel::updateSearchBar() {
    // Typed text or a running query keeps the field in view even with no records, or a search that
    // found nothing would hide the means to undo it.
    const bool shown = !m_state.fetchedAttendance().isEmpty() || !m_search->text().isEmpty() ||
                       m_state.attendanceSearchQuery().has_value();
    m_search->setVisible(shown);
    m_searchClear->setVisible(!m_search->text().isEmpty());
    m_searchGap->setVisible(true);
}

// Makes the change, then scrolls by as much as it moved the row at the top of the view. If that
// row began at -10 and a 64 pixel row is inserted above it, it now begins at 54; the difference of
// 64 is added to the scroll value and the row is back at -10.
void AttendanceHistoryPanel::keepTopRow(const std::function<void()>& change) {
    // Scrolled down the list, the usher may be pointing at a row: a record arriving at the top must
    // not slide it away. The row at the top of the view stays where it is.
    QScrollBar* scroll = m_list->verticalScrollBar();
    std::optional<std::int64_t> anchorId;
    int anchorTop = 0;
    // At the very top there is no anchor, so a new record comes into view instead of being
    // scrolled past.
    if (scroll->value() > 0) {
        const QModelIndex top = m_list->indexAt(QPoint(1, 1));
        if (top.isValid()) {
            anchorId = m_model->record(top.row()).id();
            anchorTop = m_list->visualRect(top).top();
        }
    }
    change();
    if (anchorId) {
        // When the anchor row itself was removed or took another id, there is nothing to measure
        // against and the scroll position is left alone.
        if (const std::optional<int> row = m_model->rowOf(*anchorId)) {
            // The view puts off its layout after a change of rows, so it is done now; the position
            // read next would otherwise be the old one.
            m_list->doItemsLayout();
            const int moved = m_list->visualRect(m_model->index(*row)).top() - anchorTop;
            if (moved != 0) {
                scroll->setValue(scroll->value() + moved);
            }
        }
    }
}

// Picks the list or the empty state, hands the model the network state and the refused records,
// and starts the light on a newly highlighted row.
void AttendanceHistoryPanel::updateRecords() {
    // Typed text counts as searching before the query has started, so the wording fits what the
    // user sees in the field.
    const bool searching = !m_search->text().isEmpty() || m_state.attendanceSearchQuery().has_value();
    // While the first records are loading the empty list stays up, so "No records yet" does not
    // flash before they arrive.
    if (m_model->rowCount() == 0 && !m_state.isLoadingAttendance()) {
        m_recordsStack->setCurrentIndex(1);
        m_emptyIcon->setPixmap(MaterialIcons::pixmap(searching ? QStringLiteral("search_off") : QStringLiteral("inbox"),
                                                     QColor(AppTheme::kTextGrey), 48, 2.0));
        m_emptyText->setText(searching ? tr("No matching records found") : tr("No records yet"));
        m_clearSearchButton->setVisible(searching);
    } else {
        m_recordsStack->setCurrentIndex(0);
    }
    m_model->setOffline(!m_state.isOnline());
    m_model->setRefusals(m_state.refusedRecords());
    // Lights a row only when the id is new to the model, so later refreshes do not restart the
    // fade. An empty id is left out because the running fade still needs the model's row.
    if (m_model->highlightedId() != m_highlightedRecordId && m_highlightedRecordId) {
        // Level 0 must be set before the fade begins, since the fade starts from the model's
        // present level.
        m_model->setHighlight(m_highlightedRecordId, 0);
        fadeHighlight(1);
    }
    // Both must hold, so the indicator does not show once the last page is in.
    m_loadingMore->setLoading(m_state.hasMorePages() && m_state.isLoadingMore());
}

// Fades from the present level, so turning round midway does not jump: at 0.4 on the way up, a
// fade to 0 starts from 0.4. Stopping a fade before its end does not signal that it finished, so
// the row's highlight is not cleared in between.
void AttendanceHistoryPanel::fadeHighlight(qreal to) {
    m_highlightFade->stop();
    m_highlightFade->setStartValue(m_model->highlightLevel());
    m_highlightFade->setEndValue(to);
    m_highlightFade->start();
}

// Scrolling at the end can ask repeatedly; a page already on its way or a finished listing turns
// the request down. The new rows come in through the listing's signals.
void AttendanceHistoryPanel::onLoadMore() {
    if (m_state.hasMorePages() && !m_state.isLoadingMore()) {
        auto next = m_state.loadNextPage();
    }
}

// Serves both the cross in the field and the button of the empty state. It cancels the waiting
// search, empties the field and drops the query in the state.
void AttendanceHistoryPanel::clearSearch() {
    // A search still waiting would bring back the text just cleared.
    m_searchDebounce.stop();
    m_search->clear();
    // Clearing by code does not raise textEdited, so the cross is hidden here.
    m_searchClear->setVisible(false);
    auto cleared = m_state.clearAttendanceSearch();
    refresh();
}

// Text of blanks alone counts as no search: "   " brings back the full list. Other text is passed
// on as typed, blanks included.
void AttendanceHistoryPanel::runSearch(const QString& text) {
    if (!text.trimmed().isEmpty()) {
        auto search = m_state.searchAttendanceRecords(text);
    } else {
        auto cleared = m_state.clearAttendanceSearch();
    }
}

// Asks before a record is deleted. The dialog is built anew for each request and keeps just the
// record's id; Cancel closes it without touching the state.
void AttendanceHistoryPanel::showDeleteDialog(const AttendanceRecord& record) {
    // A dialog still open for another record is closed first, so two questions never stand side by
    // side.
    if (m_deleteDialog) {
        m_deleteDialog->close();
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("deleteDialog"));
    // The dialog frees itself when it closes, by either button.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Delete Record"));
    dialog->setModal(true);
    // Wide enough for a full name on one line.
    dialog->setMinimumWidth(400);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(tr("Delete Record"), dialog);
    title->setObjectName(QStringLiteral("deleteDialogTitle"));
    layout->addWidget(title);
    auto* text =
        new QLabel(tr("Delete attendance for %1?").arg(AttendanceFormat::displayName(record.people())), dialog);
    text->setObjectName(QStringLiteral("deleteDialogText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("deleteCancel"));
    AppTheme::setButtonKind(cancel, AppTheme::ButtonKind::text);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* confirm = new QPushButton(tr("Delete"), dialog);
    confirm->setObjectName(QStringLiteral("deleteConfirm"));
    AppTheme::setButtonKind(confirm, AppTheme::ButtonKind::danger);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    // The id is copied because the record is only a reference, and the listing may change while
    // the dialog is open.
    const std::int64_t id = record.id();
    QPointer<AttendanceHistoryPanel> self(this);
    // The dialog closes before the deletion is asked for. The guarded pointer covers a panel that
    // is gone by then: the click then deletes nothing.
    connect(confirm, &QPushButton::clicked, dialog, [self, dialog, id] {
        dialog->accept();
        if (self) {
            auto deletion = self->m_state.deleteAttendance(id);
        }
    });
    m_deleteDialog = dialog;
    // open() returns at once instead of waiting for an answer, so the code after a click on a row
    // goes on and the answer comes through the buttons' signals.
    dialog->open();
}

} // namespace pewmark
