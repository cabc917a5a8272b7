/*
 * Lists the queue rows that failed and lets the selected one be sent again, or deleted after a
 * question. Both actions make one store call, put a failure in the error label and end in reload,
 * which reads the rows anew and has redraw fill the table. A table row number is the index of the
 * same record in m_rows, which is how selectedRow finds it. The store calls are coroutines, so the
 * code after them first checks through a QPointer that the dialog still exists.
 */
#include "views/failed_submissions_dialog.h"

#include "models/attendance_time.h"
#include "store/offline_database.h"
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

namespace pewmark {

namespace {

// columnCount stays last so that it equals the number of columns, here four. The header labels in
// the constructor have to follow the same order.
enum Column { scannedColumn, whoColumn, serviceColumn, errorColumn, columnCount };

// Takes the first name or number that is present and not empty. A row with an empty display name,
// no Chinese name and card number 1234 becomes "Card 1234". With none of them it falls back to the
// server's record id, or to the local queue id when there is none.
QString whoText(const PendingAttendance& row) {
    if (row.displayName && !row.displayName->isEmpty()) {
        return *row.displayName;
    }
    if (row.chineseName && !row.chineseName->isEmpty()) {
        return *row.chineseName;
    }
    if (row.cardNumber && !row.cardNumber->isEmpty()) {
        return QCoreApplication::translate("FailedSubmissionsDialog", "Card %1").arg(*row.cardNumber);
    }
    if (row.peopleId) {
        return QCoreApplication::translate("FailedSubmissionsDialog", "Person %1").arg(*row.peopleId);
    }
    return QCoreApplication::translate("FailedSubmissionsDialog", "Record %1").arg(row.targetServerId.value_or(row.id));
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    // Leaving out the editable flag makes the cell read-only by itself, besides the table's own
    // edit triggers.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

FailedSubmissionsDialog::FailedSubmissionsDialog(OfflineDatabase& database, std::function<void()> requestSync,
                                                 QWidget* parent)
    : QDialog(parent)
    , m_database(database)
    , m_requestSync(std::move(requestSync)) {
    setObjectName(QStringLiteral("failedSubmissionsDialog"));
    setWindowTitle(tr("Failed submissions"));
    resize(760, 420);

    auto* layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("failedSubmissionsSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    m_table = new QTableWidget(0, columnCount, this);
    m_table->setObjectName(QStringLiteral("failedSubmissionsTable"));
    m_table->setHorizontalHeaderLabels({tr("Scanned"), tr("Who"), tr("Service"), tr("Error")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("failedSubmissionsError"));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    m_retryButton = new QPushButton(tr("Retry"), this);
    m_retryButton->setObjectName(QStringLiteral("retryFailedButton"));
    m_discardButton = new QPushButton(tr("Discard…"), this);
    m_discardButton->setObjectName(QStringLiteral("discardFailedButton"));
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeFailedButton"));
    buttons->addWidget(m_retryButton);
    buttons->addWidget(m_discardButton);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_table, &QTableWidget::itemSelectionChanged, this, &FailedSubmissionsDialog::updateButtons);
    connect(m_retryButton, &QPushButton::clicked, this, [this] { retrySelected(); });
    connect(m_discardButton, &QPushButton::clicked, this, &FailedSubmissionsDialog::askToDiscardSelected);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // Drawn once with no rows, so that the summary and the buttons have a proper state before the
    // store answers.
    redraw();
    reload();
}

QCoro::Task<> FailedSubmissionsDialog::reload() {
    QPointer<FailedSubmissionsDialog> self(this);
    std::optional<QString> failure;
    std::vector<PendingAttendance> rows;
    try {
        rows = co_await m_database.getFailedRecords();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The error text was only stored in the catch block, so this one check covers both outcomes
    // before a member is touched.
    if (!self) {
        co_return;
    }
    // After a failed read the rows shown before stay in the table, with the error beneath them.
    if (failure) {
        showError(tr("The failed submissions could not be read: %1").arg(*failure));
    } else {
        m_rows = std::move(rows);
        redraw();
    }
    Q_EMIT reloaded();
}

void FailedSubmissionsDialog::redraw() {
    // Queue row ids start at 1, so 0 stands for no selection.
    const std::optional<PendingAttendance> selected = selectedRow();
    const std::int64_t selectedId = selected ? selected->id : 0;
    m_table->setRowCount(static_cast<int>(m_rows.size()));
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        const PendingAttendance& row = m_rows[static_cast<std::size_t>(i)];
        // setItem deletes the item that was in the cell before, so drawing over an old table leaks
        // nothing.
        m_table->setItem(i, scannedColumn,
                         cell(portalDateTimeText(row.scanTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        m_table->setItem(i, whoColumn, cell(whoText(row)));
        m_table->setItem(i, serviceColumn, cell(QString::number(row.serviceId)));
        m_table->setItem(i, errorColumn, cell(row.errorMessage.value_or(QString())));
        if (selectedId == row.id) {
            m_table->selectRow(i);
        }
    }
    // The row count fills %n and also lets a translation pick its plural form; three rows give "3
    // submission(s)" in the untranslated text.
    m_summary->setText(m_rows.empty() ? tr("No failed submissions.")
                                      : tr("%n submission(s) the portal refused. Retry sends one again; "
                                           "Discard deletes it from this computer.",
                                           nullptr, static_cast<int>(m_rows.size())));
    // Rows can change without the selection sending itemSelectionChanged, so the buttons are set
    // here as well.
    updateButtons();
}

void FailedSubmissionsDialog::updateButtons() {
    const bool selected = selectedRow().has_value();
    m_retryButton->setEnabled(selected);
    m_discardButton->setEnabled(selected);
}

// Selecting a row selects its cells, so the first selected item is enough to tell the row. The
// result is a copy, which callers can keep across a co_await while m_rows is replaced.
std::optional<PendingAttendance> FailedSubmissionsDialog::selectedRow() const {
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    if (items.isEmpty()) {
        return std::nullopt;
    }
    const int row = items.front()->row();
    // m_rows is replaced before the table is resized. With row 4 selected and only three records
    // left, the index is out of range and counts as no selection.
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return std::nullopt;
    }
    return m_rows[static_cast<std::size_t>(row)];
}

QCoro::Task<> FailedSubmissionsDialog::retrySelected() {
    const std::optional<PendingAttendance> row = selectedRow();
    if (!row) {
        co_return;
    }
    m_error->hide();
    QPointer<FailedSubmissionsDialog> self(this);
    // The failure is carried out of the catch block because C++ does not allow co_await inside
    // one, and the reload below has to run in both cases.
    std::optional<QString> failure;
    try {
        co_await m_database.retryFailed(row->id);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    // A sync is requested only once the row is back in the queue; an empty callback is allowed and
    // skipped.
    if (failure) {
        showError(tr("The submission could not be queued again: %1").arg(*failure));
    } else if (m_requestSync) {
        m_requestSync();
    }
    // Runs after a failure too. reload does not hide the error label, so the message set above
    // stays readable beside the fresh rows.
    co_await reload();
}

void FailedSubmissionsDialog::askToDiscardSelected() {
    const std::optional<PendingAttendance> row = selectedRow();
    // One question at a time: a second click on Discard does nothing while the first is still
    // open.
    if (!row || m_confirmation) {
        return;
    }
    m_confirmation = new QMessageBox(
        QMessageBox::Warning, tr("Discard submission"),
        tr("Discard the attendance of %1 scanned %2? It will not be sent "
           "to the portal and cannot be recovered.")
            .arg(whoText(*row), portalDateTimeText(row->scanTime, QStringLiteral("yyyy-MM-dd HH:mm"))),
        QMessageBox::Cancel, this);
    m_confirmation->setObjectName(QStringLiteral("discardConfirmation"));
    QPushButton* discardButton = m_confirmation->addButton(tr("Discard"), QMessageBox::DestructiveRole);
    discardButton->setObjectName(QStringLiteral("confirmDiscardButton"));
    // Enter picks Cancel, so deleting takes a deliberate click on the other button.
    m_confirmation->setDefaultButton(QMessageBox::Cancel);
    // Qt's own "Cancel" is translated only where Qt's translations are installed.
    m_confirmation->button(QMessageBox::Cancel)->setText(tr("Cancel"));
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    // The id is fixed now, so the answer applies to the record named in the question even if the
    // selection or the rows change while it is open.
    const std::int64_t id = row->id;
    connect(m_confirmation, &QMessageBox::finished, this, [this, discardButton, id] {
        // Cancel and Escape leave a different clicked button, so the record is deleted only when
        // Discard itself was chosen.
        const bool confirmed = m_confirmation && m_confirmation->clickedButton() == discardButton;
        // Cleared at once, since the closed box is deleted a little later and would otherwise
        // still block a new question.
        m_confirmation = nullptr;
        if (confirmed) {
            discard(id);
        }
    });
    m_confirmation->open();
}

QCoro::Task<> FailedSubmissionsDialog::discard(std::int64_t id) {
    m_error->hide();
    QPointer<FailedSubmissionsDialog> self(this);
    std::optional<QString> failure;
    try {
        // Only a row that is not being sent (it may have been retried meanwhile) is deleted.
        const OfflineDatabase::UnsentDeletion deletion = co_await m_database.deleteUnsentRecord(id);
        // Both refusals are worded to follow the colon of the message below: "The submission could
        // not be discarded: it is being sent to the portal now". Other outcomes count as done and
        // show nothing.
        if (deletion.outcome == OfflineDatabase::UnsentDeletion::Outcome::sending) {
            failure = tr("it is being sent to the portal now");
        } else if (deletion.outcome == OfflineDatabase::UnsentDeletion::Outcome::confirmed) {
            failure = tr("the portal has recorded it meanwhile");
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        showError(tr("The submission could not be discarded: %1").arg(*failure));
    }
    co_await reload();
}

void FailedSubmissionsDialog::showError(const QString& text) {
    m_error->setText(text);
    AppTheme::setTextTone(m_error, TextTone::error);
    m_error->show();
}

} // namespace pewmark
