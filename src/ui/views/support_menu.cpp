#include "views/support_menu.h"

#include "platform/support_log.h"
#include "state/app_state.h"
#include "state/diagnostics.h"
#include "sync/connectivity_service.h"
#include "sync/sync_engine.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "views/failed_submissions_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace pewmark {

SupportMenu::SupportMenu(OfflineDatabase& database, AppState& state, SyncEngine& syncEngine,
                         ConnectivityService* connectivity, QStringList settingNames, Notify notify, QWidget* parent)
    : QToolButton(parent)
    , m_database(database)
    , m_state(&state)
    , m_syncEngine(&syncEngine)
    , m_connectivity(connectivity)
    , m_settingNames(std::move(settingNames))
    , m_notify(std::move(notify)) {
    setObjectName(QStringLiteral("supportButton"));
    setToolTip(QStringLiteral("Help and support"));
    setAccessibleName(QStringLiteral("Help and support"));
    setCursor(Qt::PointingHandCursor);
    setIcon(MaterialIcons::icon(QStringLiteral("help_outline"), QColor(AppTheme::kBrandIndigo)));
    setIconSize(QSize(24, 24));
    setFixedSize(40, 40);
    setPopupMode(QToolButton::InstantPopup);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("supportMenu"));
    QAction* copy = menu->addAction(QStringLiteral("Copy diagnostics"));
    copy->setObjectName(QStringLiteral("copyDiagnosticsAction"));
    QAction* failed = menu->addAction(QStringLiteral("Failed submissions…"));
    failed->setObjectName(QStringLiteral("failedSubmissionsAction"));
    setMenu(menu);
    connect(copy, &QAction::triggered, this, [this] { copyDiagnostics(); });
    connect(failed, &QAction::triggered, this, [this] { openFailedSubmissions(); });
}

QCoro::Task<QString> SupportMenu::copyDiagnostics() {
    QPointer<SupportMenu> self(this);
    Diagnostics::Inputs inputs;
    inputs.settingNames = m_settingNames;
    inputs.online = m_connectivity && m_connectivity->isOnline();
    inputs.lastSyncError = m_syncEngine ? m_syncEngine->lastError() : std::nullopt;
    inputs.logLines = SupportLog::lastLines(Diagnostics::kLogLineCount);
    inputs.now = DateTime::currentLocal();
    QString text;
    try {
        text = co_await Diagnostics::collect(m_database, std::move(inputs));
    } catch (const std::exception& e) {
        if (self && m_notify) {
            m_notify(QStringLiteral("Diagnostics could not be collected: %1").arg(QString::fromUtf8(e.what())), false);
        }
        co_return QString();
    }
    if (!self) {
        co_return text;
    }
    QGuiApplication::clipboard()->setText(text);
    if (m_notify) {
        m_notify(QStringLiteral("Diagnostics copied to the clipboard"), true);
    }
    co_return text;
}

FailedSubmissionsDialog* SupportMenu::openFailedSubmissions() {
    if (!m_failedDialog) {
        QPointer<AppState> state = m_state;
        m_failedDialog = new FailedSubmissionsDialog(
            m_database,
            [state] {
                if (state && !state->isSyncing()) {
                    auto sync = state->forceSyncNow();
                }
            },
            this);
        m_failedDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_failedDialog->show();
    m_failedDialog->raise();
    m_failedDialog->activateWindow();
    return m_failedDialog;
}

} // namespace pewmark
