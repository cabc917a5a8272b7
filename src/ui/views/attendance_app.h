#pragma once

#include "platform/ed25519.h"
#include "platform/installer.h"
#include "views/auth_wrapper.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QStackedLayout;

namespace pewmark {

class AppVersionBadgeOverlay;
class AuthService;
class ConnectivityService;
class UpdateController;

// The root window. It fixes the application's title, theme and locale, lays the version badge over
// every window, holds the process-wide services for the views below it, and shows the
// authentication gate, or what is wrong with the configuration when the program cannot run.
class AttendanceApp : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Pewmark Attendance Scanner";

    // Builds the self-update prompts' layer over the window, bound to the controller; the layer places
    // itself.
    using UpdateLayerFactory = std::function<QWidget*(UpdateController& controller, QWidget* parent)>;

    struct Options {
        QUrl updateIndexUrl;
        // The keys the site signs its releases with; empty: releases are not signature-checked.
        QList<TrustedPublicKey> trustedPublicKeys;
        // Who installs a downloaded release; null: the system's hand-off (installers only).
        std::shared_ptr<Installer> installer;
        // Problems found in the settings; when there are any they are shown instead of the gate.
        QStringList configurationErrors;
        AuthWrapper::MainViewFactory mainViewFactory;
        UpdateLayerFactory updateLayerFactory;
    };

    AttendanceApp(ConnectivityService& connectivityService, AuthService& authService, Options options = {},
                  QWidget* parent = nullptr);
    ~AttendanceApp() override;

    // The window's first size on a screen with `available` room (its work area, the taskbar left out).
    static QSize defaultSize(QSize available);

    // The root window above `widget`, for views that look the shared services up.
    static AttendanceApp* of(const QWidget* widget);

    ConnectivityService& connectivityService() const { return m_connectivityService; }
    AuthService& authService() const { return m_authService; }
    // Null until the window is first shown, and when no usable update address is set.
    UpdateController* updateController() const { return m_updateController.get(); }
    // Null while a configuration error is shown instead.
    AuthWrapper* authWrapper() const { return m_authWrapper; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* createConfigurationErrorView();
    QCoro::Task<> checkForUpdateQuietly();

    ConnectivityService& m_connectivityService;
    AuthService& m_authService;
    Options m_options;
    QStackedLayout* m_stack;
    AuthWrapper* m_authWrapper = nullptr;
    std::unique_ptr<AppVersionBadgeOverlay> m_badgeOverlay;
    std::unique_ptr<UpdateController> m_updateController;
    bool m_shown = false;
};

} // namespace pewmark
