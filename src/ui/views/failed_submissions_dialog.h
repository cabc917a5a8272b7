#pragma once

#include "store/offline_rows.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace pewmark {

class OfflineDatabase;

// Every queue row that ended "failed", of any date, with its error, for support to send again or
// to discard. Discarding deletes the row, so it asks first.
class FailedSubmissionsDialog : public QDialog {
    Q_OBJECT
public:
    // `requestSync` runs after a row went back to the queue, so it is sent without waiting for the
    // next periodic flush.
    FailedSubmissionsDialog(OfflineDatabase& database, std::function<void()> requestSync, QWidget* parent = nullptr);

    // Reads the failed rows again and redraws the table.
    QCoro::Task<> reload();

    // The open "Discard" question, if any.
    QMessageBox* discardConfirmation() const { return m_confirmation; }

Q_SIGNALS:
    // After each redraw from the store, and after a failed store operation was shown.
    void reloaded();

private:
    void redraw();
    void updateButtons();
    std::optional<PendingAttendance> selectedRow() const;
    QCoro::Task<> retrySelected();
    void askToDiscardSelected();
    QCoro::Task<> discard(std::int64_t id);
    void showError(const QString& text);

    OfflineDatabase& m_database;
    std::function<void()> m_requestSync;
    std::vector<PendingAttendance> m_rows;
    QLabel* m_summary = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_retryButton = nullptr;
    QPushButton* m_discardButton = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace pewmark
