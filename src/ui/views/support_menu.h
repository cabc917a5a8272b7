#pragma once

#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include <functional>

namespace pewmark {

class AppState;
class ConnectivityService;
class FailedSubmissionsDialog;
class OfflineDatabase;
class SyncEngine;

// The header's help button: "Copy diagnostics" puts a support text on the clipboard, "Failed
// submissions…" opens the rows the portal refused.
class SupportMenu : public QToolButton {
    Q_OBJECT
public:
    using Notify = std::function<void(const QString& text, bool success)>;

    SupportMenu(OfflineDatabase& database, AppState& state, SyncEngine& syncEngine, ConnectivityService* connectivity,
                QStringList settingNames, Notify notify, QWidget* parent = nullptr);

    // Collects the diagnostics, puts them on the clipboard, says so, and returns them.
    QCoro::Task<QString> copyDiagnostics();
    // Opens (or raises) the failed-submissions window.
    FailedSubmissionsDialog* openFailedSubmissions();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    OfflineDatabase& m_database;
    QPointer<AppState> m_state;
    QPointer<SyncEngine> m_syncEngine;
    QPointer<ConnectivityService> m_connectivity;
    QStringList m_settingNames;
    Notify m_notify;
    QPointer<FailedSubmissionsDialog> m_failedDialog;
    QAction* m_copyAction = nullptr;
    QAction* m_failedAction = nullptr;
};

} // namespace pewmark
