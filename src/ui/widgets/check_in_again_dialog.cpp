/*
 * Builds a modal question with a cancel and a confirm button and reports a confirmation through
 * the callback it was given. Cancelling only rejects the dialog, so the caller hears of it through
 * QDialog's own result and signals.
 */
#include "widgets/check_in_again_dialog.h"

#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace pewmark {

CheckInAgainDialog::CheckInAgainDialog(const QString& name, const QString& time, std::function<void()> onConfirm,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("checkInAgainDialog"));
    setWindowTitle(tr("Already checked in"));
    setModal(true);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto* title = new QLabel(tr("Already checked in at %1").arg(time), this);
    title->setObjectName(QStringLiteral("checkInAgainTitle"));
    AppTheme::setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);
    auto* text = new QLabel(tr("%1 is already checked in to this service today. Check in again?").arg(name), this);
    text->setObjectName(QStringLiteral("checkInAgainText"));
    // A long name wraps instead of stretching the dialog.
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("checkInAgainCancel"));
    AppTheme::setButtonKind(m_cancel, AppTheme::ButtonKind::text);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_confirm = new QPushButton(tr("Check in again"), this);
    m_confirm->setObjectName(QStringLiteral("checkInAgainConfirm"));
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    // The callback is moved into the lambda, because the constructor's parameter is gone by the
    // time of the click. The dialog is accepted first, so it is already closed if the callback
    // opens another window.
    connect(m_confirm, &QPushButton::clicked, this, [this, onConfirm = std::move(onConfirm)] {
        accept();
        if (onConfirm) {
            onConfirm();
        }
    });
    // Both calls matter: push buttons in a dialog are auto-default, so a focused one takes Enter
    // ahead of the default.
    m_cancel->setDefault(true);
    m_cancel->setFocus();
}

} // namespace pewmark
