#include "views/attendance_app.h"

#include "platform/app_language.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "theme/app_theme.h"
#include "theme/error_box.h"
#include "theme/gradient_card_page.h"
#include "update/update_controller.h"
#include "views/app_version_badge_overlay.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace pewmark {

AttendanceApp::AttendanceApp(ConnectivityService& connectivityService, AuthService& authService, Options options,
                             QWidget* parent)
    : QWidget(parent)
    , m_connectivityService(connectivityService)
    , m_authService(authService)
    , m_options(std::move(options))
    , m_stack(new QStackedLayout(this))
    , m_badgeOverlay(std::make_unique<AppVersionBadgeOverlay>()) {
    setObjectName(QStringLiteral("attendanceApp"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowIcon(QIcon(QStringLiteral(":/assets/images/pewmark_logo.png")));
    // One light theme whatever the desktop's setting, and the interface language's locale, not the
    // desktop's: dates and numbers read the same on every machine at the door.
    AppTheme::lightTheme().apply(*qApp);
    QLocale::setDefault(AppLanguage::locale());
    setLocale(AppLanguage::locale());
    connect(&AppLanguage::instance(), &AppLanguage::changed, this, [this] {
        setLocale(AppLanguage::locale());
        // The theme's Chinese face follows the language's script (Hong Kong, Taiwan or mainland shapes).
        AppTheme::lightTheme().apply(*qApp);
    });

    if (m_options.configurationErrors.isEmpty()) {
        m_authWrapper = new AuthWrapper(m_authService, m_connectivityService, m_options.mainViewFactory, this);
        m_stack->addWidget(m_authWrapper);
    } else {
        m_stack->addWidget(createConfigurationErrorView());
    }
    resize(defaultSize(screen() ? screen()->availableGeometry().size() : QSize()));
}

QSize AttendanceApp::defaultSize(QSize available) {
    // 1280 × 800 where there is room; on a 1366 × 768 screen, what is left beside the taskbar
    // once the title bar and frame (about 40 px) are counted, so nothing starts off screen.
    QSize size(1280, 800);
    if (available.isValid()) {
        size = size.boundedTo(available - QSize(16, 40));
    }
    return size.expandedTo(QSize(800, 560));
}

// Left to QWidget's destructor, the gate would go only after dispose() and after this class's
// members. Deleting it here also takes it off the parent's child list, so it is not deleted twice;
// after a configuration error the pointer is null and the delete does nothing.
AttendanceApp::~AttendanceApp() {
    // Children that observe the services go first, then what this window owns.
    delete m_authWrapper;
    m_authWrapper = nullptr;
    m_updateController.reset();
    m_authService.dispose();
}

// The search starts at the widget itself and follows the parents, so a view that has not been
// given its parent yet finds nothing. A null widget gives null.
AttendanceApp* AttendanceApp::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* app = qobject_cast<const AttendanceApp*>(w)) {
            return const_cast<AttendanceApp*>(app);
        }
    }
    return nullptr;
}

void AttendanceApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shown) {
        return;
    }
    m_shown = true;
    if (m_options.updateIndexUrl.isValid() && !m_options.updateIndexUrl.isEmpty()) {
        UpdateControllerOptions updateOptions;
        updateOptions.trustedPublicKeys = m_options.trustedPublicKeys;
        updateOptions.installer = m_options.installer.get();
        m_updateController = std::make_unique<UpdateController>(
            m_options.updateIndexUrl, QStringLiteral(PEWMARK_VERSION), PEWMARK_BUILD_NUMBER, updateOptions);
        if (m_options.updateLayerFactory) {
            m_options.updateLayerFactory(*m_updateController, this);
        }
        checkForUpdateQuietly();
    }
}

QCoro::Task<> AttendanceApp::checkForUpdateQuietly() {
    QPointer<AttendanceApp> self(this);
    try {
        co_await m_updateController->check(true);
    } catch (const std::exception& e) {
        // A failed quiet check is no news for the user; the next start tries again.
        if (self) {
            trace(QStringLiteral("Update check failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

QWidget* AttendanceApp::createConfigurationErrorView() {
    auto* page = new GradientCardPage(this);
    page->setObjectName(QStringLiteral("configurationErrorView"));
    QWidget* card = page->card();
    QVBoxLayout* layout = page->cardLayout();

    auto* title = new QLabel(tr("Configuration error"), card);
    title->setObjectName(QStringLiteral("configurationErrorTitle"));
    AppTheme::setTextRole(title, TextRole::headlineMedium);
    layout->addWidget(title);
    layout->addSpacing(8);

    auto* explanation =
        new QLabel(tr("Pewmark Scanner cannot start until its settings are complete. Ask the person who installed "
                      "it to correct settings.ini."),
                   card);
    explanation->setWordWrap(true);
    AppTheme::setTextRole(explanation, TextRole::bodyMedium);
    layout->addWidget(explanation);
    layout->addSpacing(16);

    auto* box = new ErrorBox(card);
    box->setObjectName(QStringLiteral("configurationErrorBox"));
    box->setText(m_options.configurationErrors.join(QLatin1Char('\n')));
    layout->addWidget(box);
    return page;
}

} // namespace pewmark
