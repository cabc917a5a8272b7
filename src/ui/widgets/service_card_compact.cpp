/*
 * Builds a service tile whose look depends on the pointer. The base class calls hoverChanged()
 * after each enter or leave, and that goes to applyLook(), which the constructor also calls once
 * to set the resting state.
 */
#include "widgets/service_card_compact.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>

namespace pewmark {

ServiceCardCompact::ServiceCardCompact(const Service& service, bool compact, QWidget* parent)
    : SelectionTile(parent)
    , m_arrow(new QLabel(this)) {
    setObjectName(QStringLiteral("serviceCard_%1").arg(service.id()));
    // The object name differs from service to service, so this property gives a style sheet one
    // mark that fits all of these tiles.
    setProperty("serviceTile", true);
    setAccessibleName(service.serviceName());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 12, 6);
    layout->setSpacing(10);
    const StatusColours orange = AppTheme::status(StatusKind::warning);
    const int square = compact ? 30 : 36;
    auto* iconBox = new QLabel(this);
    iconBox->setObjectName(QStringLiteral("serviceCardIcon"));
    iconBox->setFixedSize(square, square);
    iconBox->setAlignment(Qt::AlignCenter);
    iconBox->setPixmap(
        MaterialIcons::pixmap(QStringLiteral("schedule"), orange.main, square - 14, devicePixelRatioF()));
    layout->addWidget(iconBox);
    auto* name = new ElidedLabel(this, 1);
    name->setObjectName(QStringLiteral("serviceCardName"));
    AppTheme::setTextRole(name, compact ? TextRole::labelLarge : TextRole::titleMedium);
    name->setFullText(service.serviceName());
    layout->addWidget(name, 1);
    m_arrow->setObjectName(QStringLiteral("serviceCardArrow"));
    m_arrow->setPixmap(MaterialIcons::pixmap(QStringLiteral("arrow_forward"), orange.main, 18, devicePixelRatioF()));
    m_arrow->setFixedSize(18, 18);
    layout->addWidget(m_arrow);
    applyLook();
}

void ServiceCardCompact::hoverChanged() {
    applyLook();
}

// The property has to be set before the repolish, which is what makes the style sheet see the new
// value. A hidden arrow takes no room in the layout, so the name gets narrower while the arrow is
// shown.
void ServiceCardCompact::applyLook() {
    setProperty("hovered", isHovered());
    AppTheme::repolish(this);
    if (isHovered()) {
        AppTheme::setElevation(this, 6);
        m_arrow->show();
    } else {
        AppTheme::setElevation(this, 1);
        m_arrow->hide();
    }
}

} // namespace pewmark
