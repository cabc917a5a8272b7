/*
 * Builds the modal dialog that collects the door station PIN, with one field to unlock and a
 * second one when a PIN is chosen. Confirm and Enter both lead to submit, which checks the digits
 * only when choosing and then emits submitted. Emitting does not close the dialog: the owner
 * either accepts it or calls showError, which empties the fields and ends the busy state the owner
 * set with setBusy.
 */
#include "views/door_pin_dialog.h"

#include "state/door_station_settings.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace pewmark {

namespace {

QLineEdit* makePinField(const QString& objectName, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // The pattern accepts zero to 12 digits: a letter or a thirteenth digit does not get into the
    // field, while a PIN that is too short does and has to be caught later.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), field));
    return field;
}

} // namespace

DoorPinDialog::DoorPinDialog(Purpose purpose, QWidget* parent)
    : QDialog(parent)
    , m_purpose(purpose) {
    setObjectName(QStringLiteral("doorPinDialog"));
    const bool choosing = purpose == Purpose::choose;
    setWindowTitle(choosing ? tr("Door station mode") : tr("Leave door station mode"));
    setModal(true);
    setMinimumWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    auto* title =
        new QLabel(choosing ? tr("Set the door station PIN") : tr("Enter the PIN to leave door station mode"), this);
    title->setObjectName(QStringLiteral("doorPinTitle"));
    title->setWordWrap(true);
    AppTheme::setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);
    if (choosing) {
        auto* hint = new QLabel(tr("4 to 12 digits. Whoever leaves door station mode needs it."), this);
        hint->setWordWrap(true);
        AppTheme::setTextRole(hint, TextRole::bodySmall);
        AppTheme::setTextTone(hint, TextTone::grey);
        column->addWidget(hint);
    }
    m_pin = makePinField(QStringLiteral("doorPinField"), tr("PIN"), this);
    column->addWidget(m_pin);
    if (choosing) {
        m_repeat = makePinField(QStringLiteral("doorPinRepeat"), tr("PIN again"), this);
        column->addWidget(m_repeat);
    }
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("doorPinError"));
    m_error->setWordWrap(true);
    AppTheme::setTextTone(m_error, TextTone::error);
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("doorPinCancel"));
    AppTheme::setButtonKind(m_cancel, AppTheme::ButtonKind::text);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_confirm = new QPushButton(choosing ? tr("Start door station mode") : tr("Leave"), this);
    m_confirm->setObjectName(QStringLiteral("doorPinConfirm"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a field would
    // click this one as well as send returnPressed, and submit would run twice.
    m_confirm->setAutoDefault(false);
    connect(m_confirm, &QPushButton::clicked, this, &DoorPinDialog::submit);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    // No default button: Enter in the last field submits, and an Enter that a card reader sends
    // is held back from the dialog with the rest of its burst.
    m_cancel->setAutoDefault(false);
    // m_repeat stays null when unlocking, so there Enter in the PIN field submits. When choosing,
    // Enter in the second field submits and Enter in the first just moves on to the second.
    connect(m_repeat ? m_repeat : m_pin, &QLineEdit::returnPressed, this, &DoorPinDialog::submit);
    if (m_repeat) {
        connect(m_pin, &QLineEdit::returnPressed, m_repeat, [this] { m_repeat->setFocus(); });
    }
    m_pin->setFocus();
}

void DoorPinDialog::submit() {
    const QString pin = m_pin->text();
    // Only a new PIN is checked here. When unlocking, the text goes out as typed, even empty, and
    // the owner decides whether it is right.
    if (m_purpose == Purpose::choose) {
        if (const std::optional<QString> problem = DoorStationSettings::pinProblem(pin)) {
            showError(*problem);
            return;
        }
        if (m_repeat->text() != pin) {
            showError(tr("The two PINs differ"));
            return;
        }
    }
    Q_EMIT submitted(pin);
}

void DoorPinDialog::showError(const QString& text) {
    m_error->setText(text);
    m_error->show();
    m_pin->clear();
    if (m_repeat) {
        m_repeat->clear();
    }
    // Has to come before setFocus, because a disabled field cannot take the focus.
    setBusy(false);
    m_pin->setFocus();
}

// Cancel stays enabled, so the user can close the dialog while the owner is still working.
void DoorPinDialog::setBusy(bool busy) {
    m_confirm->setEnabled(!busy);
    m_pin->setEnabled(!busy);
    if (m_repeat) {
        m_repeat->setEnabled(!busy);
    }
}

} // namespace pewmark
