/*
 * Assembles the signed-in window: a header with the sync status and actions, a tab row, three
 * stacked pages and some widgets that float over them. The constructor builds the session first
 * and hands its state hub to the pages. Changes in the hub, the sync engine, connectivity or door
 * station mode lead to redraw, which sets the chip, buttons, pages and door restrictions from the
 * current state. The floating widgets have triggers of their own and share placeFloatingWidgets.
 * Signing out runs through requestLogout, which asks first when records wait, and then
 * handleLogout.
 */
#include "views/main_app.h"

#include "input/hardware_keyboard_service.h"
#include "platform/key_capture_filter.h"
#include "platform/settings_preferences.h"
#include "platform/sound_output.h"
#include "portal/auth_service.h"
#include "screens/attendance_history_panel.h"
#include "screens/card_reader_test_dialog.h"
#include "screens/region_church_selection_tab.h"
#include "store/offline_database.h"
#include "sync/connectivity_service.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/material_icons.h"
#include "views/app_version_badge_overlay.h"
#include "views/outcome_sounds.h"
#include "views/sound_menu.h"
#include "views/support_menu.h"
#include "widgets/directory_status_line.h"
#include "widgets/result_flash.h"
#include "widgets/scan_result_display.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace pewmark {

namespace {

constexpr int kHeaderHeight = 56;
constexpr int kTabBarHeight = 28;
constexpr int kLogoutButtonSize = 32;
constexpr int kFloatingMargin = 16;

// Free functions have no tr of the class, so these name the "MainApp" context themselves. They
// translate at each call and so follow a language change.
QString syncedText() {
    return QCoreApplication::translate("MainApp", "✓ Attendance records synced successfully");
}
QString syncFailedText() {
    return QCoreApplication::translate("MainApp", "Sync failed, will retry automatically");
}
QString failedSubmissionsLink() {
    return QCoreApplication::translate("MainApp", "Show failed submissions");
}

QLabel* iconLabel(const QString& name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    label->setPixmap(MaterialIcons::pixmap(name, colour, size, ratio));
    label->setFixedSize(size, size);
    return label;
}

// The chip's colours: the status colour for the icon, a light tint behind, a dark shade for the text.
struct ChipLook {
    QString icon;
    StatusColours colours;
};

// Syncing has no icon because the progress ring takes its place. The empty look for none is not
// drawn, since updateSyncStatusChip hides the chip before asking for it.
ChipLook chipLook(MainApp::ChipState state) {
    switch (state) {
    case MainApp::ChipState::offline:
        return {QStringLiteral("cloud_off"), AppTheme::status(StatusKind::error)};
    case MainApp::ChipState::syncing:
        return {QString(), AppTheme::status(StatusKind::info)};
    case MainApp::ChipState::pending:
        return {QStringLiteral("schedule"), AppTheme::waitingColours()};
    case MainApp::ChipState::none:
        break;
    }
    return {};
}

} // namespace

