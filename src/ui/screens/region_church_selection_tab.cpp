#include "screens/region_church_selection_tab.h"

#include "screens/create_service_dialog.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/material_icons.h"
#include "widgets/church_card.h"
#include "widgets/elided_label.h"
#include "widgets/region_card.h"
#include "widgets/selection_grid.h"
#include "widgets/selection_tile.h"
#include "widgets/service_card_compact.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace pewmark {

namespace {

QLabel* iconLabel(const QString& name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(MaterialIcons::pixmap(name, colour, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QLabel* textLabel(const QString& text, TextRole role, QWidget* parent, const QString& objectName = QString()) {
    auto* label = new QLabel(text, parent);
    AppTheme::setTextRole(label, role);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

QString hex(QRgb rgb) {
    return QColor(rgb).name();
}

// A tinted rounded box; `name` scopes the style to the box itself, not its children.
void tint(QWidget* box, const QString& name, const QColor& background, const QColor& border) {
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                           .arg(name, background.name(), border.name()));
}

} // namespace

RegionChurchSelectionTab::RegionChurchSelectionTab(AppState& state, AuthService& auth, SwitchToTab switchToTab,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_auth(auth)
    , m_switchToTab(std::move(switchToTab))
    , m_layout(new QVBoxLayout(this))
    , m_searchField(new QLineEdit(this)) {
    setObjectName(QStringLiteral("regionChurchSelectionTab"));
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_searchField->setObjectName(QStringLiteral("serviceSearchField"));
    m_searchField->setAccessibleName(QStringLiteral("Search services"));
    m_searchField->addAction(MaterialIcons::icon(QStringLiteral("search"), QColor(AppTheme::kTextGrey)),
                             QLineEdit::LeadingPosition);
    m_searchField->hide();
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.searchServices(text); });

    connect(&m_state, &AppState::changed, this, &RegionChurchSelectionTab::redraw);
    redraw();
}

bool RegionChurchSelectionTab::isCompact() const {
    return window()->height() < kCompactBelowHeight;
}

int RegionChurchSelectionTab::regionGridColumns(int windowWidth, int windowHeight) {
    if (windowHeight < kCompactBelowHeight) {
        return windowWidth > 1200 ? 3 : windowWidth > 900 ? 2 : 1;
    }
    return windowWidth > 1200 ? 4 : windowWidth > 900 ? 3 : windowWidth > 600 ? 2 : 1;
}

qreal RegionChurchSelectionTab::regionGridAspectRatio(int windowWidth, int windowHeight) {
    if (windowHeight < kCompactBelowHeight) {
        return 4.0;
    }
    return windowWidth > 1200 ? 3.5 : windowWidth > 800 ? 3.0 : 2.5;
}

int RegionChurchSelectionTab::serviceTileMaxWidth(int windowWidth) {
    return windowWidth > 1200 ? 320 : windowWidth > 800 ? 280 : 240;
}

RegionChurchSelectionTab::Step RegionChurchSelectionTab::currentStep() const {
    if (!m_state.isRegionLocked() && !m_state.selectedRegion()) {
        return Step::region;
    }
    if (!m_state.isChurchLocked() && !m_state.selectedChurch()) {
        return Step::church;
    }
    if (!m_state.selectedService()) {
        return Step::service;
    }
    return Step::completed;
}

void RegionChurchSelectionTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a change of mode or of columns changes what is built; the grids follow widths themselves.
    const QWidget* w = window();
    if (isCompact() != m_lastCompact || regionGridColumns(w->width(), w->height()) != m_lastColumns) {
        redraw();
    }
}

void RegionChurchSelectionTab::redraw() {
    const QWidget* w = window();
    m_lastCompact = isCompact();
    m_lastColumns = regionGridColumns(w->width(), w->height());
    const bool searchHadFocus = m_searchField->hasFocus();
    if (m_content) {
        // The field lives on; the rest goes. A handler of the old content may be running now, so the
        // content is detached at once and deleted later.
        m_searchField->hide();
        m_searchField->setParent(this);
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }

    const bool compact = m_lastCompact;
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("selectionContent"));
    auto* layout = new QVBoxLayout(content);
    const int margin = compact ? 12 : 24;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(compact ? 8 : 16);

