#include "screens/region_church_selection_tab.h"

#include "portal/auth_service.h"
#include "screens/create_service_dialog.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/material_icons.h"
#include "widgets/church_card.h"
#include "widgets/elided_label.h"
#include "widgets/keyed_slots.h"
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

// Who may go back and choose the region or the church again: everyone the login does not fix them
// for. An usher chooses all three like a super administrator, and since the last choice comes back
// at the next sign-in, an usher without "Change" would be held at one church for good.
bool choosesRegion(const std::optional<AuthUser>& user) {
    return user && !user->isRegionAdmin() && !user->isChurchAdmin();
}

bool choosesChurch(const std::optional<AuthUser>& user) {
    return user && !user->isChurchAdmin();
}

// The parent must not be null, because its pixel ratio is read here. The pixmap is rendered for
// that ratio while the label keeps the logical size: at ratio 2 a 20 pixel icon still takes 20
// logical pixels in the layout.
QLabel* iconLabel(const QString& name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(MaterialIcons::pixmap(name, colour, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// Labels that need no lookup leave the object name out, and the label is then left unnamed rather
// than given an empty name explicitly.
QLabel* textLabel(const QString& text, TextRole role, QWidget* parent, const QString& objectName = QString()) {
    auto* label = new QLabel(text, parent);
    AppTheme::setTextRole(label, role);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

// A tinted rounded box of the theme, named for the tests.
void tint(QWidget* box, const QString& name, Tint kind) {
    box->setObjectName(name);
    AppTheme::setTint(box, kind);
}

} // namespace

RegionChurchSelectionTab::RegionChurchSelectionTab(AppState& state, AuthService& auth, SwitchToTab switchToTab,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_auth(auth)
    , m_switchToTab(std::move(switchToTab))
    , m_layout(new QVBoxLayout(this))
    , m_content(new QWidget(this))
    , m_searchField(new QLineEdit(this)) {
    setObjectName(QStringLiteral("regionChurchSelectionTab"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_content->setObjectName(QStringLiteral("selectionContent"));
    m_layout->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    m_parts = std::make_unique<KeyedSlots>(column, 4, [this](QWidget* part) { retire(part); });

    m_searchField->setObjectName(QStringLiteral("serviceSearchField"));
    m_searchField->setAccessibleName(tr("Search services"));
    m_searchField->addAction(MaterialIcons::icon(QStringLiteral("search"), QColor(AppTheme::kTextGrey)),
                             QLineEdit::LeadingPosition);
    m_searchField->hide();
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.searchServices(text); });

    connect(&m_state.selection(), &SelectionState::changed, this, &RegionChurchSelectionTab::redraw);
    redraw();
}

// Defined here because KeyedSlots is a complete type in this file, which the owning pointers need
// to delete it.
RegionChurchSelectionTab::~RegionChurchSelectionTab() = default;

// Judged by the height of the whole window, not of the tab. While the tab is being constructed,
// window() is the topmost ancestor it has at that time, possibly the tab itself, so the answer may
// differ once the tab sits in the main window.
bool RegionChurchSelectionTab::isCompact() const {
    return window()->height() < kCompactBelowHeight;
}

// The limits are exclusive: at normal height a window 1200 wide gets 3 columns and one 1201 wide
// gets 4. A compact window gets one column fewer at each width above 600, for example 2 instead of
// 3 at 1000, and 1 below that in both modes.
int RegionChurchSelectionTab::regionGridColumns(int windowWidth, int windowHeight) {
    if (windowHeight < kCompactBelowHeight) {
        return windowWidth > 1200 ? 3 : windowWidth > 900 ? 2 : 1;
    }
    return windowWidth > 1200 ? 4 : windowWidth > 900 ? 3 : windowWidth > 600 ? 2 : 1;
}

// The width limits differ from those of the column count, so the two can change at different
// moments. At normal height, going from 780 to 850 wide keeps 2 columns but moves the ratio from
// 2.5 to 3.0. That is why gridKey() carries both values.
qreal RegionChurchSelectionTab::regionGridAspectRatio(int windowWidth, int windowHeight) {
    if (windowHeight < kCompactBelowHeight) {
        return 4.0;
    }
    return windowWidth > 1200 ? 3.5 : windowWidth > 800 ? 3.0 : 2.5;
}

int RegionChurchSelectionTab::serviceTileMaxWidth(int windowWidth) {
    return windowWidth > 1200 ? 320 : windowWidth > 800 ? 280 : 240;
}

// The order of the tests is the order of the steps, and the first missing choice wins. A locked
// region or church counts as settled even when none is selected, so the later steps must cope with
// an empty region or church. There is no such exception for the service: without one the setup is
// not complete.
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
    // Only what depends on the size (compact mode, grid columns and shape) has a key that changes.
    redraw();
}

// Catches up on changes that redraw() skipped while the tab was hidden. Qt already reports the
// widget as visible when this event arrives, so the redraw is not put off a second time.
void RegionChurchSelectionTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_isStale) {
        redraw();
    }
}

// The field would be deleted along with a toolbar, or a whole step section, that still holds it as
// a child. The ancestor test covers both cases, and it leaves the field alone when a new toolbar
// has already taken it over.
void RegionChurchSelectionTab::retire(QWidget* part) {
    if (part->isAncestorOf(m_searchField)) {
        // Hidden before the move, as the tab has no place for it in its own layout.
        // buildServiceToolbar() shows it again.
        m_searchField->hide();
        m_searchField->setParent(this);
    }
}

QString RegionChurchSelectionTab::roleBannerText() const {
    const std::optional<AuthUser>& user = m_auth.currentUser();
    if (!user) {
        return {};
    }
    if (user->isChurchAdmin()) {
        return tr("Your region and church are pre-assigned. Please select a service.");
    }
    if (user->isRegionAdmin()) {
        return tr("Your region is pre-assigned. Please select a church and service.");
    }
    return {};
}

QString RegionChurchSelectionTab::selectionKey() const {
    const std::optional<AuthUser>& user = m_auth.currentUser();
    const auto& region = m_state.selectedRegion();
    const auto& church = m_state.selectedChurch();
    const auto& service = m_state.selectedService();
    return QStringList{QString::number(isCompact()),
                       QString::number(choosesRegion(user)),
                       QString::number(choosesChurch(user)),
                       region ? QString::number(region->id()) + region->regionName() : QString(),
                       church ? QString::number(church->id()) + church->congregationName() : QString(),
                       service ? QString::number(service->id()) + service->serviceName() : QString(),
                       QString::number(m_state.services().size() >= 2)}
        .join(QChar(0x1F));
}

// Safe to call as often as needed, since unchanged keys leave the parts in place. The page slots
// are updated before the slots of the step, because updating slot 3 may replace the section and
// the step slots inside it.
void RegionChurchSelectionTab::redraw() {
    // A hidden tab waits: the state may change many times (every scan) before anyone looks.
    if (m_isBuilt && !isVisible()) {
        // Remembered for showEvent(), which runs the skipped redraw once however many changes were
        // missed.
        m_isStale = true;
        return;
    }
    // The call from the constructor gets this far although the tab is not visible yet, because
    // nothing has been built at that point. Later calls need a visible tab.
    m_isBuilt = true;
    m_isStale = false;
    const bool compact = isCompact();
    // Read before any slot is updated, because a rebuilt toolbar moves the field to a new parent
    // and the field loses the focus on the way.
    const bool searchHadFocus = m_searchField->hasFocus();
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    const int margin = compact ? 12 : 24;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(compact ? 8 : 16);

    // A compact window has no header at all. The builder returns null in that case, as the other
    // builders do for a slot with nothing to show.
    m_parts->update(0, QString::number(compact),
                    [&]() -> QWidget* { return compact ? nullptr : buildHeader(m_content); });
    const QString banner = roleBannerText();
    // The window mode is part of the key because the banner's vertical margins depend on it: 6
    // when compact, 10 otherwise.
    m_parts->update(1, banner + QString::number(compact),
                    [&]() -> QWidget* { return banner.isEmpty() ? nullptr : buildRoleBanner(m_content); });
    // The compact row reads the selected region without testing it, so it is built only when there
    // is one. Until then even a compact window gets the card, which shows the prompt to select a
    // region.
    m_parts->update(2, selectionKey(), [&]() -> QWidget* {
        return compact && m_state.selectedRegion() ? buildCompactSelectionRow(m_content)
                                                   : buildCurrentSelectionCard(m_content);
    });

    const Step step = currentStep();
    // The key changes with the step and the window mode only. Changes within a step, such as a
    // finished load or an error, keep the section and are handled by the slots inside it.
    m_parts->update(
        3, QStringLiteral("%1 %2").arg(static_cast<int>(step)).arg(compact),
        [&]() -> QWidget* {
            // The old step slots work on the layout of the section being replaced, so they are
            // dropped before a new section is made. The completed section has no slots and leaves
            // this pointer null, which is fine because the switch below does not touch it in that
            // case.
            m_stepParts.reset();
            if (step == Step::completed) {
                return buildCompletedSection(m_content);
            }
            auto* section = new QWidget(m_content);
            section->setObjectName(step == Step::region   ? QStringLiteral("regionStep")
                                   : step == Step::church ? QStringLiteral("churchStep")
                                                          : QStringLiteral("serviceStep"));
            auto* layout = new QVBoxLayout(section);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(compact ? 8 : 12);
            // Five is what the service step needs. The region and church steps use slots 0 to 2
            // for title, error and body, and leave the last two unused.
            m_stepParts = std::make_unique<KeyedSlots>(layout, 5, [this](QWidget* part) { retire(part); });
            return section;
        },
        1);
    // Fetched after the update, so it is the section now in place, whether just built or kept.
    // Step and compact mode are in its key, so the step slots belong to the step that the switch
    // picks.
    QWidget* section = m_parts->part(3);
    switch (step) {
    case Step::region:
        updateRegionStep(section);
        break;
    case Step::church:
        updateChurchStep(section);
        break;
    case Step::service:
        updateServiceStep(section);
        break;
    case Step::completed:
        break;
    }
    // Typing the first letter makes the clear button appear, which rebuilds the toolbar around the
    // field. Without this step the second letter would go nowhere. The visibility test skips the
    // case where the new step or a running load has taken the field off the screen.
    if (searchHadFocus && m_searchField->isVisible() && !m_searchField->hasFocus()) {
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
    row->addWidget(textLabel(tr("Select Location"), TextRole::headlineLarge, header));
    row->addStretch();
    return header;
}

QWidget* RegionChurchSelectionTab::buildRoleBanner(QWidget* parent) {
    const QString text = roleBannerText();
    const StatusColours info = AppTheme::status(StatusKind::info);
    auto* banner = new QFrame(parent);
    tint(banner, QStringLiteral("roleBanner"), Tint::banner);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, isCompact() ? 6 : 10, 12, isCompact() ? 6 : 10);
    row->setSpacing(10);
    row->addWidget(iconLabel(QStringLiteral("info"), info.main, 20, banner));
    auto* label = textLabel(text, TextRole::bodyMedium, banner, QStringLiteral("roleBannerText"));
    AppTheme::setTextTone(label, TextTone::infoDark);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return banner;
}

QWidget* RegionChurchSelectionTab::buildCurrentSelectionCard(QWidget* parent) {
    const std::optional<AuthUser>& user = m_auth.currentUser();
    const std::optional<Region>& region = m_state.selectedRegion();
    auto* card = new QFrame(parent);
    if (!region) {
        tint(card, QStringLiteral("currentSelectionCard"), Tint::neutral);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        row->addWidget(iconLabel(QStringLiteral("info"), QColor(AppTheme::kTextGrey), 20, card));
        auto* text = textLabel(tr("Please select a region to begin"), TextRole::bodyMedium, card,
                               QStringLiteral("selectRegionPrompt"));
        AppTheme::setTextTone(text, TextTone::grey);
        row->addWidget(text, 1);
        return card;
    }

    const StatusColours green = AppTheme::status(StatusKind::success);
    tint(card, QStringLiteral("currentSelectionCard"), Tint::selected);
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
        AppTheme::setFontWeight(label, 700);
        label->setFullText(text);
        row->addWidget(label, 1);
        if (trailing) {
            trailing->setParent(line);
            row->addWidget(trailing);
        }
        rows->addWidget(line);
    };
    auto changeButton = [&](const QString& objectName, std::function<void()> action) {
        auto* button = new QPushButton(tr("Change"));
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
        row->addWidget(textLabel(tr("Assigned"), TextRole::labelMedium, box));
        return box;
    };
    auto divider = [&] {
        auto* line = new QFrame(card);
        line->setFrameShape(QFrame::HLine);
        rows->addWidget(line);
    };

    const bool canChangeRegion = choosesRegion(user);
    addRow(QStringLiteral("location_on"), tr("Region: %1").arg(region->regionName()), QStringLiteral("region"),
           canChangeRegion ? changeButton(QStringLiteral("regionChangeButton"), [this] { resetToRegionSelection(); })
                           : assigned(QStringLiteral("regionLock")));
    if (const std::optional<Church>& church = m_state.selectedChurch()) {
        divider();
        const bool canChange = choosesChurch(user);
        addRow(QStringLiteral("church"), tr("Church: %1").arg(church->congregationName()), QStringLiteral("church"),
               canChange ? changeButton(QStringLiteral("churchChangeButton"), [this] { resetToChurchSelection(); })
                         : assigned(QStringLiteral("churchLock")));
    }
    if (const std::optional<Service>& service = m_state.selectedService()) {
        divider();
        QWidget* trailing = m_state.services().size() >= 2
                                ? changeButton(QStringLiteral("serviceChangeButton"),
                                               [this] { auto clear = m_state.clearServiceSelection(); })
                                : nullptr;
        addRow(QStringLiteral("schedule"), tr("Service: %1").arg(service->serviceName()), QStringLiteral("service"),
               trailing);
    }
    return card;
}