MainApp::MainApp(AuthService& authService, ConnectivityService& connectivityService, OfflineDatabase& database,
                 Options options, QWidget* parent)
    : QWidget(parent)
    , m_authService(authService)
    , m_connectivityService(&connectivityService)
    , m_database(database)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("mainApp"));
    setAttribute(Qt::WA_StyledBackground, true);
    // Options the caller left out get their defaults before anything uses them; the code below
    // dereferences the preferences and the keyboard without checking.
    if (!m_options.preferences) {
        m_options.preferences = std::make_shared<SettingsPreferences>();
    }
    if (!m_options.keyboard) {
        m_options.keyboard = &HardwareKeyboardService::instance();
    }
    if (!m_options.soundOutput) {
        m_options.soundOutput = std::make_shared<SilentSoundOutput>();
    }
    m_sounds = new OutcomeSounds(*m_options.preferences, m_options.soundOutput, this);
    auto loadSounds = m_sounds->load();

    // The session's objects come first: every page below is built over the state hub.
    buildSession();
    // Has to exist before the first redraw, which asks it whether the mode is on.
    m_doorStation = new DoorStationMode(*m_options.preferences, this, m_options.doorStation);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());

    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("mainTabBar"));
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setDrawBase(false);
    // At least this high; a Chinese font's taller lines get the room they need, the tab's underline too.
    m_tabBar->setMinimumHeight(kTabBarHeight);
    // The tabs keep their titles whole; the directory line beside them gives way.
    m_tabBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_tabBar->addTab(tr("Church"));
    m_tabBar->addTab(tr("Scanner"));
    m_tabBar->addTab(tr("Record"));
    auto* tabRow = new QWidget(this);
    tabRow->setObjectName(QStringLiteral("mainTabRow"));
    tabRow->setAttribute(Qt::WA_StyledBackground, true);
    auto* tabRowLayout = new QHBoxLayout(tabRow);
    tabRowLayout->setContentsMargins(8, 0, 8, 0);
    tabRowLayout->addWidget(m_tabBar);
    tabRowLayout->addStretch();
    // Quiet, beside the tabs: whether cards will be recognised offline.
    m_directoryStatus = new DirectoryStatusLine(*m_state, tabRow);
    tabRowLayout->addSpacing(16);
    tabRowLayout->addWidget(m_directoryStatus);
    layout->addWidget(tabRow);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("mainPages"));
    // One permanent slot for each tab, in tab order. setPage swaps the content inside a slot, so
    // the stack's indices stay equal to the tab bar's while pages come and go.
    for (int i = 0; i < 3; ++i) {
        auto* slot = new QWidget(m_pages);
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        m_pages->addWidget(slot);
    }
    layout->addWidget(m_pages, 1);

    QPointer<MainApp> self(this);
    auto switchTab = [self](int index) {
        if (self) {
            self->setCurrentTab(index);
        }
    };
    QWidget* church = m_options.churchTabFactory ? m_options.churchTabFactory(*m_state, m_pages->widget(churchTab))
                                                 : new RegionChurchSelectionTab(*m_state, m_authService, switchTab,
                                                                                m_pages->widget(churchTab));
    setPage(churchTab, church);

    // A scan made while the Church tab is shown is told over it, floating, so the tiles do not move.
    m_churchResult = new ScanResultDisplay(*m_state, {}, this);
    m_churchResult->setObjectName(QStringLiteral("churchScanResult"));
    m_churchResult->hide();
    connect(m_churchResult, &ScanResultDisplay::lookChanged, this, &MainApp::updateChurchResult);

    m_pausedBanner = new QPushButton(tr("Scanner paused — click here to scan"), this);
    m_pausedBanner->setObjectName(QStringLiteral("scannerPausedBanner"));
    m_pausedBanner->setIcon(MaterialIcons::icon(QStringLiteral("pause_circle"), Qt::white));
    m_pausedBanner->setIconSize(QSize(24, 24));
    m_pausedBanner->setCursor(Qt::PointingHandCursor);
    // Without keyboard focus of its own, the banner does not take it from the field the cards are
    // typed into when it is clicked.
    m_pausedBanner->setFocusPolicy(Qt::NoFocus);
    m_pausedBanner->hide();
    connect(m_pausedBanner, &QPushButton::clicked, this, &MainApp::resumeScanning);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("syncNotice"));
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The link's target is not looked at: whichever link is followed in the notice opens the
    // failed submissions.
    connect(m_notice, &QLabel::linkActivated, this, [this] {
        m_notice->hide();
        m_supportMenu->openFailedSubmissions();
    });
    m_notice->hide();
    m_noticeTimer.setSingleShot(true);
    connect(&m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);

    // Connected only now because adding the first tab already sends currentChanged, at a time when
    // the pages did not exist. The redraw here is also what builds the Record page on entering its
    // tab and drops it on leaving.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        m_pages->setCurrentIndex(index);
        redraw();
        updateChurchResult();
    });
    connect(m_state, &AppState::changed, this, &MainApp::redraw);
    // Heard as soon as the hub tells it, before any repaint.
    m_sounds->follow(m_state->lastOutcome());
    // The receiver is m_sounds, not this window, so cutting the window's own connections does not
    // cover it; the destructor disconnects it separately. The same goes for m_flash below.
    connect(&m_state->scanDesk(), &ScanDesk::outcomeChanged, m_sounds,
            [this] { m_sounds->follow(m_state->lastOutcome()); });
    m_flash = new ResultFlash(this);
    m_flash->follow(m_state->lastOutcome());
    connect(&m_state->scanDesk(), &ScanDesk::outcomeChanged, m_flash,
            [this] { m_flash->follow(m_state->lastOutcome()); });
    connect(m_sounds, &OutcomeSounds::settingsChanged, m_flash,
            [this] { m_flash->setFlashing(m_sounds->isWindowFlashOn()); });
    connect(m_connectivityService.data(), &ConnectivityService::onConnectivityChanged, this, &MainApp::redraw);
    // The state hub forwards the engine's counters but does not pass on their changes; without this
    // the chip and "Sync now" would show a flush that ended long ago until some other change came.
    connect(m_syncEngine, &SyncEngine::changed, this, &MainApp::redraw);
    connect(m_doorStation, &DoorStationMode::changed, this, &MainApp::redraw);
    // Started after changed is connected, so a remembered mode reaches redraw however soon it has
    // been read.
    auto restoreDoorStation = m_doorStation->restore();

    redraw();
    placeFloatingWidgets();
}

