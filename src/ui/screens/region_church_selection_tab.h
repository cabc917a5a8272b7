#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace pewmark {

class AppState;
class AuthService;
class KeyedSlots;
class SelectionGrid;

// The "Church" tab: walks the user through region, church and service and ends in a confirmation
// that scanning can start. It holds nothing of its own: it follows the state hub whenever that
// changes and reads the signed-in user on each redraw for banners, locks and "Change" actions.
// Each part (header, banner, selection card, and the step's title, toolbar, error and body) keeps
// a key of what it shows and is rebuilt only when that changes; while the tab is hidden it does
// nothing and catches up when shown.
//
// Below 800 pixels of window height it is compact: smaller tiles, no header, and a row of chips in
// place of the selection card.
class RegionChurchSelectionTab : public QWidget {
    Q_OBJECT
public:
    // Moves the main window to another tab; "Start Scanning" goes to the scanner (index 1).
    using SwitchToTab = std::function<void(int index)>;

    static constexpr int kCompactBelowHeight = 800;
    static constexpr int kScannerTabIndex = 1;

    RegionChurchSelectionTab(AppState& state, AuthService& auth, SwitchToTab switchToTab, QWidget* parent = nullptr);
    ~RegionChurchSelectionTab() override;
    // Off at a door station: the service step offers no "Create Service".
    void setServiceCreationAllowed(bool allowed);

    bool isCompact() const;
    // Region and church grid columns for a window of this size.
    static int regionGridColumns(int windowWidth, int windowHeight);
    static qreal regionGridAspectRatio(int windowWidth, int windowHeight);
    static int serviceTileMaxWidth(int windowWidth);

    enum class Step { region, church, service, completed };
    Step currentStep() const;

Q_SIGNALS:
    // After each redraw.
    void redrawn();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void updateRegionStep(QWidget* section);
    void updateChurchStep(QWidget* section);
    void updateServiceStep(QWidget* section);
    // Takes a part out of the tab; the search field that may sit in it lives on.
    void retire(QWidget* part);
    QString selectionKey() const;
    QString roleBannerText() const;
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildRoleBanner(QWidget* parent);
    QWidget* buildCurrentSelectionCard(QWidget* parent);
    QWidget* buildCompactSelectionRow(QWidget* parent);
    QWidget* buildCompactSelectionChip(const QString& label, const QString& name, bool locked, bool tappable,
                                       const QString& objectName, std::function<void()> onTap, QWidget* parent);
    QWidget* buildStepTitle(const QString& text, QWidget* trailing, QWidget* parent);
    QWidget* buildRefreshRegionsButton(QWidget* parent);
    QWidget* buildServiceToolbar(QWidget* parent);
    QWidget* buildServiceBody(QWidget* parent);
    QWidget* buildCompletedSection(QWidget* parent);
    QWidget* buildErrorCard(const QString& text, const QString& objectName, std::function<void()> onClose,
                            QWidget* parent);
    QWidget* buildEmptyState(const QString& icon, const QString& text, const QString& buttonText,
                             const QString& buttonObjectName, std::function<void()> onPress, QWidget* parent);
    QWidget* buildScrollingGrid(QWidget* grid, QWidget* parent);
    // What the region and church steps show below their title: a spinner while the list loads, the
    // empty state with a retry, or the grid that addTiles fills.
    struct TileStepBody {
        bool isLoading = false;
        bool isEmpty = false;
        QString emptyIcon;
        QString emptyText;
        QString retryName;
        std::function<void()> onRetry;
        QString gridName;
        std::function<void(SelectionGrid*)> addTiles;
    };
    QWidget* buildTileStepBody(TileStepBody body, QWidget* parent);
    void showCreateServiceDialog();

    void resetToRegionSelection();
    void resetToChurchSelection();

    AppState& m_state;
    AuthService& m_auth;
    SwitchToTab m_switchToTab;
    QVBoxLayout* m_layout;
    QWidget* m_content;
    // Header, role banner, selection card, step section.
    std::unique_ptr<KeyedSlots> m_parts;
    // The parts of the step section shown now; rebuilt with the section.
    std::unique_ptr<KeyedSlots> m_stepParts;
    // The search text belongs to the view, so the field outlives each rebuild of the toolbar.
    QLineEdit* m_searchField;
    bool m_isBuilt = false;
    bool m_isServiceCreationAllowed = true;
    bool m_isStale = false;
};

} // namespace pewmark