QWidget* RegionChurchSelectionTab::buildCompactSelectionRow(QWidget* parent) {
    const std::optional<AuthUser>& user = m_auth.currentUser();
    auto* card = new QFrame(parent);
    tint(card, QStringLiteral("compactSelectionRow"), Tint::selected);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    auto separator = [&] {
        auto* line = new QFrame(card);
        line->setFrameShape(QFrame::VLine);
        line->setFixedWidth(1);
        line->setProperty("compactDivider", true);
        row->addWidget(line);
    };

    const bool canChangeRegion = choosesRegion(user);
    row->addWidget(buildCompactSelectionChip(
                       tr("Region:"), m_state.selectedRegion()->regionName(), !canChangeRegion, canChangeRegion,
                       QStringLiteral("regionChip"), [this] { resetToRegionSelection(); }, card),
                   1);
    if (const std::optional<Church>& church = m_state.selectedChurch()) {
        separator();
        const bool canChange = choosesChurch(user);
        row->addWidget(buildCompactSelectionChip(
                           tr("Church:"), church->congregationName(), !canChange, canChange,
                           QStringLiteral("churchChip"), [this] { resetToChurchSelection(); }, card),
                       1);
    }
    if (const std::optional<Service>& service = m_state.selectedService()) {
        separator();
        const bool tappable = m_state.services().size() >= 2;
        row->addWidget(buildCompactSelectionChip(
                           tr("Service:"), service->serviceName(), false, tappable, QStringLiteral("serviceChip"),
                           [this] { auto clear = m_state.clearServiceSelection(); }, card),
                       1);
    }
    return card;
}