MainApp::~MainApp() {
    // Tearing the session down aborts its requests, and the work waiting on them resumes at once and
    // may still notify; nothing of this window may answer that any more.
    disconnect(m_state, nullptr, this, nullptr);
    disconnect(m_syncEngine, nullptr, this, nullptr);
    // Held through a QPointer, because the connectivity service belongs to someone else and may
    // already be gone.
    if (m_connectivityService) {
        disconnect(m_connectivityService.data(), nullptr, this, nullptr);
    }
    // The pages and the other views of the state hub go before it, then the session.
    disconnect(&m_state->scanDesk(), nullptr, m_sounds, nullptr);
    disconnect(&m_state->scanDesk(), nullptr, m_flash, nullptr);
    // QWidget deletes its children only after this class's members, m_session among them, are
    // destroyed. The church result and the pages use the state hub, so they are deleted while it
    // still stands.
    delete m_churchResult;
    m_churchResult = nullptr;
    delete m_pages;
    // redraw and retranslate return early on these null pointers, and updateChurchResult on its
    // own, should an event still arrive during the teardown.
    m_pages = nullptr;
    m_state = nullptr;
    m_syncEngine = nullptr;
    m_session.reset();
}

// Creates the session and keeps plain pointers to its state hub and sync engine. The session is
// reached through m_session alone, so both pointers are valid just as long as it is and are
// cleared before it is reset.
void MainApp::buildSession() {
    Session::Options options;
    options.state = m_options.state;
    options.syncEngine = m_options.syncEngine;
    m_session = std::make_unique<Session>(m_authService, *m_connectivityService, m_database, *m_options.preferences,
                                          std::move(options));
    m_state = &m_session->state();
    m_syncEngine = &m_session->syncEngine();

    QPointer<MainApp> self(this);
    // Set before the session starts, so that a notification sent during the start already has a
    // receiver. The guard covers an engine that calls back when this window is gone.
    m_syncEngine->setOnSyncNotification([self](bool success, const std::optional<QString>& message) {
        if (self) {
            self->showSyncNotification(success, message);
        }
    });
    m_session->start();

    m_session->bindKeyCapture(*m_options.keyboard);
    m_options.keyboard->setOnScanStart(&KeyCaptureFilter::takeBackDeliveredKeys);
    m_options.keyboard->setOnTerminatorReleased(&KeyCaptureFilter::releaseHeldTerminator);
    m_options.keyboard->setOnGiveBack(&KeyCaptureFilter::giveBackToFocusedField);
}