    if (!compact) {
        layout->addWidget(buildHeader(content));
    }
    if (QWidget* banner = buildRoleBanner(content)) {
        layout->addWidget(banner);
    }
    layout->addWidget(compact && m_state.selectedRegion() ? buildCompactSelectionRow(content)
                                                          : buildCurrentSelectionCard(content));
    QWidget* section = nullptr;
    switch (currentStep()) {
    case Step::region:
        section = buildRegionSelectionSection(content);
        break;
    case Step::church:
        section = buildChurchSelectionSection(content);
        break;
    case Step::service:
        section = buildServiceSelectionSection(content);
        break;
    case Step::completed:
        section = buildCompletedSection(content);
        break;
    }
    layout->addWidget(section, 1);

    m_content = content;
    m_layout->addWidget(content);
    content->show();
    if (searchHadFocus && m_searchField->isVisible()) {
        m_searchField->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT redrawn();
}

QWidget* RegionChurchSelectionTab::buildHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("selectLocationHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(iconLabel(QStringLiteral("location_on"), QColor(AppTheme::kBrandIndigo), 28, header));
    row->addWidget(textLabel(QStringLiteral("Select Location"), TextRole::headlineLarge, header));
    row->addStretch();
    return header;
}

QWidget* RegionChurchSelectionTab::buildRoleBanner(QWidget* parent) {
    const std::optional<AuthUser>& user = m_auth.currentUser();
    if (!user) {
        return nullptr;
    }
    QString text;
    if (user->isChurchAdmin()) {
        text = QStringLiteral("Your region and church are pre-assigned. Please select a service.");
    } else if (user->isRegionAdmin()) {
        text = QStringLiteral("Your region is pre-assigned. Please select a church and service.");
    } else {
        return nullptr;
    }
    const StatusColours info = AppTheme::status(StatusKind::info);
    auto* banner = new QFrame(parent);
    tint(banner, QStringLiteral("roleBanner"), info.light.lighter(108), info.light);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, isCompact() ? 6 : 10, 12, isCompact() ? 6 : 10);
    row->setSpacing(10);
    row->addWidget(iconLabel(QStringLiteral("info"), info.main, 20, banner));
    auto* label = textLabel(text, TextRole::bodyMedium, banner, QStringLiteral("roleBannerText"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(info.dark.name()));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return banner;
}

QWidget* RegionChurchSelectionTab::buildCurrentSelectionCard(QWidget* parent) {
    const std::optional<AuthUser>& user = m_auth.currentUser();
    const std::optional<Region>& region = m_state.selectedRegion();
    auto* card = new QFrame(parent);
    if (!region) {
        tint(card, QStringLiteral("currentSelectionCard"), QColor(0xEEEEEE), QColor(AppTheme::kLineGrey));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        row->addWidget(iconLabel(QStringLiteral("info"), QColor(AppTheme::kTextGrey), 20, card));
        auto* text = textLabel(QStringLiteral("Please select a region to begin"), TextRole::bodyMedium, card,
                               QStringLiteral("selectRegionPrompt"));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(hex(AppTheme::kTextGrey)));
        row->addWidget(text, 1);
        return card;
    }

