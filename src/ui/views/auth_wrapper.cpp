#include "views/auth_wrapper.h"

#include "models/auth_exception.h"
#include "platform/error_text.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "screens/login_screen.h"
#include "sync/connectivity_service.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/error_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace pewmark {

namespace {

// Until the main window exists: who is signed in, and a way out.
class PlaceholderMainView final : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(PlaceholderMainView)

public:
    PlaceholderMainView(AuthService& auth, QWidget* parent)
        : QWidget(parent)
        , m_auth(auth) {
        setObjectName(QStringLiteral("mainView"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto* header = new QWidget(this);
        header->setProperty("headerBar", true);
        header->setAttribute(Qt::WA_StyledBackground, true);
        header->setFixedHeight(56);
        auto* headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(16, 0, 16, 0);
        headerLayout->addWidget(new QLabel(QStringLiteral("Pewmark Scanner"), header));
        headerLayout->addStretch();
        layout->addWidget(header);

        auto* body = new QVBoxLayout;
        body->setContentsMargins(24, 24, 24, 24);
        body->setSpacing(16);
        body->addStretch();
        const std::optional<AuthUser>& user = auth.currentUser();
        auto* name = new QLabel(user ? tr("Signed in as %1").arg(user->username()) : QString(), this);
        name->setObjectName(QStringLiteral("signedInUser"));
        AppTheme::setTextRole(name, TextRole::headlineMedium);
        name->setAlignment(Qt::AlignCenter);
        body->addWidget(name);
        m_error = new ErrorBox(this);
        m_error->setObjectName(QStringLiteral("logoutError"));
        m_error->hide();
        body->addWidget(m_error, 0, Qt::AlignHCenter);
        auto* logout = new QPushButton(tr("Logout"), this);
        logout->setObjectName(QStringLiteral("logoutButton"));
        AppTheme::setButtonKind(logout, AppTheme::ButtonKind::danger);
        connect(logout, &QPushButton::clicked, this, [this] { logoutClicked(); });
        body->addWidget(logout, 0, Qt::AlignHCenter);
        body->addStretch();
        layout->addLayout(body, 1);
    }

private:
    QCoro::Task<> logoutClicked() {
        QPointer<PlaceholderMainView> self(this);
        std::optional<QString> failure;
        try {
            co_await m_auth.logout();
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (self && failure) {
            m_error->setText(tr("Error logging out: %1").arg(*failure));
            m_error->show();
        }
    }

    AuthService& m_auth;
    ErrorBox* m_error;
};

} // namespace

AuthWrapper::AuthWrapper(AuthService& auth, ConnectivityService& connectivity, MainViewFactory mainViewFactory,
                         QWidget* parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_connectivity(connectivity)
    , m_mainViewFactory(std::move(mainViewFactory))
    , m_stack(new QStackedLayout(this))
    , m_loadingView(new QWidget(this)) {
    setObjectName(QStringLiteral("authWrapper"));
    // The lambda captures a reference to the service itself, not to the constructor's parameter,
    // so it stays valid after the constructor returns.
    if (!m_mainViewFactory) {
        m_mainViewFactory = [&auth](QWidget* p) { return createPlaceholderMainView(auth, p); };
    }
    m_loadingView->setObjectName(QStringLiteral("authLoading"));
    m_loadingView->setAttribute(Qt::WA_StyledBackground, true);
    auto* loadingLayout = new QVBoxLayout(m_loadingView);
    loadingLayout->addWidget(new CircularProgress(40, m_loadingView), 0, Qt::AlignCenter);
    // The first widget added to a QStackedLayout becomes the current one, so the indicator shows
    // without a further call. m_view stays null meanwhile, which makes the first showCurrentView()
    // build a view whatever m_viewIsMain holds.
    m_stack->addWidget(m_loadingView);

    connect(&m_auth, &AuthService::changed, this, [this] {
        // Until start-up is settled the choice waits for it.
        if (!m_isLoading) {
            showCurrentView();
        }
    });
    // Started from the event loop, so that whoever created the gate can watch it leave the loading state
    // even when the stored session is read without waiting.
    QTimer::singleShot(0, this, [this] { initializeAuth(); });
}

QWidget* AuthWrapper::currentView() const {
    return m_stack->currentWidget();
}

QWidget* AuthWrapper::createPlaceholderMainView(AuthService& auth, QWidget* parent) {
    return new PlaceholderMainView(auth, parent);
}

QCoro::Task<> AuthWrapper::initializeAuth() {
    QPointer<AuthWrapper> self(this);
    // Asked once, so that the session check and the decision on saved credentials rest on the same
    // answer even if the connection changes during the wait.
    const bool online = m_connectivity.isOnline();
    try {
        const StartupSession outcome = co_await m_auth.resolveStartupSession(online);
        // The coroutine goes on after the gate is destroyed, so no member may be used after a wait
        // until self has been tested.
        if (!self) {
            co_return;
        }
        trace(QStringLiteral("Startup session: %1").arg(toString(outcome)));
        // Offline a sign-in cannot succeed, so the login screen is the honest answer.
        const bool sessionUsable = outcome == StartupSession::verified || outcome == StartupSession::acceptedOffline;
        // Online with any outcome other than verified or acceptedOffline, the saved credentials
        // get a try. Offline with that same outcome, this block is skipped and the login screen
        // follows.
        if (online && !sessionUsable) {
            const SavedCredentials saved = co_await m_auth.getSavedCredentials();
            if (!self) {
                co_return;
            }
            if (saved.username && saved.password) {
                try {
                    // A refused sign-in is caught right here and leaves no current user to show.
                    // Up to the test of self below, only locals such as saved are used, as the
                    // gate may have gone during this wait.
                    co_await m_auth.login(*saved.username, *saved.password);
                    trace(QStringLiteral("Auto-login succeeded for %1").arg(*saved.username));
                } catch (const std::exception& e) {
                    trace(QStringLiteral("Auto-login failed, falling back to login screen: %1").arg(errorText(e)));
                }
            }
        }
    } catch (const std::exception& e) {
        // Whatever went wrong, the gate must leave its loading state; the session service's current
        // user decides which view that is.
        trace(QStringLiteral("Startup session could not be resolved: %1").arg(errorText(e)));
    }
    if (!self) {
        co_return;
    }
    // Cleared before the choice, so that a later notification is acted on. Notifications ignored
    // while loading are not lost, because showCurrentView() asks the service for the current user
    // afresh.
    m_isLoading = false;
    showCurrentView();
}

void AuthWrapper::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_view && !m_viewIsMain) {
        showCurrentView(true);
    }
}

void AuthWrapper::showCurrentView(bool rebuild) {
    const bool wantMain = m_auth.currentUser().has_value();
    if (m_view && m_viewIsMain == wantMain && !rebuild) {
        return;
    }
    QWidget* old = m_view;
    // Support reads from the log where a start got to.
    trace(wantMain ? QStringLiteral("Showing the main window") : QStringLiteral("Showing the login screen"));
    QWidget* next = wantMain ? m_mainViewFactory(this) : new LoginScreen(m_auth, this);
    m_viewIsMain = wantMain;
    m_view = next;
    m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    if (old) {
        // The old view may be the one whose sign-in or sign-out is still unwinding.
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    Q_EMIT viewChanged();
}

} // namespace pewmark