// Needs the sounds, the state hub and the sync engine, so it runs after they are made. It creates
// the controls of both modes; which of them show is decided later by redraw.
QWidget* MainApp::buildHeader() {
    const ColourScheme& scheme = AppTheme::lightTheme().colourScheme();
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("mainHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    // The scheme has no inverse primary, so the header takes the on-primary colour: white.
    header->setFixedHeight(kHeaderHeight);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(16, 0, 8, 0);
    layout->setSpacing(8);

    auto* logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("headerLogo"));
    QPixmap pixmap(QStringLiteral(":/assets/images/pewmark_logo.png"));
    const qreal ratio = devicePixelRatioF();
    // Scaled to real pixels and then marked with the ratio. At a ratio of 1.5 the pixmap has 48
    // pixels a side and still fills the 32 by 32 label, without being stretched.
    pixmap = pixmap.scaled(QSize(32, 32) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    logo->setPixmap(pixmap);
    logo->setFixedSize(32, 32);
    layout->addWidget(logo);

    auto* title = new QLabel(QStringLiteral("Pewmark Scanner"), header);
    title->setObjectName(QStringLiteral("headerTitle"));
    AppTheme::setTextRole(title, TextRole::headlineMedium);
    layout->addWidget(title);
    // The version badge lays itself here, beside the title, clear of the chip and the buttons.
    auto* badgeSlot = new QWidget(header);
    badgeSlot->setObjectName(QString::fromLatin1(AppVersionBadgeOverlay::kSlotName));
    layout->addWidget(badgeSlot, 0, Qt::AlignVCenter);
    layout->addStretch();

    m_chipBox = new QWidget(header);
    m_chipBox->setObjectName(QStringLiteral("syncStatusChip"));
    m_chipBox->setAttribute(Qt::WA_StyledBackground, true);
    auto* chipLayout = new QHBoxLayout(m_chipBox);
    chipLayout->setContentsMargins(10, 4, 12, 4);
    chipLayout->setSpacing(6);
    m_chipIcon = new QLabel(m_chipBox);
    m_chipIcon->setObjectName(QStringLiteral("syncStatusIcon"));
    m_chipIcon->setFixedSize(14, 14);
    chipLayout->addWidget(m_chipIcon);
    m_chipProgress = new CircularProgress(12, m_chipBox);
    m_chipProgress->setObjectName(QStringLiteral("syncStatusProgress"));
    m_chipProgress->setStrokeWidth(2);
    m_chipProgress->hide();
    chipLayout->addWidget(m_chipProgress);
    m_chipText = new QLabel(m_chipBox);
    m_chipText->setObjectName(QStringLiteral("syncStatusText"));
    chipLayout->addWidget(m_chipText);
    m_chipBox->hide();
    layout->addWidget(m_chipBox, 0, Qt::AlignVCenter);

    m_syncNowButton = new QToolButton(header);
    m_syncNowButton->setObjectName(QStringLiteral("syncNowButton"));
    m_syncNowButton->setToolTip(tr("Sync now"));
    m_syncNowButton->setAccessibleName(tr("Sync now"));
    m_syncNowButton->setCursor(Qt::PointingHandCursor);
    m_syncNowButton->setIconSize(QSize(24, 24));
    m_syncNowButton->setFixedSize(40, 40);
    m_syncNowRing = new CircularProgress(20, m_syncNowButton);
    m_syncNowRing->setObjectName(QStringLiteral("syncNowProgress"));
    const StatusColours amber = AppTheme::status(StatusKind::warning);
    m_syncNowRing->setColours(amber.main, amber.light);
    m_syncNowRing->setStrokeWidth(2.5);
    // Centres the ring of 20 in the button of 40: (40 - 20) / 2 = 10 on each side.
    m_syncNowRing->move(10, 10);
    m_syncNowRing->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_syncNowRing->hide();
    connect(m_syncNowButton, &QToolButton::clicked, this, [this] {
        // A flush that is already running is not started a second time; the state hub is null once
        // the destructor has let go of it.
        if (m_state && !m_state->isSyncing()) {
            auto sync = m_state->forceSyncNow();
        }
    });
    layout->addWidget(m_syncNowButton);

    auto* readerButton = new QToolButton(header);
    readerButton->setObjectName(QStringLiteral("testCardReaderButton"));
    readerButton->setToolTip(tr("Test card reader"));
    readerButton->setAccessibleName(tr("Test card reader"));
    readerButton->setCursor(Qt::PointingHandCursor);
    readerButton->setIcon(MaterialIcons::icon(QStringLiteral("contactless"), scheme.primary));
    readerButton->setIconSize(QSize(24, 24));
    readerButton->setFixedSize(40, 40);
    // Keys typed while it has the focus must not open the dialog behind the usher's back.
    readerButton->setFocusPolicy(Qt::NoFocus);
    connect(readerButton, &QToolButton::clicked, this, [this] { openCardReaderTest(); });
    layout->addWidget(readerButton);
    layout->addWidget(new SoundMenu(*m_sounds, header));
    m_supportMenu = new SupportMenu(
        m_database, *m_state, *m_syncEngine, m_connectivityService.data(), m_options.settingNames,
        [this](const QString& text, bool success) {
            showNotice(text, success, success ? m_options.successNoticeDuration : m_options.failureNoticeDuration);
        },
        header);
    layout->addWidget(m_supportMenu);
    m_doorModeButton = new QToolButton(header);
    m_doorModeButton->setObjectName(QStringLiteral("doorModeButton"));
    m_doorModeButton->setToolTip(tr("Door station mode"));
    m_doorModeButton->setAccessibleName(tr("Door station mode"));
    m_doorModeButton->setCursor(Qt::PointingHandCursor);
    m_doorModeButton->setIcon(MaterialIcons::icon(QStringLiteral("lock"), scheme.primary));
    m_doorModeButton->setIconSize(QSize(24, 24));
    m_doorModeButton->setFixedSize(40, 40);
    m_doorModeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_doorModeButton, &QToolButton::clicked, this, [this] { m_doorStation->requestEnter(); });
    layout->addWidget(m_doorModeButton);
    m_leaveDoorModeButton = new QPushButton(tr("Leave door mode"), header);
    m_leaveDoorModeButton->setObjectName(QStringLiteral("leaveDoorModeButton"));
    m_leaveDoorModeButton->setIcon(MaterialIcons::icon(QStringLiteral("lock_open"), scheme.primary));
    m_leaveDoorModeButton->setCursor(Qt::PointingHandCursor);
    m_leaveDoorModeButton->setFocusPolicy(Qt::NoFocus);
    AppTheme::setButtonKind(m_leaveDoorModeButton, AppTheme::ButtonKind::text);
    connect(m_leaveDoorModeButton, &QPushButton::clicked, this, [this] { m_doorStation->requestLeave(); });
    // Hidden until applyDoorStation finds the mode on, when it takes the place of the lock,
    // support and logout buttons.
    m_leaveDoorModeButton->hide();
    layout->addWidget(m_leaveDoorModeButton);
    // Sign-out sits at the header's right end, in a row of its own kind: as a floating button it
    // covered the delete button of the bottom row and the record tab's date chip.
    m_logoutButton = new QPushButton(header);
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    m_logoutButton->setToolTip(tr("Logout"));
    m_logoutButton->setAccessibleName(tr("Logout"));
    m_logoutButton->setCursor(Qt::PointingHandCursor);
    m_logoutButton->setIcon(MaterialIcons::icon(QStringLiteral("logout"), Qt::white));
    m_logoutButton->setIconSize(QSize(18, 18));
    m_logoutButton->setFixedSize(kLogoutButtonSize, kLogoutButtonSize);
    m_logoutButton->setFocusPolicy(Qt::NoFocus);
    AppTheme::setButtonKind(m_logoutButton, AppTheme::ButtonKind::danger);
    connect(m_logoutButton, &QPushButton::clicked, this, [this] { requestLogout(); });
    layout->addSpacing(4);
    layout->addWidget(m_logoutButton);
    // The gap at the header's right end.
    layout->addSpacing(8);
    return header;
}

