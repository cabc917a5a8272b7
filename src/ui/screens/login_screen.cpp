/*
 * Builds the sign-in form, fills it with saved credentials and runs the login against the session
 * service. handleLogin() validates both fields, awaits the login and turns an exception into a
 * message for the error box. Two members, the loading flag and the error message, decide how the
 * button and the box look; their setters store the value, call redraw() and then emit
 * stateChanged(). While the screen is shown it also answers card reads, with a notice that hides
 * itself after ten seconds. Both coroutines check that the screen still exists before touching it
 * after an await.
 */
#include "screens/login_screen.h"

#include "input/hardware_keyboard_service.h"
#include "models/auth_exception.h"
#include "platform/app_language.h"
#include "portal/auth_service.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/error_box.h"
#include "theme/gradient_card_page.h"
#include "theme/material_icons.h"
#include "widgets/language_menu.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace pewmark {

namespace {

// The session service's message, without the exception's type in front.
QString withoutAuthPrefix(QString text) {
    // Cuts the first occurrence wherever it stands, not just at the start: "Login error:
    // AuthException: no access" becomes "Login error: no access".
    static const QString prefix = QStringLiteral("AuthException: ");
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0) {
        text.remove(at, prefix.size());
    }
    return text;
}

// The session service's texts stay English for the log; the screen shows them in the usher's
// language, the portal's or the network's own words inside kept as they came.
QString shownError(const QString& text) {
    // Expects a text already stripped by withoutAuthPrefix(), because the prefix is matched at the
    // very start. "Login error: timed out" is split there and "timed out" goes into the translated
    // sentence unchanged; a text matching neither case is returned as it came. The context is
    // spelled out since a free function has no tr() of its own.
    static const QString loginError = QStringLiteral("Login error: ");
    if (text == AuthService::sessionEndedAtPortalText()) {
        return QCoreApplication::translate("pewmark::LoginScreen", "Your session ended at the portal — sign in again.");
    }
    if (text.startsWith(loginError)) {
        return QCoreApplication::translate("pewmark::LoginScreen", "Login error: %1").arg(text.mid(loginError.size()));
    }
    return text;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("fieldLabel", true);
    return label;
}

} // namespace

