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
    iconBox->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(orange.light.name()));
    layout->addWidget(iconBox);
    auto* name = new ElidedLabel(this, 1);
    name->setObjectName(QStringLiteral("serviceCardName"));
    AppTheme::setTextRole(name, compact ? TextRole::labelLarge : TextRole::titleMedium);
    name->setStyleSheet(QStringLiteral("font-weight: 600; background: transparent;"));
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

void ServiceCardCompact::applyLook() {
    const StatusColours orange = AppTheme::status(StatusKind::warning);
    if (isHovered()) {
        setStyleSheet(QStringLiteral("#%1 { background: #FFF8F0; border: 2px solid %2; border-radius: 12px; }")
                          .arg(objectName(), orange.main.name()));
        AppTheme::setElevation(this, 6);
        m_arrow->show();
    } else {
        setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                          .arg(objectName(), QColor(AppTheme::kLineGrey).name()));
        AppTheme::setElevation(this, 1);
        m_arrow->hide();
    }
}

} // namespace pewmark