QWidget* MainApp::buildPlaceholder(const QString& icon, const QString& objectName) {
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addStretch();
    layout->addWidget(iconLabel(icon, QColor(AppTheme::kHintGrey), 80, page), 0, Qt::AlignHCenter);
    auto* title = new QLabel(tr("Please select a church and service first"), page);
    AppTheme::setTextRole(title, TextRole::titleLarge);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* hint = new QLabel(tr("Go to the Church Selection tab to get started"), page);
    AppTheme::setTextRole(hint, TextRole::bodyMedium);
    hint->setObjectName(QStringLiteral("placeholderHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch();
    return page;
}

// open returns at once, so the window goes on working behind the dialog, which deletes itself when
// it is closed.
void MainApp::openCardReaderTest() {
    auto* dialog = new CardReaderTestDialog(*m_options.keyboard, m_options.preferences, this, m_state);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

int MainApp::currentTab() const {
    return m_tabBar->currentIndex();
}

// Goes through the tab bar, whose currentChanged then switches the page and redraws. Asking for
// the tab already shown sends no signal and so changes nothing. It works with the tab bar hidden
// too, as in door station mode.
void MainApp::setCurrentTab(int index) {
    m_tabBar->setCurrentIndex(index);
}

// Replaces whatever is in the slot. The new page may come with or without a parent; afterwards it
// belongs to the slot.
void MainApp::setPage(int index, QWidget* page) {
    QWidget* slot = m_pages->widget(index);
    auto* layout = static_cast<QVBoxLayout*>(slot->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            // The old page may be the one whose handler is running now.
            old->deleteLater();
        }
        // takeAt hands over the layout item but not the widget in it, so the two are disposed of
        // separately.
        delete item;
    }
    page->setParent(slot);
    layout->addWidget(page);
    // A widget is hidden when its parent changes, so it has to be shown again at the end.
    page->show();
}

void MainApp::redraw() {
    if (!m_state || !m_pages) {
        return;
    }
    updateSyncStatusChip();
    updateSyncNowButton();
    // Has to run before applyDoorStation, which sets the permissions on the pages found in the
    // stack; a page built afterwards would miss them until the next redraw.
    updatePages();
    applyDoorStation();
    Q_EMIT redrawn();
}

// The first case that fits wins: offline, then syncing, then waiting records. Online with 3 of 12
// sent gives "Syncing 3/12" and a progress of 0.25; offline with 5 waiting gives "Offline · 5
// waiting", even if a sync is under way. With none of these the state keeps its default and the
// text stays empty.
MainApp::SyncStatus MainApp::describeSyncStatus(bool isOnline, bool isSyncing, int syncedCount, int totalToSync,
                                                std::int64_t pendingCount) {
    SyncStatus status;
    if (!isOnline) {
        status.state = ChipState::offline;
        // Offline is when records pile up: say how many wait for the portal.
        status.text = pendingCount >= 1 ? tr("Offline · %1 waiting").arg(pendingCount) : tr("Offline");
    } else if (isSyncing) {
        status.state = ChipState::syncing;
        status.text = tr("Syncing %1/%2").arg(syncedCount).arg(totalToSync);
        status.toolTip = tr("Syncing %1/%2 records").arg(syncedCount).arg(totalToSync);
        // With a total of zero there is nothing to divide by, so the progress keeps its default.
        if (totalToSync >= 1) {
            // The two counters are read separately and may disagree for a moment; 13 of 12 is held
            // at 1.0.
            status.progress = qBound(0.0, qreal(syncedCount) / totalToSync, 1.0);
        }
    } else if (pendingCount >= 1) {
        status.state = ChipState::pending;
        status.text = tr("%1 pending").arg(pendingCount);
    }
    return status;
}

void MainApp::updateSyncStatusChip() {
    const SyncStatus status = describeSyncStatus(m_state->isOnline(), m_state->isSyncing(), m_state->syncedCount(),
                                                 m_state->totalToSync(), m_state->pendingCount());
    m_chipState = status.state;
    if (status.state == ChipState::none) {
        m_chipBox->hide();
        return;
    }

    const ChipLook look = chipLook(status.state);
    // Indexed by the value of ChipState, so the names have to stand in the order of that enum.
    static const char* const kChipStates[] = {"", "offline", "syncing", "pending"};
    const QString chipState = QLatin1String(kChipStates[static_cast<int>(status.state)]);
    // Style rules that depend on a property are not applied again by themselves when it changes.
    // Repolishing is limited to real changes, because redraw runs often.
    if (m_chipBox->property("chipState").toString() != chipState) {
        m_chipBox->setProperty("chipState", chipState);
        AppTheme::repolish(m_chipBox);
        AppTheme::repolish(m_chipText);
    }
    m_chipText->setText(status.text);
    m_chipBox->setToolTip(status.toolTip);
    if (status.state == ChipState::syncing) {
        m_chipIcon->hide();
        m_chipProgress->setColours(look.colours.main, look.colours.light);
        m_chipProgress->setValue(status.progress);
        m_chipProgress->show();
    } else {
        m_chipProgress->hide();
        m_chipIcon->setPixmap(MaterialIcons::pixmap(look.icon, look.colours.main, 14, devicePixelRatioF()));
        m_chipIcon->show();
    }
    m_chipBox->show();
}

void MainApp::updateSyncNowButton() {
    const bool syncing = m_state->isSyncing();
    m_syncNowButton->setEnabled(!syncing);
    // Icon and ring share the same spot, so one is removed when the other appears.
    if (syncing) {
        m_syncNowButton->setIcon(QIcon());
        m_syncNowRing->show();
    } else {
        m_syncNowRing->hide();
        m_syncNowButton->setIcon(MaterialIcons::icon(QStringLiteral("sync"), QColor(AppTheme::kBrandIndigo)));
    }
}

void MainApp::updatePages() {
    const bool hasService = m_state->selectedService().has_value();

    // Scanner: the page stays while a service stays selected, so what the user typed there survives
    // unrelated changes.
    const bool scannerIsReal = m_scannerPage && m_scannerPage->property("placeholder").toBool() == false;
    if (!m_scannerPage || scannerIsReal != hasService) {
        QWidget* page = nullptr;
        if (hasService) {
            page = m_options.scannerTabFactory
                       ? m_options.scannerTabFactory(*m_state, m_pages->widget(scannerTab))
                       : buildPlaceholder(QStringLiteral("contactless"), QStringLiteral("scannerTabStandIn"));
            page->setProperty("placeholder", false);
        } else {
            page = buildPlaceholder(QStringLiteral("church"), QStringLiteral("scannerPlaceholder"));
            page->setProperty("placeholder", true);
        }
        m_scannerPage = page;
        setPage(scannerTab, page);
    }

    // Record: only while it is the shown tab; leaving it destroys the page.
    const bool recordShown = m_tabBar->currentIndex() == recordTab;
    const bool recordIsReal = m_recordPage && m_recordPage->property("placeholder").toBool() == false;
    // Entering the tab with a service selected makes this true and builds a fresh page; leaving it
    // makes it false and puts the cheap placeholder in the slot.
    const bool wantReal = recordShown && hasService;
    if (!m_recordPage || recordIsReal != wantReal) {
        QWidget* page = nullptr;
        if (wantReal) {
            page = m_options.recordTabFactory
                       ? m_options.recordTabFactory(*m_state, m_pages->widget(recordTab))
                       : buildPlaceholder(QStringLiteral("edit_calendar"), QStringLiteral("recordTabStandIn"));
            page->setProperty("placeholder", false);
        } else {
            page = buildPlaceholder(QStringLiteral("edit_calendar"), QStringLiteral("recordPlaceholder"));
            page->setProperty("placeholder", true);
        }
        m_recordPage = page;
        setPage(recordTab, page);
    }
}

// A success gets a fixed text. A failure with refused rows shows the engine's message with a link
// to them, and other failures show the message alone, or a general text when it is missing or
// empty. While the window is not visible the notification is dropped.
void MainApp::showSyncNotification(bool success, const std::optional<QString>& message) {
    if (!isVisible()) {
        return;
    }
    if (success) {
        showNotice(syncedText(), true, m_options.successNoticeDuration);
    } else if (m_syncEngine && m_syncEngine->failedCount() > 0 && message) {
        // Who was not recorded and why, with the way to the window where those rows can be sent again.
        QString html = message->toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        // The notice is white on red, the error colour's own text colour.
        html += QStringLiteral("<br><a href=\"failed\" style=\"color: %1;\">%2</a>")
                    .arg(AppTheme::lightTheme().colourScheme().onError.name(), failedSubmissionsLink());
        showNotice(html, false, m_options.failureNoticeDuration, Qt::RichText);
    } else {
        showNotice(message && !message->isEmpty() ? *message : syncFailedText(), false,
                   m_options.failureNoticeDuration);
    }
}

// The format is set before the text, so the new text is not read in the previous notice's format.
// Placing comes after the text, because the label's height depends on it.
void MainApp::showNotice(const QString& text, bool success, std::chrono::milliseconds duration, Qt::TextFormat format) {
    m_notice->setProperty("noticeKind", success ? QStringLiteral("success") : QStringLiteral("error"));
    AppTheme::repolish(m_notice);
    m_notice->setTextFormat(format);
    m_notice->setText(text);
    placeFloatingWidgets();
    m_notice->show();
    m_notice->raise();
    // Starting a running timer restarts it, so a notice that replaces another gets its full time.
    m_noticeTimer.start(duration);
}

void MainApp::requestLogout() {
    // The logout button is hidden in door station mode; this check refuses the call as well,
    // however it comes.
    if (m_doorStation->isActive()) {
        return;
    }
    const std::int64_t waiting = m_state ? m_state->pendingCount() : 0;
    // With nothing waiting there is nothing to warn about, so the sign-out starts without a
    // question.
    if (waiting < 1) {
        auto logout = handleLogout();
        return;
    }
    // A question that is already open is brought forward instead of opening a second one.
    if (m_logoutDialog) {
        m_logoutDialog->raise();
        return;
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("logoutConfirmDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Sign out"));
    dialog->setModal(true);
    dialog->setMinimumWidth(420);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto* title = new QLabel(tr("Sign out?"), dialog);
    AppTheme::setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);
    auto* text = new QLabel(logoutWarning(waiting), dialog);
    text->setObjectName(QStringLiteral("logoutConfirmText"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("logoutCancel"));
    AppTheme::setButtonKind(cancel, AppTheme::ButtonKind::text);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* confirm = new QPushButton(tr("Sign out"), dialog);
    confirm->setObjectName(QStringLiteral("logoutConfirm"));
    AppTheme::setButtonKind(confirm, AppTheme::ButtonKind::danger);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QPointer<MainApp> self(this);
    connect(confirm, &QPushButton::clicked, dialog, [self, dialog] {
        // The dialog is closed before the sign-out begins, since signing out can destroy this
        // window and the dialog with it. The window is checked again after closing.
        dialog->accept();
        if (self) {
            auto logout = self->handleLogout();
        }
    });
    m_logoutDialog = dialog;
    // Cancel is the default: an Enter from a card reader must not sign the usher out.
    cancel->setDefault(true);
    cancel->setFocus();
    dialog->open();
}

// One record has its own sentence, because %n without a translation cannot choose the singular:
// three records give "3 records not yet sent", one would give "1 records".
QString MainApp::logoutWarning(std::int64_t waiting) {
    return waiting == 1 ? tr("1 record not yet sent; it will be sent after the next sign-in on this PC.")
                        : tr("%n records not yet sent; they will be sent after the next sign-in on this PC.", nullptr,
                             static_cast<int>(waiting));
}

// Resets the state hub first and then ends the session. If the reset throws, logout is not called,
// and the user stays signed in and sees the reason in the notice.
QCoro::Task<> MainApp::handleLogout() {
    QPointer<MainApp> self(this);
    std::optional<QString> failure;
    try {
        co_await m_state->resetToInitialState();
        if (!self) {
            co_return;
        }
        // The session service notifies and the gate replaces this window, possibly before this resumes.
        co_await m_authService.logout();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // After a successful sign-out this window may already be gone, so the pointer is tested before
    // the notice is shown.
    if (self && failure) {
        showNotice(tr("Error logging out: %1").arg(*failure), false, m_options.failureNoticeDuration);
    }
}

void MainApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloatingWidgets();
}

void MainApp::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Sent when the window gains or loses the keyboard to another one, which is just when the
    // banner has to change.
    if (event->type() == QEvent::ActivationChange) {
        updatePausedBanner();
    } else if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void MainApp::retranslate() {
    if (!m_state || !m_pages) {
        return;
    }
    m_tabBar->setTabText(churchTab, tr("Church"));
    m_tabBar->setTabText(scannerTab, tr("Scanner"));
    m_tabBar->setTabText(recordTab, tr("Record"));
    m_syncNowButton->setToolTip(tr("Sync now"));
    m_syncNowButton->setAccessibleName(tr("Sync now"));
    // This button has no member of its own, so it is found by the object name buildHeader gave it;
    // the two names have to match.
    if (auto* reader = findChild<QToolButton*>(QStringLiteral("testCardReaderButton"))) {
        reader->setToolTip(tr("Test card reader"));
        reader->setAccessibleName(tr("Test card reader"));
    }
    // The tool tip depends on whether a service is selected, so it is left to applyDoorStation,
    // which the redraw below reaches.
    m_doorModeButton->setAccessibleName(tr("Door station mode"));
    m_leaveDoorModeButton->setText(tr("Leave door mode"));
    m_logoutButton->setToolTip(tr("Logout"));
    m_logoutButton->setAccessibleName(tr("Logout"));
    m_pausedBanner->setText(tr("Scanner paused — click here to scan"));
    // The pages read everything from the state hub, so built again they show the same in the new
    // language; only what was typed into them and not yet used is gone.
    QPointer<MainApp> self(this);
    auto switchTab = [self](int index) {
        if (self) {
            self->setCurrentTab(index);
        }
    };
    setPage(churchTab, m_options.churchTabFactory ? m_options.churchTabFactory(*m_state, m_pages->widget(churchTab))
                                                  : new RegionChurchSelectionTab(*m_state, m_authService, switchTab,
                                                                                 m_pages->widget(churchTab)));
    // With both pointers cleared, updatePages takes the pages as missing and builds them anew;
    // setPage then hides the old ones and deletes them later.
    m_scannerPage = nullptr;
    m_recordPage = nullptr;
    redraw();
    // Another language changes the height the banner and the notice need.
    placeFloatingWidgets();
}

void MainApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updatePausedBanner();
    // A PC started in door station mode takes the whole screen once its window is up.
    m_doorStation->applyWindow();
}

// isHidden is used rather than isVisible, because isVisible is also false while the whole window
// is hidden and would not tell the banner's own state.
bool MainApp::isScannerPausedShown() const {
    return !m_pausedBanner->isHidden();
}

void MainApp::updatePausedBanner() {
    // A reader types into whatever has the keyboard: say so before the tap, not after.
    const bool paused = isVisible() && !isActiveWindow();
    if (paused == isScannerPausedShown()) {
        return;
    }
    m_pausedBanner->setVisible(paused);
    placeFloatingWidgets();
}

void MainApp::resumeScanning() {
    window()->raise();
    window()->activateWindow();
    // The card field gets the focus only when the Scanner tab is shown; on the other tabs bringing
    // the window to the front is enough. A page without a field of that name is left as it is.
    if (m_tabBar->currentIndex() == scannerTab && m_scannerPage) {
        if (auto* field = m_scannerPage->findChild<QLineEdit*>(QStringLiteral("cardInput"))) {
            field->setFocus(Qt::OtherFocusReason);
        }
    }
    // Looks at the window's state again rather than simply hiding the banner: the system may
    // refuse to activate the window, and then the banner has to stay.
    updatePausedBanner();
}

// Runs both when the look changes and when the tab changes, since either can decide whether the
// floating result is wanted.
void MainApp::updateChurchResult() {
    if (!m_churchResult) {
        return;
    }
    const bool shown = m_tabBar->currentIndex() == churchTab && m_churchResult->look() != ScanResultDisplay::Look::idle;
    m_churchResult->setVisible(shown);
    if (shown) {
        placeFloatingWidgets();
    }
}

// Sets the size and place of the notice, the paused banner and the church result from the window's
// current size. It is called on resize and after a change to one of them, because no layout
// manages them.
void MainApp::placeFloatingWidgets() {
    // The notice floats above the content at the bottom.
    const int noticeWidth = std::min(560, std::max(200, width() - 2 * kFloatingMargin));
    m_notice->setFixedWidth(noticeWidth);
    // The width is fixed first, since with word wrap the height follows from it, and the position
    // below needs that height.
    m_notice->adjustSize();
    m_notice->move((width() - noticeWidth) / 2, height() - m_notice->height() - kFloatingMargin);
    m_notice->raise();
    // Over the top of the pages, full width, so it is seen from the door and moves nothing.
    const int pagesTop = m_pages ? m_pages->geometry().top() : 0;
    m_pausedBanner->setGeometry(0, pagesTop, width(), m_pausedBanner->sizeHint().height());
    m_pausedBanner->raise();
    if (!m_churchResult) {
        return;
    }
    // The same rule with limits of 240 and 640: a window 800 wide gives 640 with 80 on each side,
    // one 500 wide gives 468 with 16.
    const int resultWidth = std::min(640, std::max(240, width() - 2 * kFloatingMargin));
    m_churchResult->setFixedWidth(resultWidth);
    m_churchResult->move((width() - resultWidth) / 2, height() - m_churchResult->height() - kFloatingMargin);
    m_churchResult->raise();
}

// Sets what the mode allows at every redraw, from the mode, the user and the selected service.
// While it is on, the tab bar, support menu and logout are hidden, and deleting records and
// creating services are switched off.
void MainApp::applyDoorStation() {
    const bool door = m_doorStation->isActive();
    const std::optional<AuthUser>& user = m_authService.currentUser();
    // Any one of the three administrator roles is enough; with nobody signed in it is false and
    // the button stays hidden.
    const bool administrator = user && (user->isSuperAdmin() || user->isRegionAdmin() || user->isChurchAdmin());
    const bool hasService = m_state->selectedService().has_value();
    m_doorModeButton->setVisible(!door && administrator);
    // The mode shows the scanner alone, which needs a service, so the button is disabled without
    // one and its tool tip says why.
    m_doorModeButton->setEnabled(hasService);
    m_doorModeButton->setToolTip(hasService ? tr("Door station mode")
                                            : tr("Door station mode: select a service first"));
    m_leaveDoorModeButton->setVisible(door);
    m_logoutButton->setVisible(!door);
    m_supportMenu->setVisible(!door);
    m_tabBar->setVisible(!door);
    if (door) {
        // The scanner alone; the church tab only while no service is chosen (a service gone since).
        const int wanted = hasService ? scannerTab : churchTab;
        // Changing the tab leads to another redraw inside this one. That inner run finds the
        // wanted tab already current and does not switch again, so it ends there.
        if (m_tabBar->currentIndex() != wanted) {
            setCurrentTab(wanted);
        }
    }
    // Pages are created and replaced while the mode lasts, so the permission is given to whatever
    // panels exist now. A placeholder contains none, and the loop does nothing.
    for (AttendanceHistoryPanel* panel : m_pages->findChildren<AttendanceHistoryPanel*>()) {
        panel->setDeletionAllowed(!door);
    }
    for (RegionChurchSelectionTab* tab : m_pages->findChildren<RegionChurchSelectionTab*>()) {
        tab->setServiceCreationAllowed(!door);
    }
}

} // namespace pewmark
