/*
 * Builds two panels in one vertical layout, a warning row and a card of names, and shows one of
 * them at a time. The constructor creates both once and leaves the warning up; setSelection() then
 * swaps them by visibility alone and fills in the names. Every widget is given a Qt parent, which
 * deletes it, so the raw pointers need no cleanup.
 */
#include "widgets/session_header.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pewmark {

namespace {

QLabel* icon(const QString& name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(MaterialIcons::pixmap(name, colour, size, 2.0));
    // Stretches the pixmap over the label's fixed square, so its own pixel size does not affect
    // the row's layout.
    label->setScaledContents(true);
    label->setFixedSize(size, size);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedSize(1, 20);
    line->setObjectName(QStringLiteral("sessionDivider"));
    return line;
}

} // namespace

// The mode's icon and text are set here for good; only the church and service labels are kept as
// members, because only they change later.
SessionHeader::SessionHeader(const QString& modeIcon, const QString& modeText, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sessionHeader"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    m_warning = new QFrame(this);
    m_warning->setObjectName(QStringLiteral("selectionWarning"));
    auto* warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(12, 10, 12, 10);
    warningRow->addWidget(icon(QStringLiteral("warning"), AppTheme::status(StatusKind::warning).main, 20, m_warning));
    auto* warningText = new QLabel(tr("Please select a church and service first"), m_warning);
    warningText->setObjectName(QStringLiteral("selectionWarningText"));
    warningText->setWordWrap(true);
    warningRow->addWidget(warningText, 1);
    stack->addWidget(m_warning);

    auto* card = new QFrame(this);
    m_card = card;
    card->setObjectName(QStringLiteral("sessionCard"));
    AppTheme::makeCard(card, 1);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    const QColor primary(AppTheme::kBrandIndigo);
    row->addWidget(icon(QStringLiteral("church"), primary, 18, card));
    m_church = new ElidedLabel(card);
    m_church->setObjectName(QStringLiteral("headerChurch"));
    row->addWidget(m_church);
    row->addWidget(divider(card));
    row->addWidget(icon(QStringLiteral("schedule"), AppTheme::status(StatusKind::warning).main, 18, card));
    m_service = new ElidedLabel(card);
    m_service->setObjectName(QStringLiteral("headerService"));
    row->addWidget(m_service);
    // Each name asks for its whole width and is cut only when the row runs out of room: a short
    // church name beside a long service name is not cut to half the row.
    for (ElidedLabel* name : {m_church, m_service}) {
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // Takes up the spare width, which keeps the mode at the right edge while the names stay left.
    row->addStretch(1);
    row->addWidget(divider(card));
    row->addWidget(icon(modeIcon, primary, 18, card));
    auto* mode = new QLabel(modeText, card);
    mode->setObjectName(QStringLiteral("headerMode"));
    row->addWidget(mode);
    stack->addWidget(card);
    // Nothing is chosen yet, so the header starts on the warning even if setSelection() is never
    // called.
    card->hide();
}

// Both values are needed: a church without a service still shows the warning. The labels then keep
// their old names, unseen, until the next full selection overwrites them.
void SessionHeader::setSelection(const std::optional<Church>& church, const std::optional<Service>& service) {
    const bool chosen = church && service;
    m_warning->setVisible(!chosen);
    m_card->setVisible(chosen);
    if (chosen) {
        m_church->setFullText(church->congregationName());
        m_service->setFullText(service->serviceName());
    }
}

bool SessionHeader::isShowingWarning() const {
    // isHidden() reads the frame's own flag. isVisible() would also be false whenever a parent is
    // not on screen, such as in a tab that is not open.
    return !m_warning->isHidden();
}

} // namespace pewmark
