#pragma once

#include <QWidget>

#include <functional>

namespace pewmark {

class AppState;
class AuthService;

// The "Church" tab: walks the user through region, church and service.
class RegionChurchSelectionTab : public QWidget {
    Q_OBJECT
public:
    // `switchToTab` moves the main window to another tab ("Start Scanning" goes to the scanner).
    using SwitchToTab = std::function<void(int index)>;

    RegionChurchSelectionTab(AppState& state, AuthService& auth, SwitchToTab switchToTab, QWidget* parent = nullptr);

private:
    AppState& m_state;
    AuthService& m_auth;
    SwitchToTab m_switchToTab;
};

} // namespace pewmark