// A chip has three forms: locked with a lock icon, tappable with an edit icon, or plain with
// neither. The plain form is used for the service when there are fewer than two to choose from.
// For region and church, locked is the exact opposite of tappable.
QWidget* RegionChurchSelectionTab::buildCompactSelectionChip(const QString& label, const QString& name, bool locked,
                                                             bool tappable, const QString& objectName,
                                                             std::function<void()> onTap, QWidget* parent) {
    auto* chip = new SelectionTile(parent);
    chip->setObjectName(objectName);
    chip->setProperty("locked", locked);
    chip->setProperty("tappable", tappable);
    chip->setProperty("compactChip", true);
    if (tappable) {
        connect(chip, &SelectionTile::clicked, this, std::move(onTap));
    } else {
        // The tile is a clickable widget by nature, so a chip that does nothing on a click gets a
        // plain cursor and is left out of keyboard focus.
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
    AppTheme::setFontWeight(nameLabel, 700);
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
    tint(card, objectName, Tint::error);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 6, 8);
    row->setSpacing(10);
    row->addWidget(iconLabel(QStringLiteral("error"), red.main, 20, card));
    auto* label = textLabel(text, TextRole::bodyMedium, card, objectName + QStringLiteral("Text"));
    AppTheme::setTextTone(label, TextTone::errorDark);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    auto* close = new QToolButton(card);
    close->setObjectName(objectName + QStringLiteral("Close"));
    close->setToolTip(tr("Dismiss"));
    close->setIcon(MaterialIcons::icon(QStringLiteral("close"), red.dark));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, std::move(onClose));
    row->addWidget(close);
    return card;
}

