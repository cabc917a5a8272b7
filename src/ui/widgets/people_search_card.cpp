#include "widgets/people_search_card.h"

#include "services/app_state.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/material_icons.h"
#include "widgets/attendance_format.h"
#include "widgets/elided_label.h"
#include "widgets/person_photo.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pewmark {

PeopleSearchCard::PeopleSearchCard(AppState& state, Options options, std::function<void(const Person&)> onCheckIn,
                                   QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_options(options)
    , m_onCheckIn(std::move(onCheckIn)) {
    setObjectName(QStringLiteral("peopleSearchCard"));
    QVBoxLayout* layout =
        AppTheme::makeTitledCard(this, QStringLiteral("person_search"), QStringLiteral("Search & Check In"));

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("peopleSearch"));
    m_field->setPlaceholderText(QStringLiteral("Search by name..."));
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
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] { auto search = m_state.searchPeople(m_pendingSearch); });
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_state.selectedService()) {
            return;
        }
        m_pendingSearch = text;
        m_searchDebounce.start();
        refresh();
    });

    m_spinner = new CircularProgress(20, this);
    m_spinner->setObjectName(QStringLiteral("peopleSearchSpinner"));
    m_spinner->setStrokeWidth(2);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_results = new QScrollArea(this);
    m_results->setObjectName(QStringLiteral("peopleResults"));
    m_results->setWidgetResizable(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setMaximumHeight(m_options.listMaxHeight);
    auto* content = new QWidget(m_results);
    m_resultsLayout = new QVBoxLayout(content);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(0);
    m_resultsLayout->addStretch(1);
    m_results->setWidget(content);
    layout->addWidget(m_results);

    m_noMembers = new QLabel(QStringLiteral("No members found"), this);
    m_noMembers->setObjectName(QStringLiteral("noMembersFound"));
    m_noMembers->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
    layout->addWidget(m_noMembers);
    refresh();
}

void PeopleSearchCard::clearSearch() {
    m_searchDebounce.stop();
    m_field->clear();
    m_state.clearSearchResults();
    refresh();
}

void PeopleSearchCard::refresh() {
    m_field->setEnabled(m_state.selectedService().has_value());
    m_clear->setVisible(!m_field->text().isEmpty());
    const bool searching = m_state.isSearching();
    const bool hasResults = !m_state.searchResults().isEmpty();
    m_spinner->setVisible(searching);
    m_results->setVisible(!searching && hasResults);
    m_noMembers->setVisible(!searching && !hasResults && !m_field->text().isEmpty());
    rebuildRows();
    for (QWidget* row : std::as_const(m_rows)) {
        row->findChild<QPushButton*>(QStringLiteral("checkInButton"))->setEnabled(!m_state.isProcessingAttendance());
    }
    if (m_results->isVisibleTo(this)) {
        // As tall as the rows, up to the limit; beyond it the list scrolls.
        const int wanted = m_results->widget()->sizeHint().height();
        m_results->setFixedHeight(std::min(wanted, m_options.listMaxHeight));
    }
}

void PeopleSearchCard::rebuildRows() {
    QList<std::int64_t> ids;
    for (const Person& person : m_state.searchResults()) {
        ids << person.id();
    }
    if (ids == m_rowIds) {
        return;
    }
    m_rowIds = ids;
    for (QWidget* row : std::as_const(m_rows)) {
        m_resultsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    int index = 0;
    for (const Person& person : m_state.searchResults()) {
        auto* row = new QWidget(m_results->widget());
        row->setObjectName(QStringLiteral("personResultRow"));
        auto* outer = new QVBoxLayout(row);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(4, 6, 4, 6);
        line->setSpacing(8);
        auto* photo = new PersonPhoto({.size = static_cast<qreal>(m_options.photoSize)}, row);
        photo->setPhotoUrl(person.photoUrl());
        line->addWidget(photo);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = new ElidedLabel(row);
        name->setObjectName(QStringLiteral("personResultName"));
        name->setStyleSheet(QStringLiteral("font-weight: 600;"));
        name->setFullText(AttendanceFormat::displayName(person));
        texts->addWidget(name);
        if (person.hp() && !person.hp()->isEmpty()) {
            auto* phone = new QLabel(*person.hp(), row);
            phone->setStyleSheet(QStringLiteral("color: #757575; font-size: 11px;"));
            texts->addWidget(phone);
        }
        line->addLayout(texts, 1);
        auto* checkIn = new QPushButton(QStringLiteral("Check In"), row);
        checkIn->setObjectName(QStringLiteral("checkInButton"));
        checkIn->setStyleSheet(QStringLiteral("QPushButton { background: #388E3C; padding: 0 12px; font-size: 12px; "
                                              "min-height: 0; border-radius: 8px; }"
                                              "QPushButton:disabled { background: #A5D6A7; }"));
        checkIn->ensurePolished();
        checkIn->setFixedHeight(m_options.buttonHeight);
        connect(checkIn, &QPushButton::clicked, this, [this, person] {
            if (m_state.isProcessingAttendance()) {
                return;
            }
            if (m_onCheckIn) {
                m_onCheckIn(person);
            }
            m_searchDebounce.stop();
            m_field->clear();
            m_state.clearSearchResults();
            refresh();
        });
        line->addWidget(checkIn);
        outer->addLayout(line);
        auto* separator = new QFrame(row);
        separator->setFixedHeight(1);
        separator->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
        outer->addWidget(separator);
        m_resultsLayout->insertWidget(index++, row);
        m_rows << row;
    }
}

} // namespace pewmark
