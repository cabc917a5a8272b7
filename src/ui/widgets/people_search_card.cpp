/*
 * Builds the search field and result list as one card and ties them to the state hub. Typing
 * stores the text and restarts a timer; when it fires, that text becomes the searched query and
 * the hub is asked to search. refresh() carries the hub's state back into the widgets, the model
 * and the delegate. The card does not watch the hub itself, so its owner calls refresh() when the
 * hub changes. A click on a row's button and a key press on the current row both end in checkIn(),
 * which hands the person to the callback and then empties the search.
 */
#include "widgets/people_search_card.h"

#include "models/attendance_time.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/material_icons.h"
#include "widgets/network_image_loader.h"
#include "widgets/people_search_delegate.h"
#include "widgets/people_search_model.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

namespace pewmark {

namespace {

// The result list; Enter or Space on the current row checks that person in, as a click on its
// button does.
class ResultsView : public QListView {
public:
    ResultsView(std::function<void(int)> onCheckIn, QWidget* parent)
        : QListView(parent)
        , m_onCheckIn(std::move(onCheckIn)) {}

protected:
    // A handled key stops here, so the base view does not act on it as well. With no current row
    // the key goes on to QListView like any other.
    void keyPressEvent(QKeyEvent* event) override {
        const bool press =
            event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
        if (press && currentIndex().isValid()) {
            m_onCheckIn(currentIndex().row());
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    std::function<void(int)> m_onCheckIn;
};

} // namespace

PeopleSearchCard::PeopleSearchCard(AppState& state, Options options, std::function<void(const Person&)> onCheckIn,
                                   QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_options(options)
    , m_onCheckIn(std::move(onCheckIn)) {
    setObjectName(QStringLiteral("peopleSearchCard"));
    QVBoxLayout* layout = AppTheme::makeTitledCard(this, QStringLiteral("person_search"), tr("Search & Check In"));

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("peopleSearch"));
    m_field->setPlaceholderText(tr("Search by name..."));
    m_field->addAction(MaterialIcons::icon(QStringLiteral("search"), QColor(AppTheme::kTextGrey)),
                       QLineEdit::LeadingPosition);
    m_clear = m_field->addAction(MaterialIcons::icon(QStringLiteral("clear"), QColor(AppTheme::kTextGrey)),
                                 QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("peopleSearchClear"));
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, &PeopleSearchCard::clearSearch);
    layout->addWidget(m_field);

    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(m_options.searchDebounce);
    // The query is recorded before the search starts, so a refresh() during the call already pairs
    // the hits with the right query.
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] {
        m_searchedQuery = m_pendingSearch;
        auto search = m_state.searchPeople(m_pendingSearch);
    });
    // textEdited fires for the user's edits only, so the clear() calls in clearSearch() and
    // checkIn() do not start a new search.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_state.selectedService()) {
            return;
        }
        m_pendingSearch = text;
        // Starting a running timer begins its wait again: with 300 ms, keys at 0, 100 and 200 ms
        // lead to one search at 500 ms.
        m_searchDebounce.start();
        refresh();
    });

    m_spinner = new CircularProgress(20, this);
    m_spinner->setObjectName(QStringLiteral("peopleSearchSpinner"));
    m_spinner->setStrokeWidth(2);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_model = new PeopleSearchModel(this);
    if (m_options.marksCheckedIn) {
        // Called whenever a view reads the mark, so the text comes from the hub at that moment. An
        // empty string makes the delegate draw no mark.
        m_model->setMarkOf([this](std::int64_t personId) {
            const std::optional<AttendanceRecord> record = m_state.checkInToday(personId);
            return record ? tr("In at %1").arg(portalClockText(record->time())) : QString();
        });
    }
    m_delegate =
        new PeopleSearchDelegate({.photoSize = m_options.photoSize, .buttonHeight = m_options.buttonHeight}, this);
    m_results = new ResultsView([this](int row) { checkIn(row); }, this);
    m_results->setObjectName(QStringLiteral("peopleResults"));
    m_results->setModel(m_model);
    m_results->setItemDelegate(m_delegate);
    // Every row is as tall as the first: the view never measures tens of thousands of them.
    m_results->setUniformItemSizes(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Nothing is highlighted, but the view still has a current index, which ResultsView needs for
    // its keys.
    m_results->setSelectionMode(QAbstractItemView::NoSelection);
    // This rules out inline editors only; mouse events still reach the delegate's editorEvent(),
    // which makes the painted button work.
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->setMouseTracking(true);
    connect(m_delegate, &PeopleSearchDelegate::checkInClicked, this,
            [this](const QModelIndex& index) { checkIn(index.row()); });
    // A photo that arrives repaints the rows on screen; the loader tells every address it finishes.
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, m_results->viewport(),
            qOverload<>(&QWidget::update));
    layout->addWidget(m_results);

    m_noMembers = new QLabel(tr("No members found"), this);
    m_noMembers->setObjectName(QStringLiteral("noMembersFound"));
    AppTheme::setTextRole(m_noMembers, TextRole::bodySmall);
    layout->addWidget(m_noMembers);
    // Comes last because refresh() uses the spinner, the list, its model and delegate, and the
    // label made above.
    refresh();
}

void PeopleSearchCard::clearSearch() {
    // A timer left running would search for text that is no longer in the field.
    m_searchDebounce.stop();
    m_field->clear();
    m_state.clearSearchResults();
    refresh();
}

void PeopleSearchCard::checkIn(int row) {
    // The delegate's disabled state stops clicks only. Keys arrive here without asking it, so a
    // submission in progress has to be checked again.
    if (m_state.isProcessingAttendance() || row < 0 || row >= m_model->rowCount()) {
        return;
    }
    // A copy, because the callback may lead to a refresh() that resets the model while the person
    // is still in use.
    const Person person = m_model->person(row);
    if (m_onCheckIn) {
        m_onCheckIn(person);
    }
    m_searchDebounce.stop();
    m_field->clear();
    m_state.clearSearchResults();
    refresh();
}

void PeopleSearchCard::refresh() {
    m_field->setEnabled(m_state.selectedService().has_value());
    m_clear->setVisible(!m_field->text().isEmpty());
    const bool searching = m_state.isSearching();
    const PeopleList& results = m_state.searchResults();
    const bool hasResults = !results.isEmpty();
    // At most one of spinner, list and message shows; with an empty field, no hits and no search
    // running, none does.
    m_spinner->setVisible(searching);
    m_results->setVisible(!searching && hasResults);
    m_noMembers->setVisible(!searching && !hasResults && !m_field->text().isEmpty());
    m_model->setResults(results, m_searchedQuery);
    // setResults() leaves the views alone when hits and query are unchanged, so changed marks have
    // to be announced separately.
    m_model->marksChanged();
    const bool enabled = !m_state.isProcessingAttendance();
    // The delegate's setter does not repaint, so the view is updated here, and only when the state
    // really changed.
    if (m_delegate->isCheckInEnabled() != enabled) {
        m_delegate->setCheckInEnabled(enabled);
        m_results->viewport()->update();
    }
    // As tall as the rows, up to the limit; beyond it the list scrolls.
    const qsizetype rows = std::max<qsizetype>(results.size(), 1);
    // An empty result counts as one row. With 43-pixel rows and a limit of 160, two hits take 86
    // pixels, while four want 172 and get 160. The limit is applied before the cast to int, so a
    // huge list cannot overflow it.
    const qsizetype wanted = rows * m_delegate->rowHeight();
    m_results->setFixedHeight(static_cast<int>(std::min<qsizetype>(wanted, m_options.listMaxHeight)));
}

} // namespace pewmark
