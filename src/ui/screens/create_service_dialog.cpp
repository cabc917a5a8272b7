/*
 * Builds a modal form for a service name, checks the name locally and passes it to the state hub,
 * which does the creating. The hub holds the busy flag and the last error; the dialog keeps no
 * copy and repaints both in redraw() when the hub's selection reports a change. A submit runs
 * through handleCreate() and validate() to the awaited createService(), and a created service
 * closes the dialog. While a creation is running, a second submit and a cancel are both ignored.
 */
#include "screens/create_service_dialog.h"

#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/error_box.h"
#include "theme/material_icons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace pewmark {

CreateServiceDialog::CreateServiceDialog(AppState& state, QWidget* parent)
    : QDialog(parent)
    , m_state(state) {
    setObjectName(QStringLiteral("createServiceDialog"));
    setWindowTitle(tr("Create New Service"));
    setModal(true);
    setMinimumWidth(420);
    const StatusColours orange = AppTheme::status(StatusKind::warning);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* titleIcon = new QLabel(this);
    titleIcon->setPixmap(
        MaterialIcons::pixmap(QStringLiteral("add_circle_outline"), orange.main, 26, devicePixelRatioF()));
    titleRow->addWidget(titleIcon);
    auto* title = new QLabel(tr("Create New Service"), this);
    title->setObjectName(QStringLiteral("createServiceTitle"));
    AppTheme::setTextRole(title, TextRole::headlineMedium);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    // Read once while the dialog is built; redraw() does not touch this label.
    const std::optional<Church>& church = m_state.selectedChurch();
    auto* churchLabel = new QLabel(tr("Church: %1").arg(church ? church->congregationName() : tr("None")), this);
    churchLabel->setObjectName(QStringLiteral("createServiceChurch"));
    AppTheme::setTextRole(churchLabel, TextRole::bodyMedium);
    churchLabel->setWordWrap(true);
    layout->addWidget(churchLabel);

    auto* fieldLabel = new QLabel(tr("Service Name"), this);
    fieldLabel->setProperty("fieldLabel", true);
    layout->addWidget(fieldLabel);
    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("serviceNameField"));
    m_nameField->setAccessibleName(tr("Service Name"));
    m_nameField->setPlaceholderText(tr("e.g., 早堂崇拜, 晚堂崇拜"));
    m_nameField->addAction(MaterialIcons::icon(QStringLiteral("schedule"), QColor(AppTheme::kTextGrey)),
                           QLineEdit::LeadingPosition);
    layout->addWidget(m_nameField);
    m_nameError = new QLabel(this);
    m_nameError->setObjectName(QStringLiteral("serviceNameError"));
    m_nameError->setProperty("fieldError", true);
    m_nameError->hide();
    layout->addWidget(m_nameError);

    m_errorBox = new ErrorBox(this);
    m_errorBox->setObjectName(QStringLiteral("createServiceErrorBox"));
    m_errorBox->hide();
    layout->addWidget(m_errorBox);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelCreateServiceButton"));
    AppTheme::setButtonKind(m_cancelButton, AppTheme::ButtonKind::text);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the field
    // would then click one as well. With both switched off, Enter reaches handleCreate() through
    // returnPressed alone.
    m_cancelButton->setAutoDefault(false);
    buttons->addWidget(m_cancelButton);
    m_createButton = new QPushButton(tr("Create"), this);
    m_createButton->setObjectName(QStringLiteral("createServiceButton"));
    m_createButton->setAutoDefault(false);
    m_createButton->setMinimumWidth(96);
    AppTheme::setButtonKind(m_createButton, AppTheme::ButtonKind::warning);
    // A child of the button outside any layout, so redraw() has to place it by hand.
    m_createRing = new CircularProgress(18, m_createButton);
    m_createRing->setColours(Qt::white, QColor(255, 255, 255, 80));
    m_createRing->setStrokeWidth(2);
    m_createRing->hide();
    buttons->addWidget(m_createButton);
    layout->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &CreateServiceDialog::reject);
    connect(m_createButton, &QPushButton::clicked, this, [this] { handleCreate(); });
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] { handleCreate(); });
    connect(&m_state.selection(), &SelectionState::changed, this, &CreateServiceDialog::redraw);
    redraw();
    // Waits for the event loop, so the focus is set after the constructor has returned. The field
    // is the timer's context: if it is destroyed first, the call is dropped.
    QTimer::singleShot(0, m_nameField, [field = m_nameField] { field->setFocus(Qt::OtherFocusReason); });
}

// Judges the trimmed text, so " a " counts as one character and gets the second message, while
// "ab" passes.
QString CreateServiceDialog::validate(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return tr("Please enter a service name");
    }
    if (trimmed.size() < 2) {
        return tr("Service name must be at least 2 characters");
    }
    return {};
}

QCoro::Task<> CreateServiceDialog::handleCreate() {
    if (m_state.isCreatingService()) {
        co_return;
    }
    // The dialog can be destroyed while the creation is awaited; this pointer then turns null and
    // tells the code after the await to leave the members alone.
    QPointer<CreateServiceDialog> self(this);
    m_state.clearCreateServiceError();
    const QString message = validate(m_nameField->text());
    m_nameError->setText(message);
    m_nameError->setVisible(!message.isEmpty());
    // The style depends on this dynamic property, and Qt does not restyle a widget by itself when
    // one changes, hence the repolish.
    m_nameField->setProperty("hasError", !message.isEmpty());
    AppTheme::repolish(m_nameField);
    if (!message.isEmpty()) {
        co_return;
    }
    // validate() trimmed its own copy, so the name is trimmed again before it is sent.
    const std::optional<Service> created = co_await m_state.createService(m_nameField->text().trimmed());
    // An empty result means that nothing was created: the dialog stays open and redraw() shows the
    // hub's error.
    if (self && created) {
        accept();
    }
}

void CreateServiceDialog::reject() {
    // The dialog has to outlast a running creation to show how it ends, so closing is refused
    // until then.
    if (m_state.isCreatingService()) {
        return;
    }
    m_state.clearCreateServiceError();
    QDialog::reject();
}

void CreateServiceDialog::redraw() {
    const bool creating = m_state.isCreatingService();
    m_nameField->setEnabled(!creating);
    m_cancelButton->setEnabled(!creating);
    m_createButton->setEnabled(!creating);
    m_createButton->setText(creating ? QString() : tr("Create"));
    // Centres the 18 pixel ring: on a button 96 wide it starts at x = (96 - 18) / 2 = 39.
    m_createRing->move((m_createButton->width() - 18) / 2, (m_createButton->height() - 18) / 2);
    m_createRing->setVisible(creating);
    const std::optional<QString>& error = m_state.createServiceError();
    // Compared before the box is updated below; afterwards the old and new states could no longer
    // be told apart.
    const bool changed = error.has_value() != m_errorBox->isVisible() || (error && *error != m_errorBox->text());
    m_errorBox->setVisible(error.has_value());
    if (error) {
        m_errorBox->setText(*error);
    }
    if (changed && isVisible()) {
        // A wrapped message needs the height for its width, which a dialog does not take by itself.
        adjustSize();
    }
}

} // namespace pewmark
