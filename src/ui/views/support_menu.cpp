/*
 * Builds the help button's menu and carries out its two support actions. Copying gathers the sync
 * state and recent log lines, waits for Diagnostics to add what it takes from the database, then
 * fills the clipboard and reports through the notify callback. The other action shows a single
 * failed-submissions dialog, which can ask the state hub for a sync. The hub, sync engine and
 * connectivity service are held through QPointer, so each is checked before use.
 */
#include "views/support_menu.h"

#include "platform/support_log.h"
#include "state/app_state.h"
#include "state/diagnostics.h"
#include "sync/connectivity_service.h"
#include "sync/sync_engine.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "views/failed_submissions_dialog.h"
#include "widgets/language_menu.h"

#include <QClipboard>
#include <QEvent>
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
    setCursor(Qt::PointingHandCursor);
    setIcon(MaterialIcons::icon(QStringLiteral("help_outline"), QColor(AppTheme::kBrandIndigo)));
    setIconSize(QSize(24, 24));
    setFixedSize(40, 40);
    setPopupMode(QToolButton::InstantPopup);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("supportMenu"));
    m_copyAction = menu->addAction(QString());
    m_copyAction->setObjectName(QStringLiteral("copyDiagnosticsAction"));
    m_failedAction = menu->addAction(QString());
    m_failedAction->setObjectName(QStringLiteral("failedSubmissionsAction"));
    menu->addSeparator();
    // The language choice sits in this menu; a switch comes back to the button as a LanguageChange
    // event, handled in changeEvent().
    menu->addMenu(new LanguageMenu(menu));
    setMenu(menu);
    connect(m_copyAction, &QAction::triggered, this, [this] { copyDiagnostics(); });
    connect(m_failedAction, &QAction::triggered, this, [this] { openFailedSubmissions(); });
    // The actions were added with empty texts, so this call must follow their creation.
    retranslate();
}

void SupportMenu::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void SupportMenu::retranslate() {
    setToolTip(tr("Help and support"));
    setAccessibleName(tr("Help and support"));
    m_copyAction->setText(tr("Copy diagnostics"));
    m_failedAction->setText(tr("Failed submissions…"));
}

QCoro::Task<QString> SupportMenu::copyDiagnostics() {
    // The button can be destroyed while the collection is awaited, for instance when its window is
    // replaced. Everything read from members is gathered before the await, and `self` is checked
    // before members are used again.
    QPointer<SupportMenu> self(this);
    Diagnostics::Inputs inputs;
    inputs.settingNames = m_settingNames;
    // Without a connectivity service the report says offline.
    inputs.online = m_connectivity && m_connectivity->isOnline();
    inputs.lastSyncError = m_syncEngine ? m_syncEngine->lastError() : std::nullopt;
    inputs.logLines = SupportLog::lastLines(Diagnostics::kLogLineCount);
    inputs.now = DateTime::currentLocal();
    QString text;
    try {
        text = co_await Diagnostics::collect(m_database, std::move(inputs));
    } catch (const std::exception& e) {
        // A failure is reported only while the button still exists; the caller gets an empty
        // string either way.
        if (self && m_notify) {
            m_notify(tr("Diagnostics could not be collected: %1").arg(QString::fromUtf8(e.what())), false);
        }
        co_return QString();
    }
    if (!self) {
        // The text is still returned, but the clipboard is left alone and no notice is given once
        // the button is gone.
        co_return text;
    }
    QGuiApplication::clipboard()->setText(text);
    if (m_notify) {
        m_notify(tr("Diagnostics copied to the clipboard"), true);
    }
    co_return text;
}

FailedSubmissionsDialog* SupportMenu::openFailedSubmissions() {
    if (!m_failedDialog) {
        // The callback captures a guarded copy of the pointer, not `this`, so it does nothing once
        // the state hub is gone.
        QPointer<AppState> state = m_state;
        m_failedDialog = new FailedSubmissionsDialog(
            m_database,
            [state] {
                // A sync that is already running is left to finish; no second one is requested.
                if (state && !state->isSyncing()) {
                    auto sync = state->forceSyncNow();
                }
            },
            this);
        // Closing deletes the dialog, which clears the QPointer, so the next call builds a new
        // one. While it is open, further calls only bring it to the front.
        m_failedDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_failedDialog->show();
    m_failedDialog->raise();
    m_failedDialog->activateWindow();
    return m_failedDialog;
}

} // namespace pewmark
