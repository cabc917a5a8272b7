#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pewmark {

class AuthService;
class ErrorBox;
class HardwareKeyboardService;
class GradientCardPage;
class CircularProgress;

// Asks for the portal user name and password and signs in through the session service. It never
// switches views itself: the gate does that when the session service reports the signed-in user.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    // `keyboard` is the key capture whose card reads this screen answers while it is shown (the
    // process-wide one when null).
    explicit LoginScreen(AuthService& auth, QWidget* parent = nullptr, HardwareKeyboardService* keyboard = nullptr);

    // A card was read while nobody is signed in: nothing can be recorded, and the usher is told so.
    void showCardReadNotice();
    bool isCardNoticeShown() const;

    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // Fills the fields from the last successful sign-in, each only when present.
    QCoro::Task<> prefillSavedCredentials();
    // The Login button and Enter in either field.
    QCoro::Task<> handleLogin();

Q_SIGNALS:
    // After every change of isLoading or errorMessage.
    void stateChanged();
    void prefillFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool validate();
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);
    void redraw();
    static QLineEdit* makeField(QWidget* parent, const char* objectName, const QString& icon);
    static QLabel* makeFieldError(QWidget* parent, const char* objectName);
    static void showFieldError(QLineEdit* field, QLabel* label, const QString& message);

    AuthService& m_auth;
    GradientCardPage* m_page;
    QLineEdit* m_usernameField;
    QLabel* m_usernameError;
    QLineEdit* m_passwordField;
    QLabel* m_passwordError;
    QWidget* m_errorHolder;
    ErrorBox* m_errorBox;
    QPushButton* m_loginButton;
    CircularProgress* m_buttonRing;
    HardwareKeyboardService* m_keyboard;
    QWidget* m_cardNotice;
    QTimer m_cardNoticeTimer;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};

} // namespace pewmark