    const StatusColours green = AppTheme::status(StatusKind::success);
    tint(card, QStringLiteral("currentSelectionCard"), QColor(0xF1F8E9), green.light);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 8, 16, 8);
    rows->setSpacing(4);

    auto addRow = [&](const QString& icon, const QString& text, const QString& key, QWidget* trailing) {
        auto* line = new QWidget(card);
        line->setObjectName(key + QStringLiteral("Row"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(10);
        row->addWidget(iconLabel(icon, green.main, 20, line));
        auto* label = new ElidedLabel(line, 1);
        label->setObjectName(key + QStringLiteral("SelectionText"));
        AppTheme::setTextRole(label, TextRole::titleMedium);
        label->setStyleSheet(QStringLiteral("font-weight: 700;"));
        label->setFullText(text);
        row->addWidget(label, 1);
        if (trailing) {
            trailing->setParent(line);
            row->addWidget(trailing);
        }
        rows->addWidget(line);
    };
    auto changeButton = [&](const QString& objectName, std::function<void()> action) {
        auto* button = new QPushButton(QStringLiteral("Change"));
        button->setObjectName(objectName);
        AppTheme::setButtonKind(button, AppTheme::ButtonKind::text);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(MaterialIcons::icon(QStringLiteral("edit"), QColor(AppTheme::kBrandIndigo)));
        connect(button, &QPushButton::clicked, this, std::move(action));
        return static_cast<QWidget*>(button);
    };
    auto assigned = [&](const QString& objectName) {
        auto* box = new QWidget;
        box->setObjectName(objectName);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(iconLabel(QStringLiteral("lock"), QColor(AppTheme::kTextGrey), 16, box));
        row->addWidget(textLabel(QStringLiteral("Assigned"), TextRole::labelMedium, box));
        return box;
    };
    auto divider = [&] {
        auto* line = new QFrame(card);
        line->setFrameShape(QFrame::HLine);
        rows->addWidget(line);
    };

    const bool superAdmin = user && user->isSuperAdmin();
    addRow(QStringLiteral("location_on"), QStringLiteral("Region: %1").arg(region->regionName()),
           QStringLiteral("region"),
           superAdmin ? changeButton(QStringLiteral("regionChangeButton"), [this] { resetToRegionSelection(); })
                      : assigned(QStringLiteral("regionLock")));
    if (const std::optional<Church>& church = m_state.selectedChurch()) {
        divider();
        const bool canChange = user && user->canChangeChurch();
        addRow(QStringLiteral("church"), QStringLiteral("Church: %1").arg(church->congregationName()),
               QStringLiteral("church"),
               canChange ? changeButton(QStringLiteral("churchChangeButton"), [this] { resetToChurchSelection(); })
                         : assigned(QStringLiteral("churchLock")));
    }
    if (const std::optional<Service>& service = m_state.selectedService()) {
        divider();
        QWidget* trailing = m_state.services().size() >= 2
                                ? changeButton(QStringLiteral("serviceChangeButton"),
                                               [this] { auto clear = m_state.clearServiceSelection(); })
                                : nullptr;
        addRow(QStringLiteral("schedule"), QStringLiteral("Service: %1").arg(service->serviceName()),
               QStringLiteral("service"), trailing);
    }
    return card;
}

QWidget* RegionChurchSelectionTab::buildCompactSelectionRow(QWidget* parent) {
    const std::optional<AuthUser>& user = m_auth.currentUser();
    const StatusColours green = AppTheme::status(StatusKind::success);
    auto* card = new QFrame(parent);
    tint(card, QStringLiteral("compactSelectionRow"), QColor(0xF1F8E9), green.light);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    auto separator = [&] {
        auto* line = new QFrame(card);
        line->setFrameShape(QFrame::VLine);
        line->setFixedWidth(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(hex(AppTheme::kHintGrey)));
        row->addWidget(line);
    };

    const bool superAdmin = user && user->isSuperAdmin();
    row->addWidget(buildCompactSelectionChip(
                       QStringLiteral("Region:"), m_state.selectedRegion()->regionName(), !superAdmin, superAdmin,
                       QStringLiteral("regionChip"), [this] { resetToRegionSelection(); }, card),
                   1);
    if (const std::optional<Church>& church = m_state.selectedChurch()) {
        separator();
        const bool canChange = user && user->canChangeChurch();
        row->addWidget(buildCompactSelectionChip(
                           QStringLiteral("Church:"), church->congregationName(), !canChange, canChange,
                           QStringLiteral("churchChip"), [this] { resetToChurchSelection(); }, card),
                       1);
    }
    if (const std::optional<Service>& service = m_state.selectedService()) {
        separator();
        const bool tappable = m_state.services().size() >= 2;
        row->addWidget(buildCompactSelectionChip(
                           QStringLiteral("Service:"), service->serviceName(), false, tappable,
                           QStringLiteral("serviceChip"), [this] { auto clear = m_state.clearServiceSelection(); },
                           card),
                       1);
    }
    return card;
}

QWidget* RegionChurchSelectionTab::buildCompactSelectionChip(const QString& label, const QString& name, bool locked,
                                                             bool tappable, const QString& objectName,
                                                             std::function<void()> onTap, QWidget* parent) {
    auto* chip = new SelectionTile(parent);
    chip->setObjectName(objectName);
    chip->setProperty("locked", locked);
    chip->setProperty("tappable", tappable);
    chip->setStyleSheet(QStringLiteral("#%1 { background: transparent; border-radius: 8px; }").arg(objectName));
    if (tappable) {
        connect(chip, &SelectionTile::clicked, this, std::move(onTap));
    } else {
        chip->setCursor(Qt::ArrowCursor);
        chip->setFocusPolicy(Qt::NoFocus);
    }
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(textLabel(label, TextRole::labelMedium, chip));
    auto* nameLabel = new ElidedLabel(chip, 1);
    nameLabel->setObjectName(objectName + QStringLiteral("Name"));
    AppTheme::setTextRole(nameLabel, TextRole::labelLarge);
    nameLabel->setStyleSheet(QStringLiteral("font-weight: 700;"));
    nameLabel->setFullText(name);
    texts->addWidget(nameLabel);
    row->addLayout(texts, 1);
    if (locked) {
        auto* lock = iconLabel(QStringLiteral("lock"), QColor(AppTheme::kTextGrey), 14, chip);
        lock->setObjectName(objectName + QStringLiteral("Lock"));
        row->addWidget(lock);
    } else if (tappable) {
        auto* edit = iconLabel(QStringLiteral("edit"), QColor(AppTheme::kBrandIndigo), 14, chip);
        edit->setObjectName(objectName + QStringLiteral("Edit"));
        row->addWidget(edit);
    }
    return chip;
}

QWidget* RegionChurchSelectionTab::buildErrorCard(const QString& text, const QString& objectName,
                                                  std::function<void()> onClose, QWidget* parent) {
    const StatusColours red = AppTheme::status(StatusKind::error);
    auto* card = new QFrame(parent);
    tint(card, objectName, red.light, red.main);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 6, 8);
    row->setSpacing(10);
    row->addWidget(iconLabel(QStringLiteral("error"), red.main, 20, card));
    auto* label = textLabel(text, TextRole::bodyMedium, card, objectName + QStringLiteral("Text"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(red.dark.name()));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    auto* close = new QToolButton(card);
    close->setObjectName(objectName + QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Dismiss"));
    close->setIcon(MaterialIcons::icon(QStringLiteral("close"), red.dark));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, std::move(onClose));
    row->addWidget(close);
    return card;
}

QWidget* RegionChurchSelectionTab::buildEmptyState(const QString& icon, const QString& text, const QString& buttonText,
                                                   const QString& buttonObjectName, std::function<void()> onPress,
                                                   QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(12);
    layout->addStretch();
    layout->addWidget(iconLabel(icon, QColor(AppTheme::kHintGrey), isCompact() ? 48 : 64, box), 0, Qt::AlignHCenter);
    auto* label = textLabel(text, TextRole::titleMedium, box, QStringLiteral("emptyStateText"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(hex(AppTheme::kTextGrey)));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* button = new QPushButton(buttonText, box);
    button->setObjectName(buttonObjectName);
    button->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonKind(button, AppTheme::ButtonKind::outlined);
    connect(button, &QPushButton::clicked, this, std::move(onPress));
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch();
    return box;
}

QWidget* RegionChurchSelectionTab::buildScrollingGrid(QWidget* grid, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(grid->objectName() + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the tiles' shadows at the edges.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(4, 4, 4, 8);
    layout->addWidget(grid);
    layout->addStretch();
    scroll->setWidget(holder);
    return scroll;
}

QWidget* RegionChurchSelectionTab::buildRegionSelectionSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("regionStep"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(isCompact() ? 8 : 12);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(textLabel(QStringLiteral("Step 1: Select Region"),
                                  isCompact() ? TextRole::titleMedium : TextRole::titleLarge, section,
                                  QStringLiteral("stepTitle")));
    titleRow->addStretch();
    auto* refresh = new QToolButton(section);
    refresh->setObjectName(QStringLiteral("refreshRegionsButton"));
    refresh->setToolTip(QStringLiteral("Refresh regions"));
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setFixedSize(36, 36);
    const bool loading = m_state.isLoadingRegions();
    refresh->setEnabled(!loading);
    if (loading) {
        auto* ring = new CircularProgress(18, refresh);
        ring->setStrokeWidth(2);
        ring->move(9, 9);
    } else {
        refresh->setIcon(MaterialIcons::icon(QStringLiteral("refresh"), QColor(AppTheme::kBrandIndigo)));
    }
    connect(refresh, &QToolButton::clicked, this, [this] { auto load = m_state.loadRegions(); });
    titleRow->addWidget(refresh);
    layout->addLayout(titleRow);

    const auto addRegionTiles = [this](SelectionGrid* grid) {
        for (const Region& region : m_state.regions()) {
            auto* tile = new RegionCard(region, isCompact());
            connect(tile, &SelectionTile::clicked, this,
                    [this, region] { auto select = m_state.selectRegion(region); });
            grid->addTile(tile);
        }
    };
    addTileStepContent(layout,
                       {.error = m_state.regionsError(),
                        .errorName = QStringLiteral("regionsError"),
                        .onCloseError = [this] { m_state.clearRegionError(); },
                        .isLoading = loading,
                        .isEmpty = m_state.regions().isEmpty(),
                        .emptyIcon = QStringLiteral("location_off"),
                        .emptyText = QStringLiteral("No regions available"),
                        .retryName = QStringLiteral("retryRegionsButton"),
                        .onRetry = [this] { auto load = m_state.loadRegions(); },
                        .gridName = QStringLiteral("regionGrid"),
                        .addTiles = addRegionTiles},
                       section);
    return section;
}

QWidget* RegionChurchSelectionTab::buildChurchSelectionSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("churchStep"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(isCompact() ? 8 : 12);
    const std::optional<Region>& region = m_state.selectedRegion();
    layout->addWidget(
        textLabel(QStringLiteral("Step 2: Select Church in %1").arg(region ? region->regionName() : QString()),
                  isCompact() ? TextRole::titleMedium : TextRole::titleLarge, section, QStringLiteral("stepTitle")));

    const auto reloadChurches = [this] {
        if (const std::optional<Region>& r = m_state.selectedRegion()) {
            auto load = m_state.loadChurchesByRegion(r->id());
        }
    };
    const auto addChurchTiles = [this](SelectionGrid* grid) {
        for (const Church& church : m_state.churches()) {
            auto* tile = new ChurchCard(church, isCompact());
            connect(tile, &SelectionTile::clicked, this,
                    [this, church] { auto select = m_state.selectChurch(church); });
            grid->addTile(tile);
        }
    };
    addTileStepContent(layout,
                       {.error = m_state.churchesError(),
                        .errorName = QStringLiteral("churchesError"),
                        .onCloseError = [this] { m_state.clearChurchError(); },
                        .isLoading = m_state.isLoadingChurches(),
                        .isEmpty = m_state.churches().isEmpty(),
                        .emptyIcon = QStringLiteral("church"),
                        .emptyText = QStringLiteral("No churches available in this region"),
                        .retryName = QStringLiteral("retryChurchesButton"),
                        .onRetry = reloadChurches,
                        .gridName = QStringLiteral("churchGrid"),
                        .addTiles = addChurchTiles},
                       section);
    return section;
}

void RegionChurchSelectionTab::addTileStepContent(QVBoxLayout* layout, TileStepContent content, QWidget* section) {
    if (content.error) {
        layout->addWidget(buildErrorCard(*content.error, content.errorName, std::move(content.onCloseError), section));
    }
    if (content.isLoading) {
        layout->addWidget(new CircularProgress(40, section), 1, Qt::AlignCenter);
    } else if (content.isEmpty) {
        layout->addWidget(buildEmptyState(content.emptyIcon, content.emptyText, QStringLiteral("Retry"),
                                          content.retryName, std::move(content.onRetry), section),
                          1);
    } else {
        QPointer<RegionChurchSelectionTab> self(this);
        auto* grid = new SelectionGrid(
            [self](int) { return self ? regionGridColumns(self->window()->width(), self->window()->height()) : 1; },
            regionGridAspectRatio(window()->width(), window()->height()), 12);
        grid->setObjectName(content.gridName);
        content.addTiles(grid);
        layout->addWidget(buildScrollingGrid(grid, section), 1);
    }
}

QWidget* RegionChurchSelectionTab::buildServiceSelectionSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("serviceStep"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool compact = isCompact();
    layout->setSpacing(compact ? 8 : 12);
    const QString& query = m_state.serviceSearchQuery();
    const std::optional<Church>& church = m_state.selectedChurch();
    layout->addWidget(textLabel(QStringLiteral("Step 3: Select Service"),
                                compact ? TextRole::titleMedium : TextRole::titleLarge, section,
                                QStringLiteral("stepTitle")));

    if (!m_state.isLoadingServices()) {
        auto* toolbar = new QHBoxLayout;
        toolbar->setSpacing(8);
        m_searchField->setParent(section);
        m_searchField->setPlaceholderText(
            QStringLiteral("Search services at %1...").arg(church ? church->congregationName() : QString()));
        toolbar->addWidget(m_searchField, 1);
        m_searchField->show();
        if (!query.isEmpty()) {
            auto* clear = new QToolButton(section);
            clear->setObjectName(QStringLiteral("clearServiceSearchButton"));
            clear->setToolTip(QStringLiteral("Clear search"));
            clear->setIcon(MaterialIcons::icon(QStringLiteral("close"), QColor(AppTheme::kTextGrey)));
            clear->setCursor(Qt::PointingHandCursor);
            connect(clear, &QToolButton::clicked, this, [this] {
                m_searchField->clear();
                m_state.clearServiceSearch();
            });
            toolbar->addWidget(clear);
        }
        auto* refresh = new QToolButton(section);
        refresh->setObjectName(QStringLiteral("refreshServicesButton"));
        refresh->setToolTip(QStringLiteral("Refresh services"));
        refresh->setIcon(MaterialIcons::icon(QStringLiteral("refresh"), QColor(AppTheme::kBrandIndigo)));
        refresh->setCursor(Qt::PointingHandCursor);
        refresh->setFixedSize(40, 40);
        connect(refresh, &QToolButton::clicked, this, [this] { auto load = m_state.loadServices(); });
        toolbar->addWidget(refresh);
        auto* create = new QPushButton(QStringLiteral("Create Service"), section);
        create->setObjectName(QStringLiteral("openCreateServiceButton"));
        create->setIcon(MaterialIcons::icon(QStringLiteral("add"), Qt::white));
        create->setCursor(Qt::PointingHandCursor);
        const StatusColours orange = AppTheme::status(StatusKind::warning);
        create->setStyleSheet(QStringLiteral("QPushButton { background: %1; } QPushButton:hover { background: %2; }")
                                  .arg(orange.main.name(), orange.dark.name()));
        connect(create, &QPushButton::clicked, this, &RegionChurchSelectionTab::showCreateServiceDialog);
        toolbar->addWidget(create);
        layout->addLayout(toolbar);
        if (!query.isEmpty()) {
            layout->addWidget(textLabel(
                QStringLiteral("Found %1 services matching \"%2\"").arg(m_state.filteredServices().size()).arg(query),
                TextRole::bodySmall, section, QStringLiteral("serviceSearchSummary")));
        }
    }

    if (const std::optional<QString>& error = m_state.servicesError()) {
        layout->addWidget(buildErrorCard(
            *error, QStringLiteral("servicesError"), [this] { m_state.clearServiceError(); }, section));
    }

    if (m_state.isLoadingServices()) {
        layout->addWidget(new CircularProgress(40, section), 1, Qt::AlignCenter);
    } else if (!m_state.filteredServices().isEmpty()) {
        QPointer<RegionChurchSelectionTab> self(this);
        const int spacing = compact ? 8 : 12;
        auto* grid = new SelectionGrid(
            [self, spacing](int width) {
                return self ? SelectionGrid::columnsForMaxTileWidth(width, serviceTileMaxWidth(self->window()->width()),
                                                                    spacing)
                            : 1;
            },
            compact ? 3.5 : 3.0, spacing);
        grid->setObjectName(QStringLiteral("serviceGrid"));
        for (const Service& service : m_state.filteredServices()) {
            auto* tile = new ServiceCardCompact(service, compact);
            connect(tile, &SelectionTile::clicked, this,
                    [this, service] { auto select = m_state.selectService(service); });
            grid->addTile(tile);
        }
        layout->addWidget(buildScrollingGrid(grid, section), 1);
    } else if (!query.isEmpty()) {
        layout->addWidget(buildEmptyState(
                              QStringLiteral("schedule"),
                              QStringLiteral("No services found matching \"%1\"").arg(query),
                              QStringLiteral("Clear Search"), QStringLiteral("clearSearchButton"),
                              [this] {
                                  m_searchField->clear();
                                  m_state.clearServiceSearch();
                              },
                              section),
                          1);
    } else {
        layout->addWidget(buildEmptyState(
                              QStringLiteral("schedule"), QStringLiteral("No services available"),
                              QStringLiteral("Retry"), QStringLiteral("retryServicesButton"),
                              [this] { auto load = m_state.loadServices(); }, section),
                          1);
    }
    return section;
}

QWidget* RegionChurchSelectionTab::buildCompletedSection(QWidget* parent) {
    const StatusColours green = AppTheme::status(StatusKind::success);
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("setupCompleteSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setSpacing(isCompact() ? 8 : 12);
    layout->addStretch();
    layout->addWidget(iconLabel(QStringLiteral("check_circle"), green.main, isCompact() ? 64 : 88, section), 0,
                      Qt::AlignHCenter);
    auto* title = textLabel(QStringLiteral("Setup Complete!"), TextRole::headlineLarge, section,
                            QStringLiteral("setupCompleteTitle"));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(green.dark.name()));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint = textLabel(QStringLiteral("You can now scan attendance cards."), TextRole::bodyLarge, section);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(hex(AppTheme::kTextGrey)));
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto* start = new QPushButton(QStringLiteral("Start Scanning"), section);
    start->setObjectName(QStringLiteral("startScanningButton"));
    start->setIcon(MaterialIcons::icon(QStringLiteral("contactless"), Qt::white));
    start->setIconSize(QSize(22, 22));
    start->setCursor(Qt::PointingHandCursor);
    start->setStyleSheet(QStringLiteral("QPushButton { background: %1; padding: 12px 28px; font-size: 16px; } "
                                        "QPushButton:hover { background: %2; }")
                             .arg(green.main.name(), green.dark.name()));
    connect(start, &QPushButton::clicked, this, [this] {
        if (m_switchToTab) {
            m_switchToTab(kScannerTabIndex);
        }
    });
    layout->addWidget(start, 0, Qt::AlignHCenter);
    layout->addStretch();
    return section;
}

void RegionChurchSelectionTab::showCreateServiceDialog() {
    auto* dialog = new CreateServiceDialog(m_state, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void RegionChurchSelectionTab::resetToRegionSelection() {
    if (!m_state.isRegionLocked()) {
        auto clear = m_state.clearAllSelections();
    }
}

void RegionChurchSelectionTab::resetToChurchSelection() {
    if (!m_state.isChurchLocked()) {
        auto clear = m_state.clearChurchAndServiceSelection();
    }
}

} // namespace pewmark