// Serves both for lists that came back empty and for searches without a match, so the button's
// text, name and action come from the caller. The stretches above and below keep the group in the
// middle of the free height.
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
    AppTheme::setTextTone(label, TextTone::grey);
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

// Takes over the grid, which comes without a parent, by way of the holder. The grid needs its
// object name before this call because the scroll area's name is derived from it: regionGrid gives
// regionGridScroll.
QWidget* RegionChurchSelectionTab::buildScrollingGrid(QWidget* grid, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(grid->objectName() + QStringLiteral("Scroll"));
    // Lets the holder follow the width of the view, so the grid is laid out again on a resize
    // instead of keeping its first width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the tiles' shadows at the edges.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(4, 4, 4, 8);
    layout->addWidget(grid);
    // Takes up the spare height, so a few tiles stay at the top instead of spreading out.
    layout->addStretch();
    scroll->setWidget(holder);
    return scroll;
}

// A trailing widget is moved into the row, so it may come with another parent. Null gives a title
// alone.
QWidget* RegionChurchSelectionTab::buildStepTitle(const QString& text, QWidget* trailing, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        textLabel(text, isCompact() ? TextRole::titleMedium : TextRole::titleLarge, row, QStringLiteral("stepTitle")));
    layout->addStretch();
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing);
    }
    return row;
}

