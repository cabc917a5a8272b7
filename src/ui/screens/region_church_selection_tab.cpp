#include "screens/region_church_selection_tab.h"

#include "services/app_state.h"
#include "services/auth_service.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pewmark {

RegionChurchSelectionTab::RegionChurchSelectionTab(AppState& state, AuthService& auth, SwitchToTab switchToTab,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_auth(auth)
    , m_switchToTab(std::move(switchToTab)) {
    setObjectName(QStringLiteral("regionChurchSelectionTab"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select Location"), this));
    layout->addStretch();
}

} // namespace pewmark