// The card handler is not set here but in showEvent(), so a screen that is built and not yet shown
// leaves the key capture as it was.
LoginScreen::LoginScreen(AuthService& auth, QWidget* parent, HardwareKeyboardService* keyboard)
    : QWidget(parent)
    , m_auth(auth)
    , m_page(new GradientCardPage(this))
    , m_keyboard(keyboard ? keyboard : &HardwareKeyboardService::instance()) {
    setObjectName(QStringLiteral("loginScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);

    QWidget* card = m_page->card();
    QVBoxLayout* layout = m_page->cardLayout();

    auto* logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("loginLogo"));
    QPixmap pixmap(QStringLiteral(":/assets/images/pewmark_logo.png"));
    const qreal ratio = devicePixelRatioF();
    // Scaled in device pixels and then marked with the ratio, which keeps the logo sharp: at a
    // ratio of 1.5 the image is fitted into 96 by 96 pixels and still covers 64 by 64 logical
    // ones.
    pixmap = pixmap.scaled(QSize(64, 64) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    logo->setPixmap(pixmap);
    logo->setFixedSize(64, 64);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    auto* title = new QLabel(QStringLiteral("Pewmark Scanner"), card);
    title->setObjectName(QStringLiteral("loginTitle"));
    AppTheme::setTextRole(title, TextRole::headlineMedium);
    AppTheme::setTextTone(title, TextTone::primary);
    AppTheme::setFontWeight(title, 700);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(4);

    auto* subtitle = new QLabel(tr("Church Attendance System"), card);
    subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    AppTheme::setTextRole(subtitle, TextRole::bodyMedium);
    AppTheme::setTextTone(subtitle, TextTone::grey);
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);
    layout->addSpacing(28);

    // Over the fields, where the usher is looking; it takes no room while hidden, and nothing
    // below it is being pointed at while a card is tapped.
    m_cardNotice = new QFrame(card);
    m_cardNotice->setObjectName(QStringLiteral("loginCardNotice"));
    auto* noticeRow = new QHBoxLayout(m_cardNotice);
    noticeRow->setContentsMargins(12, 8, 12, 8);
    noticeRow->setSpacing(8);
    auto* noticeIcon = new QLabel(m_cardNotice);
    noticeIcon->setObjectName(QStringLiteral("decorIcon"));
    noticeIcon->setPixmap(
        MaterialIcons::pixmap(QStringLiteral("contactless"), AppTheme::status(StatusKind::warning).main, 20, 2.0));
    noticeIcon->setFixedSize(20, 20);
    noticeIcon->setScaledContents(true);
    noticeRow->addWidget(noticeIcon);
    auto* noticeText = new QLabel(tr("Sign in to record cards"), m_cardNotice);
    noticeText->setObjectName(QStringLiteral("loginCardNoticeText"));
    noticeRow->addWidget(noticeText, 1);
    m_cardNotice->hide();
    layout->addWidget(m_cardNotice);
    // Single shot, so one tap gives one hiding; showCardReadNotice() starts it again for the next
    // tap.
    m_cardNoticeTimer.setSingleShot(true);
    m_cardNoticeTimer.setInterval(10'000);
    connect(&m_cardNoticeTimer, &QTimer::timeout, m_cardNotice, &QWidget::hide);

    layout->addWidget(fieldLabel(tr("Username"), card));
    layout->addSpacing(6);
    m_usernameField = makeField(card, "usernameField", QStringLiteral("person"));
    m_usernameField->setAccessibleName(tr("Username"));
    layout->addWidget(m_usernameField);
    m_usernameError = makeFieldError(card, "usernameError");
    layout->addWidget(m_usernameError);
    layout->addSpacing(16);

    layout->addWidget(fieldLabel(tr("Password"), card));
    layout->addSpacing(6);
    m_passwordField = makeField(card, "passwordField", QStringLiteral("lock"));
    m_passwordField->setAccessibleName(tr("Password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_passwordField);
    m_passwordError = makeFieldError(card, "passwordError");
    layout->addWidget(m_passwordError);
    layout->addSpacing(20);

    // The box keeps the button's distance whether or not it is shown.
    m_errorHolder = new QWidget(card);
    auto* holderLayout = new QVBoxLayout(m_errorHolder);
    holderLayout->setContentsMargins(0, 0, 0, 16);
    m_errorBox = new ErrorBox(m_errorHolder);
    m_errorBox->setObjectName(QStringLiteral("loginErrorBox"));
    m_errorBox->label()->setObjectName(QStringLiteral("loginErrorText"));
    holderLayout->addWidget(m_errorBox);
    m_errorHolder->hide();
    layout->addWidget(m_errorHolder);

    m_loginButton = new QPushButton(tr("Login"), card);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    // Its height is fixed in the style sheet (#loginButton); the padding would otherwise decide it.
    m_loginButton->setCursor(Qt::PointingHandCursor);
    m_loginButton->setDefault(true);
    // A layout inside the button keeps the ring centred at whatever size the button takes.
    auto* buttonLayout = new QHBoxLayout(m_loginButton);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_buttonRing = new CircularProgress(20, m_loginButton);
    m_buttonRing->setObjectName(QStringLiteral("loginProgress"));
    m_buttonRing->setColours(Qt::white, Qt::transparent);
    m_buttonRing->setStrokeWidth(2);
    m_buttonRing->hide();
    buttonLayout->addWidget(m_buttonRing, 0, Qt::AlignCenter);
    layout->addWidget(m_loginButton);
    layout->addSpacing(12);

    // The language can be changed before anyone signs in; the screen is then built again in it.
    auto* language = new QToolButton(card);
    language->setObjectName(QStringLiteral("loginLanguageButton"));
    const QString current = AppLanguage::instance().current();
    // The button carries the name of the language in use; if no choice has the current code, it
    // shows its icon without a text.
    for (const AppLanguage::Choice& choice : AppLanguage::choices()) {
        if (choice.code == current) {
            language->setText(choice.nativeName);
        }
    }
    language->setToolTip(tr("Language"));
    language->setAccessibleName(tr("Language"));
    language->setIcon(MaterialIcons::icon(QStringLiteral("language"), QColor(AppTheme::kBrandIndigo)));
    language->setIconSize(QSize(18, 18));
    language->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    language->setCursor(Qt::PointingHandCursor);
    // Tab passes over this button, so keyboard use stays with the fields and Login.
    language->setFocusPolicy(Qt::NoFocus);
    language->setPopupMode(QToolButton::InstantPopup);
    language->setMenu(new LanguageMenu(language));
    layout->addWidget(language, 0, Qt::AlignHCenter);

    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without an owner.
    connect(m_loginButton, &QPushButton::clicked, this, [this] { handleLogin(); });
    connect(m_usernameField, &QLineEdit::returnPressed, this, [this] { handleLogin(); });
    connect(m_passwordField, &QLineEdit::returnPressed, this, [this] { handleLogin(); });

    // Signed out because the portal ended the session: the usher should know why they are here.
    if (m_auth.sessionEndedReason()) {
        // Set directly instead of through setErrorMessage(): nobody can be connected to
        // stateChanged() during construction, and redraw() follows just below.
        m_errorMessage = shownError(*m_auth.sessionEndedReason());
    }
    redraw();
    // Started last, when both fields exist. It may finish after the constructor has returned;
    // prefillFinished() marks the end.
    prefillSavedCredentials();
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // While nobody is signed in, a card read lands here; a session that starts takes it over.
    QPointer<LoginScreen> self(this);
    // Set again on each show, so a screen that comes back takes the card reads back too. The
    // handler holds a guarded pointer and checks visibility, so a read that arrives while the
    // screen is gone or hidden does nothing here.
    m_keyboard->setOnCardScanned(
        [self](const QString&) {
            if (self && self->isVisible()) {
                self->showCardReadNotice();
            }
        },
        this);
}

void LoginScreen::showCardReadNotice() {
    m_cardNotice->show();
    // Starting a running timer begins its interval anew: a second card after 8 seconds keeps the
    // notice up until second 18.
    m_cardNoticeTimer.start();
}

bool LoginScreen::isCardNoticeShown() const {
    // Asks whether the notice itself was hidden. isVisible() would also be false whenever the
    // screen around it is not shown.
    return !m_cardNotice->isHidden();
}

QLineEdit* LoginScreen::makeField(QWidget* parent, const char* objectName, const QString& icon) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    field->addAction(MaterialIcons::icon(icon, QColor(AppTheme::kTextGrey)), QLineEdit::LeadingPosition);
    field->setMinimumHeight(46);
    return field;
}

QLabel* LoginScreen::makeFieldError(QWidget* parent, const char* objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setProperty("fieldError", true);
    label->setContentsMargins(12, 4, 0, 0);
    label->hide();
    return label;
}

// An empty message clears the mark and hides the label, so the same call serves both outcomes. The
// repolish makes the style follow the changed property.
void LoginScreen::showFieldError(QLineEdit* field, QLabel* label, const QString& message) {
    field->setProperty("hasError", !message.isEmpty());
    AppTheme::repolish(field);
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

QCoro::Task<> LoginScreen::prefillSavedCredentials() {
    QPointer<LoginScreen> self(this);
    std::optional<SavedCredentials> saved;
    try {
        saved = co_await m_auth.getSavedCredentials();
    } catch (const std::exception&) {
        // Nothing to prefill: the user types them.
    }
    // Tested before any member is used; if the screen was destroyed meanwhile, prefillFinished()
    // is not emitted.
    if (!self) {
        co_return;
    }
    if (saved) {
        if (saved->username) {
            m_usernameField->setText(*saved->username);
        }
        if (saved->password) {
            m_passwordField->setText(*saved->password);
        }
    }
    Q_EMIT prefillFinished();
}

// Checks both fields before returning, so two empty fields show both messages at once, and a
// corrected field loses its old message on the next try.
bool LoginScreen::validate() {
    // White space alone is no user name, but it may well be part of a password.
    const bool usernameOk = !m_usernameField->text().trimmed().isEmpty();
    const bool passwordOk = !m_passwordField->text().isEmpty();
    showFieldError(m_usernameField, m_usernameError, usernameOk ? QString() : tr("Please enter your username"));
    showFieldError(m_passwordField, m_passwordError, passwordOk ? QString() : tr("Please enter your password"));
    return usernameOk && passwordOk;
}

QCoro::Task<> LoginScreen::handleLogin() {
    // The loading test comes first: Enter pressed during a sign-in neither starts another one nor
    // changes the field messages.
    if (m_isLoading || !validate()) {
        co_return;
    }
    QPointer<LoginScreen> self(this);
    setErrorMessage(std::nullopt);
    setLoading(true);
    // Copied out before the await, trimmed the same way as validate() judged it. The password is
    // sent exactly as typed.
    const QString username = m_usernameField->text().trimmed();
    const QString password = m_passwordField->text();
    // Kept in a local variable, because the screen may be gone by the time the login fails and its
    // members can be written only after the check below.
    std::optional<QString> failure;
    try {
        co_await m_auth.login(username, password);
    } catch (const AuthException& e) {
        // The more specific type is caught first and gives its text through toString(); other
        // exceptions give theirs through what().
        failure = withoutAuthPrefix(e.toString());
    } catch (const std::exception& e) {
        failure = withoutAuthPrefix(QString::fromUtf8(e.what()));
    }
    // A successful sign-in may already have replaced this screen.
    if (!self) {
        co_return;
    }
    if (failure) {
        setErrorMessage(shownError(*failure));
    }
    // Reached after success as well as failure, so a screen that outlives the sign-in can be used
    // again. The message is set before this, so it is already in place when the button comes back.
    setLoading(false);
}

void LoginScreen::setLoading(bool loading) {
    // Stored before the redraw and the signal, so listeners that read isLoading() see the new
    // value on a matching screen.
    m_isLoading = loading;
    redraw();
    Q_EMIT stateChanged();
}

void LoginScreen::setErrorMessage(std::optional<QString> message) {
    m_errorMessage = std::move(message);
    redraw();
    Q_EMIT stateChanged();
}

// Derives the look from the two state members alone and can be called at any time once the
// constructor has made the widgets.
void LoginScreen::redraw() {
    m_loginButton->setEnabled(!m_isLoading);
    m_loginButton->setText(m_isLoading ? QString() : tr("Login"));
    m_buttonRing->setVisible(m_isLoading);
    m_errorBox->setText(m_errorMessage.value_or(QString()));
    m_errorHolder->setVisible(m_errorMessage.has_value());
}

} // namespace pewmark