QWidget* RegionChurchSelectionTab::buildRefreshRegionsButton(QWidget* parent) {
    auto* refresh = new QToolButton(parent);
    refresh->setObjectName(QStringLiteral("refreshRegionsButton"));
    refresh->setToolTip(tr("Refresh regions"));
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
    return refresh;
}

namespace {

// The key of a tile grid: the tiles in order, and the shape the window gives them.
template <typename List, typename Name> QString gridKey(const List& items, Name name, const QWidget* window) {
    // At normal height a window 1000 wide starts the key with 3 columns and ratio 3. Widening it
    // to 1100 gives the same key, so the tiles and the scroll position stay; at 1250 the key
    // starts with 4 and 3.5 and the grid is rebuilt. An empty list leaves just these two fields,
    // which still differ from the loading key.
    QStringList parts{
        QString::number(RegionChurchSelectionTab::regionGridColumns(window->width(), window->height())),
        QString::number(RegionChurchSelectionTab::regionGridAspectRatio(window->width(), window->height()))};
    for (const auto& item : items) {
        // A renamed, added, removed or moved item changes the key, because both id and name go in,
        // in list order.
        parts << QString::number(item.id()) + name(item);
    }
    return parts.join(QChar(0x1F));
}

// The leading 1 tells an error with an empty text, which gives 1, from no error at all, which
// gives an empty key.
QString errorKey(const std::optional<QString>& error) {
    return error ? QStringLiteral("1") + *error : QString();
}

} // namespace

