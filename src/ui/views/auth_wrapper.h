#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QStackedLayout;

namespace pewmark {

class AuthService;
class ConnectivityService;

// The window's content: resolves the stored session at start-up (signing in again with saved
// credentials when that helps), then shows the login screen while nobody is signed in and the main
// view while someone is, switching whenever the session service notifies.
class AuthWrapper : public QWidget {
    Q_OBJECT
public:
    // Builds the signed-in view. It is created afresh at every sign-in and destroyed at sign-out.
    using MainViewFactory = std::function<QWidget*(QWidget* parent)>;

    AuthWrapper(AuthService& auth, ConnectivityService& connectivity, MainViewFactory mainViewFactory = {},
                QWidget* parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    // The view shown now: the loading indicator, the login screen or the main view.
    QWidget* currentView() const;

    // A stand-in signed-in view: the user's name and a Logout button.
    static QWidget* createPlaceholderMainView(AuthService& auth, QWidget* parent);

Q_SIGNALS:
    // After the shown view has been replaced.
    void viewChanged();

protected:
    // Another language: the login screen is built again in it (the main view retranslates itself).
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> initializeAuth();
    // `rebuild`: a new view even when the shown one is of the wanted kind.
    void showCurrentView(bool rebuild = false);

    AuthService& m_auth;
    ConnectivityService& m_connectivity;
    MainViewFactory m_mainViewFactory;
    QStackedLayout* m_stack;
    QWidget* m_loadingView;
    QPointer<QWidget> m_view;
    bool m_viewIsMain = false;
    bool m_isLoading = true;
};

} // namespace pewmark
