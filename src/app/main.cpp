#include "platform/app_language.h"
#include "platform/key_capture_filter.h"
#include "platform/keychain_secure_store.h"
#include "platform/settings.h"
#include "platform/settings_preferences.h"
#include "platform/single_instance.h"
#include "platform/sound_output.h"
#include "platform/support_log.h"
#include "platform/trace.h"
#ifdef PEWMARK_TEST_PROBE
#include "platform/widget_probe.h"
#endif
#include "input/card_reader_setup.h"
#include "input/hardware_keyboard_service.h"
#include "platform/zip_release_installer.h"
#include "portal/auth_service.h"
#include "screens/attendance_tab.h"
#include "screens/record_tab.h"
#include "store/offline_database.h"
#include "sync/connectivity_service.h"
#include "update/update_dialog_listener.h"
#include "views/attendance_app.h"
#include "views/main_app.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace pewmark;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pewmark"));
    QApplication::setApplicationName(QStringLiteral("Pewmark Scanner"));
    QApplication::setApplicationVersion(QStringLiteral(PEWMARK_VERSION));

    // One app per profile: a second start brings the running window to the front and exits, before
    // it touches the log, the store or the keychain.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    switch (QCoro::waitFor(instance.claim())) {
    case SingleInstance::Claim::HandedOver:
        return 0;
    case SingleInstance::Claim::Unreachable:
        QMessageBox::warning(nullptr, QStringLiteral("Pewmark Scanner"),
                             QStringLiteral("Pewmark Scanner is already running for this user, but it does not "
                                            "answer. Close it, or end it in the Task Manager, and start it again."));
        return 1;
    case SingleInstance::Claim::First:
        break;
    }

    // The trace goes into Qt's logging, and from there at info level into the support log file.
    SupportLog::Options logOptions;
    logOptions.directory = SupportLog::defaultDirectory();
    SupportLog::install(logOptions);
    trace(lcApp(), QStringLiteral("Pewmark Scanner %1 (build %2) starting on %3")
                       .arg(QStringLiteral(PEWMARK_VERSION))
                       .arg(PEWMARK_BUILD_NUMBER)
                       .arg(QSysInfo::prettyProductName()));
    // The files a zip update replaced were in use until the previous run ended.
    ZipReleaseInstaller::removeLeftovers(QCoreApplication::applicationDirPath());
    // Before any window, so that a card read on the very first screen is still seen.
    KeyCaptureFilter::install();
#ifdef PEWMARK_TEST_PROBE
    // Only in builds configured for testing; a shipped build has no such code at all.
    WidgetProbe::installFromEnvironment();
#endif
    // A slow reader set up on this PC works from the first screen on.
    const auto preferences = std::make_shared<SettingsPreferences>();
    try {
        QCoro::waitFor(CardReaderSettings::load(*preferences, HardwareKeyboardService::instance()));
    } catch (const PreferencesException& e) {
        trace(lcApp(), QStringLiteral("Card reader gap limit not read: %1").arg(e.message()));
    }
    // The usher's language, or the system's, before the first text is made.
    QCoro::waitFor(AppLanguage::instance().load(preferences));

    // The store opens its file on first use, on its own thread; nothing is read here. Its folder is
    // made now because SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(OfflineDatabase::defaultPath()).absolutePath());
    OfflineDatabase database(OfflineDatabase::defaultPath());

    const Settings settings(Settings::defaultSearchDirectories());
    // The errors name settings and files, never a value.
    for (const QString& error : settings.errors()) {
        trace(lcApp(), QStringLiteral("Configuration error: ") + error);
    }
    ConnectivityService connectivity(settings.portalBaseUrl());
    AuthService& auth = AuthService::createInstance(std::make_shared<KeychainSecureStore>(), settings.portalBaseUrl());
    if (settings.isValid()) {
        // Views read the online flag from their first frame on, so it is settled before them.
        QCoro::waitFor(connectivity.initialize());
    }

    AttendanceApp::Options options;
    options.updateIndexUrl = settings.updateIndexUrl();
    options.trustedPublicKeys = settings.trustedPublicKeys();
    options.installer = std::make_shared<ZipReleaseInstaller>([&instance](const QString& program, const QString& dir) {
        instance.release();
        return QProcess::startDetached(program, {}, dir);
    });
    options.configurationErrors = settings.errors();
    // Each sign-in gets a new main window with its own state hub and sync engine.
    MainApp::Options mainAppOptions;
    mainAppOptions.scannerTabFactory = [](AppState& state, QWidget* parent) -> QWidget* {
        return new AttendanceTab(state, parent);
    };
    mainAppOptions.recordTabFactory = [](AppState& state, QWidget* parent) -> QWidget* {
        return new RecordTab(state, parent);
    };
    mainAppOptions.state.api.baseUrl = settings.portalBaseUrl();
    mainAppOptions.state.api.peopleSearchAccessKey = settings.peopleSearchAccessKey();
    mainAppOptions.state.peopleDirectoryMaxAge = settings.peopleDirectoryMaxAge();
    mainAppOptions.state.directoryCardFormat = settings.directoryCardFormat();
    mainAppOptions.preferences = preferences;
    mainAppOptions.settingNames = settings.presentKeys();
    // One sound output for the process: its device connection outlives each sign-in.
    mainAppOptions.soundOutput = std::shared_ptr<SoundOutput>(SoundOutput::createDefault());
    options.mainViewFactory = [&auth, &connectivity, &database, mainAppOptions](QWidget* parent) {
        return new MainApp(auth, connectivity, database, mainAppOptions, parent);
    };
    options.updateLayerFactory = [](UpdateController& controller, QWidget* window) {
        return new UpdateDialogListener(&controller, window);
    };
    AttendanceApp window(connectivity, auth, options);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        trace(lcApp(), QStringLiteral("A second start asked for this window; bringing it to the front"));
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.show();
    return QApplication::exec();
}