void RegionChurchSelectionTab::updateRegionStep(QWidget* section) {
    const bool loading = m_state.isLoadingRegions();
    m_stepParts->update(0, QString::number(loading), [&] {
        return buildStepTitle(tr("Step 1: Select Region"), buildRefreshRegionsButton(section), section);
    });
    const std::optional<QString>& error = m_state.regionsError();
    m_stepParts->update(1, errorKey(error), [&]() -> QWidget* {
        return error ? buildErrorCard(
                           *error, QStringLiteral("regionsError"), [this] { m_state.clearRegionError(); }, section)
                     : nullptr;
    });
    const QString bodyKey = loading ? QStringLiteral("loading")
                                    : gridKey(
                                          m_state.regions(), [](const Region& r) { return r.regionName(); }, window());
    m_stepParts->update(
        2, bodyKey,
        [&] {
            return buildTileStepBody({.isLoading = loading,
                                      .isEmpty = m_state.regions().isEmpty(),
                                      .emptyIcon = QStringLiteral("location_off"),
                                      .emptyText = tr("No regions available"),
                                      .retryName = QStringLiteral("retryRegionsButton"),
                                      .onRetry = [this] { auto load = m_state.loadRegions(); },
                                      .gridName = QStringLiteral("regionGrid"),
                                      .addTiles =
                                          [this](SelectionGrid* grid) {
                                              for (const Region& region : m_state.regions()) {
                                                  auto* tile = new RegionCard(region, isCompact());
                                                  connect(tile, &SelectionTile::clicked, this, [this, region] {
                                                      auto select = m_state.selectRegion(region);
                                                  });
                                                  grid->addTile(tile);
                                              }
                                          }},
                                     section);
        },
        1);
}

void RegionChurchSelectionTab::updateChurchStep(QWidget* section) {
    const std::optional<Region>& region = m_state.selectedRegion();
    const QString title = tr("Step 2: Select Church in %1").arg(region ? region->regionName() : QString());
    m_stepParts->update(0, title, [&] { return buildStepTitle(title, nullptr, section); });
    const std::optional<QString>& error = m_state.churchesError();
    m_stepParts->update(1, errorKey(error), [&]() -> QWidget* {
        return error ? buildErrorCard(
                           *error, QStringLiteral("churchesError"), [this] { m_state.clearChurchError(); }, section)
                     : nullptr;
    });
    const bool loading = m_state.isLoadingChurches();
    const QString bodyKey =
        loading ? QStringLiteral("loading")
                : gridKey(
                      m_state.churches(), [](const Church& c) { return c.congregationName(); }, window());
    m_stepParts->update(
        2, bodyKey,
        [&] {
            return buildTileStepBody({.isLoading = loading,
                                      .isEmpty = m_state.churches().isEmpty(),
                                      .emptyIcon = QStringLiteral("church"),
                                      .emptyText = tr("No churches available in this region"),
                                      .retryName = QStringLiteral("retryChurchesButton"),
                                      .onRetry =
                                          [this] {
                                              if (const std::optional<Region>& r = m_state.selectedRegion()) {
                                                  auto load = m_state.loadChurchesByRegion(r->id());
                                              }
                                          },
                                      .gridName = QStringLiteral("churchGrid"),
                                      .addTiles =
                                          [this](SelectionGrid* grid) {
                                              for (const Church& church : m_state.churches()) {
                                                  auto* tile = new ChurchCard(church, isCompact());
                                                  connect(tile, &SelectionTile::clicked, this, [this, church] {
                                                      auto select = m_state.selectChurch(church);
                                                  });
                                                  grid->addTile(tile);
                                              }
                                          }},
                                     section);
        },
        1);
}

