#pragma once

#include "state/app_state.h"
#include "state/session.h"
#include "sync/sync_engine.h"
#include "views/door_station_mode.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace pewmark {

class SupportMenu;

class DirectoryStatusLine;
class OutcomeSounds;
class ResultFlash;
class ScanResultDisplay;
class SoundOutput;

class AuthService;
class CircularProgress;
class ConnectivityService;
class HardwareKeyboardService;
class OfflineDatabase;
class Preferences;

struct MainAppOptions {
    // Builds a tab page over the session's state hub. The page must not outlive the state hub; it is
    // always a child of `parent`.
    using TabFactory = std::function<QWidget*(AppState& state, QWidget* parent)>;

    // The "Scanner" page, built when a service becomes selected and kept while one stays selected.
    // Unset: a stand-in page.
    TabFactory scannerTabFactory;
    // The "Record" page, built afresh each time the tab is visited with a service selected and destroyed
    // when the user leaves the tab. Unset: a stand-in page.
    TabFactory recordTabFactory;
    // The "Church" page. Unset: the region, church and service selection tab.
    TabFactory churchTabFactory;

    // Options of the state hub; its `api` (portal address and people-search key) also configures the
    // sync engine's own portal client.
    AppState::Options state;
    SyncEngine::Options syncEngine;
    // Where the saved selections live. Unset: the platform's preferences store.
    std::shared_ptr<Preferences> preferences;
    // The key capture whose callbacks a session takes over. Unset: the process-wide instance.
    HardwareKeyboardService* keyboard = nullptr;

    // Where the scan result sounds are played. Unset: nowhere (tests); main.cpp hands in the system's.
    std::shared_ptr<SoundOutput> soundOutput;

    // Names of the site settings that have a value, for "Copy diagnostics" (values never leave).
    QStringList settingNames;

    DoorStationMode::Options doorStation;

    std::chrono::milliseconds successNoticeDuration{3'000};
    std::chrono::milliseconds failureNoticeDuration{5'000};
};

// The window's content while a user is signed in. It owns that user's `Session` (the state hub, its
// sync engine and their portal clients), built when the window is built and torn down with it, so
// every sign-in starts from fresh ones. It shows the "Church", "Scanner" and "Record" tabs, a
// header with the sync status and "Sync now", the sync notices, and the logout button; in door
// station mode only the scanner (DoorStationMode).
//
// The gate builds it through its main view factory (see main.cpp), which is also where the real
// scanner and record pages are handed in.
class MainApp : public QWidget {
    Q_OBJECT
public:
    using Options = MainAppOptions;
    using TabFactory = MainAppOptions::TabFactory;

    enum Tab { churchTab = 0, scannerTab = 1, recordTab = 2 };

    MainApp(AuthService& authService, ConnectivityService& connectivityService, OfflineDatabase& database,
            Options options = {}, QWidget* parent = nullptr);
    ~MainApp() override;

    AppState& appState() const { return *m_state; }
    SyncEngine& syncEngine() const { return *m_syncEngine; }
    int currentTab() const;
    void setCurrentTab(int index);

    // The sync engine's notice display: green for 3 s on success, red for 5 s otherwise.
    void showSyncNotification(bool success, const std::optional<QString>& message);
    // The "Test card reader" dialog, over this window.
    void openCardReaderTest();
    // The logout button: signs out at once, or first asks when records still wait to be sent. Does
    // nothing in door station mode.
    void requestLogout();
    DoorStationMode& doorStation() const { return *m_doorStation; }
    static QString logoutWarning(std::int64_t waiting);
    // Resets the state hub, then signs out; the gate then replaces this window.
    QCoro::Task<> handleLogout();

    // What the header's chip shows now.
    enum class ChipState { none, offline, syncing, pending };
    ChipState chipState() const { return m_chipState; }

    struct SyncStatus {
        ChipState state = ChipState::none;
        QString text;
        QString toolTip;
        // The indicator's value while syncing; none spins without a value.
        std::optional<qreal> progress;
    };
    // The chip for the state hub's sync status: offline wins over everything, then a running flush,
    // then rows waiting.
    static SyncStatus describeSyncStatus(bool isOnline, bool isSyncing, int syncedCount, int totalToSync,
                                         std::int64_t pendingCount);

    OutcomeSounds& sounds() const { return *m_sounds; }
    // Shown while the window is not the active one: a reader's keys go to another program then.
    bool isScannerPausedShown() const;
    // The result display over the Church tab (the scanner and record tabs have their own).
    ScanResultDisplay* churchResultDisplay() const { return m_churchResult; }
    ResultFlash* resultFlash() const { return m_flash; }

    // How long the shown notice stays, counted from when it was shown.
    std::chrono::milliseconds noticeDuration() const { return m_noticeTimer.intervalAsDuration(); }

Q_SIGNALS:
    // After every redraw from the state hub, the connectivity monitor or the sync engine.
    void redrawn();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Door station mode: the scanner alone, nothing to delete, no service creation, no sign-out.
    void applyDoorStation();
    void buildSession();
    QWidget* buildHeader();
    QWidget* buildPlaceholder(const QString& icon, const QString& objectName);
    void redraw();
    void updateSyncStatusChip();
    void updateSyncNowButton();
    void updatePages();
    void setPage(int index, QWidget* page);
    void showNotice(const QString& text, bool success, std::chrono::milliseconds duration,
                    Qt::TextFormat format = Qt::PlainText);
    void placeFloatingWidgets();
    void updatePausedBanner();
    void updateChurchResult();
    void resumeScanning();
    // Another language: the header's texts again, and the pages built again in it.
    void retranslate();

    AuthService& m_authService;
    QPointer<ConnectivityService> m_connectivityService;
    OfflineDatabase& m_database;
    Options m_options;

    std::unique_ptr<Session> m_session;
    // The session's, for as long as it lives.
    AppState* m_state = nullptr;
    SyncEngine* m_syncEngine = nullptr;

    QLabel* m_chipIcon = nullptr;
    CircularProgress* m_chipProgress = nullptr;
    QLabel* m_chipText = nullptr;
    QWidget* m_chipBox = nullptr;
    QToolButton* m_syncNowButton = nullptr;
    CircularProgress* m_syncNowRing = nullptr;
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    // What each tab's slot in m_pages shows now; the placeholders are kept while they are shown.
    QPointer<QWidget> m_scannerPage;
    QPointer<QWidget> m_recordPage;
    QPushButton* m_logoutButton = nullptr;
    SupportMenu* m_supportMenu = nullptr;
    QToolButton* m_doorModeButton = nullptr;
    QPushButton* m_leaveDoorModeButton = nullptr;
    DoorStationMode* m_doorStation = nullptr;
    DirectoryStatusLine* m_directoryStatus = nullptr;
    QPointer<QDialog> m_logoutDialog;
    QLabel* m_notice = nullptr;
    QTimer m_noticeTimer;
    ChipState m_chipState = ChipState::none;
    OutcomeSounds* m_sounds = nullptr;
    ScanResultDisplay* m_churchResult = nullptr;
    ResultFlash* m_flash = nullptr;
    QPushButton* m_pausedBanner = nullptr;
};

} // namespace pewmark