QWidget* RegionChurchSelectionTab::buildTileStepBody(TileStepBody body, QWidget* parent) {
    if (body.isLoading) {
        auto* box = new QWidget(parent);
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(new CircularProgress(40, box), 0, Qt::AlignCenter);
        return box;
    }
    if (body.isEmpty) {
        return buildEmptyState(body.emptyIcon, body.emptyText, tr("Retry"), body.retryName, std::move(body.onRetry),
                               parent);
    }
    QPointer<RegionChurchSelectionTab> self(this);
    auto* grid = new SelectionGrid(
        [self](int) { return self ? regionGridColumns(self->window()->width(), self->window()->height()) : 1; },
        regionGridAspectRatio(window()->width(), window()->height()), 12);
    grid->setObjectName(body.gridName);
    body.addTiles(grid);
    return buildScrollingGrid(grid, parent);
}

QWidget* RegionChurchSelectionTab::buildServiceToolbar(QWidget* parent) {
    const std::optional<Church>& church = m_state.selectedChurch();
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("serviceToolbar"));
    auto* toolbar = new QHBoxLayout(bar);
    toolbar->setContentsMargins(0, 0, 0, 0);
    toolbar->setSpacing(8);
    m_searchField->setParent(bar);
    m_searchField->setPlaceholderText(
        tr("Search services at %1...").arg(church ? church->congregationName() : QString()));
    toolbar->addWidget(m_searchField, 1);
    m_searchField->show();
    if (!m_state.serviceSearchQuery().isEmpty()) {
        auto* clear = new QToolButton(bar);
        clear->setObjectName(QStringLiteral("clearServiceSearchButton"));
        clear->setToolTip(tr("Clear search"));
        clear->setIcon(MaterialIcons::icon(QStringLiteral("close"), QColor(AppTheme::kTextGrey)));
        clear->setCursor(Qt::PointingHandCursor);
        connect(clear, &QToolButton::clicked, this, [this] {
            m_searchField->clear();
            m_state.clearServiceSearch();
        });
        toolbar->addWidget(clear);
    }
    auto* refresh = new QToolButton(bar);
    refresh->setObjectName(QStringLiteral("refreshServicesButton"));
    refresh->setToolTip(tr("Refresh services"));
    refresh->setIcon(MaterialIcons::icon(QStringLiteral("refresh"), QColor(AppTheme::kBrandIndigo)));
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setFixedSize(40, 40);
    connect(refresh, &QToolButton::clicked, this, [this] { auto load = m_state.loadServices(); });
    toolbar->addWidget(refresh);
    auto* create = new QPushButton(tr("Create Service"), bar);
    create->setObjectName(QStringLiteral("openCreateServiceButton"));
    create->setIcon(MaterialIcons::icon(QStringLiteral("add"), Qt::white));
    create->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonKind(create, AppTheme::ButtonKind::warning);
    connect(create, &QPushButton::clicked, this, &RegionChurchSelectionTab::showCreateServiceDialog);
    toolbar->addWidget(create);
    create->setVisible(m_isServiceCreationAllowed);
    return bar;
}

QWidget* RegionChurchSelectionTab::buildServiceBody(QWidget* parent) {
    const QString& query = m_state.serviceSearchQuery();
    if (m_state.isLoadingServices()) {
        auto* box = new QWidget(parent);
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(new CircularProgress(40, box), 0, Qt::AlignCenter);
        return box;
    }
    if (!m_state.filteredServices().isEmpty()) {
        QPointer<RegionChurchSelectionTab> self(this);
        const bool compact = isCompact();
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
        return buildScrollingGrid(grid, parent);
    }
    if (!query.isEmpty()) {
        return buildEmptyState(
            QStringLiteral("schedule"), tr("No services found matching \"%1\"").arg(query), tr("Clear Search"),
            QStringLiteral("clearSearchButton"),
            [this] {
                m_searchField->clear();
                m_state.clearServiceSearch();
            },
            parent);
    }
    return buildEmptyState(
        QStringLiteral("schedule"), tr("No services available"), tr("Retry"), QStringLiteral("retryServicesButton"),
        [this] { auto load = m_state.loadServices(); }, parent);
}

void RegionChurchSelectionTab::setServiceCreationAllowed(bool allowed) {
    if (allowed != m_isServiceCreationAllowed) {
        m_isServiceCreationAllowed = allowed;
        redraw();
    }
}

void RegionChurchSelectionTab::updateServiceStep(QWidget* section) {
    const QString& query = m_state.serviceSearchQuery();
    const std::optional<Church>& church = m_state.selectedChurch();
    const bool loading = m_state.isLoadingServices();
    m_stepParts->update(0, QString(), [&] { return buildStepTitle(tr("Step 3: Select Service"), nullptr, section); });
    // The toolbar holds the search field: it is rebuilt only when the clear button comes or goes,
    // so typing keeps the field where it is.
    const QString toolbarKey = loading ? QString()
                                       : QStringLiteral("1%1%2 %3")
                                             .arg(query.isEmpty())
                                             .arg(m_isServiceCreationAllowed)
                                             .arg(church ? church->congregationName() : QString());
    m_stepParts->update(1, toolbarKey, [&]() -> QWidget* { return loading ? nullptr : buildServiceToolbar(section); });
    const QString summary =
        loading || query.isEmpty()
            ? QString()
            : tr("Found %1 services matching \"%2\"").arg(m_state.filteredServices().size()).arg(query);
    m_stepParts->update(2, summary, [&]() -> QWidget* {
        return summary.isEmpty()
                   ? nullptr
                   : textLabel(summary, TextRole::bodySmall, section, QStringLiteral("serviceSearchSummary"));
    });
    const std::optional<QString>& error = m_state.servicesError();
    m_stepParts->update(3, errorKey(error), [&]() -> QWidget* {
        return error ? buildErrorCard(
                           *error, QStringLiteral("servicesError"), [this] { m_state.clearServiceError(); }, section)
                     : nullptr;
    });
    QString bodyKey;
    if (loading) {
        bodyKey = QStringLiteral("loading");
    } else if (m_state.filteredServices().isEmpty()) {
        bodyKey = QStringLiteral("empty ") + query;
    } else {
        QStringList parts;
        for (const Service& service : m_state.filteredServices()) {
            parts << QString::number(service.id()) + service.serviceName();
        }
        bodyKey = parts.join(QChar(0x1F));
    }
    m_stepParts->update(
        4, bodyKey, [&] { return buildServiceBody(section); }, 1);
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
    auto* title =
        textLabel(tr("Setup Complete!"), TextRole::headlineLarge, section, QStringLiteral("setupCompleteTitle"));
    AppTheme::setTextTone(title, TextTone::successDark);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint = textLabel(tr("You can now scan attendance cards."), TextRole::bodyLarge, section);
    AppTheme::setTextTone(hint, TextTone::grey);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto* start = new QPushButton(tr("Start Scanning"), section);
    start->setObjectName(QStringLiteral("startScanningButton"));
    start->setIcon(MaterialIcons::icon(QStringLiteral("contactless"), Qt::white));
    start->setIconSize(QSize(22, 22));
    start->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonKind(start, AppTheme::ButtonKind::success);
    connect(start, &QPushButton::clicked, this, [this] {
        if (m_switchToTab) {
            m_switchToTab(kScannerTabIndex);
        }
    });
    layout->addWidget(start, 0, Qt::AlignHCenter);
    layout->addStretch();
    return section;
}

// The dialog is opened without blocking, so this method returns while it is still on the screen
// and the dialog must live on the heap. It deletes itself when closed, and as a child of the tab
// it also goes if the tab is destroyed first.
void RegionChurchSelectionTab::showCreateServiceDialog() {
    auto* dialog = new CreateServiceDialog(m_state, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// The buttons appear by the user's role, but this follows the lock in the state, so a click on a
// locked region changes nothing. Clearing all choices makes currentStep() answer with the region
// step again.
void RegionChurchSelectionTab::resetToRegionSelection() {
    if (!m_state.isRegionLocked()) {
        auto clear = m_state.clearAllSelections();
    }
}

// The service goes together with the church, because the services offered belong to the chosen
// church. The region stays, so the tab returns to the church step rather than to the start.
void RegionChurchSelectionTab::resetToChurchSelection() {
    if (!m_state.isChurchLocked()) {
        auto clear = m_state.clearChurchAndServiceSelection();
    }
}

} // namespace pewmark
