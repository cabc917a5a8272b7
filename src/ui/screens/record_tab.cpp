/*
 * Lets the usher record attendance for a chosen date and time instead of the present moment. The
 * chosen date and time are the shared state: manual check-ins and registrations combine them at
 * the moment of use, card scans get them through an override published to the state hub, and the
 * history panel lists the chosen day. chooseDate() and chooseTime() store a choice, redraw and
 * publish it, in that order. Signals from the hub, the selection and the connectivity service lead
 * back to redraw() or to a new load. While offline, the content is blurred, disabled and covered.
 */
#include "screens/record_tab.h"

#include "models/attendance_time.h"
#include "screens/attendance_history_panel.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/controls_panel_layout.h"
#include "widgets/people_search_card.h"
#include "widgets/register_person_card.h"
#include "widgets/scan_result_display.h"
#include "widgets/session_header.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace pewmark {

namespace {

// A day in microseconds, 86,400,000,000. That does not fit in 32 bits, so the product starts from
// a 64-bit literal.
constexpr std::int64_t kDayUs = 24LL * 3600 * 1'000'000;

// Covers the whole tab while offline: a light grey tint over the blurred content, a cloud icon and
// a line of text. It takes every pointer event over the tab, so nothing beneath can be used.
class OfflineOverlay : public QWidget {
    // Gives this class tr() with its own translation context without making it a Q_OBJECT.
    Q_DECLARE_TR_FUNCTIONS(OfflineOverlay)

public:
    explicit OfflineOverlay(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("offlineOverlay"));
        auto* column = new QVBoxLayout(this);
        // Equal stretches here and at the end hold the icon and the text in the middle at any
        // height.
        column->addStretch(1);
        auto* icon = new QLabel(this);
        icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("cloud_off"), QColor(AppTheme::kTextGrey), 40, 2.0));
        icon->setFixedSize(40, 40);
        icon->setScaledContents(true);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = new QLabel(tr("Only available when online"), this);
        text->setObjectName(QStringLiteral("offlineOverlayText"));
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor tint(AppTheme::kWindowBackground);
        // At 0.6 the tint covers most of the picture and lets 40 percent of the blurred content
        // through.
        tint.setAlphaF(0.6f);
        p.fillRect(rect(), tint);
    }
    // Accepting matters: an ignored mouse or wheel event is passed on to the parent widget, which
    // is the tab.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

// Gives the three day buttons their common look; which of them is lit is decided later in
// updateDateTimeCard().
QPushButton* toggle(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("dateToggle", true);
    return button;
}

} // namespace

RecordTab::RecordTab(AppState& state, QWidget* parent, Options options, const Clock& clock)
    : QWidget(parent)
    , m_state(state)
    , m_appState(&state)
    , m_options(options)
    , m_clock(clock) {
    setObjectName(QStringLiteral("recordTab"));
    // Date and time come from one reading of the clock, so they cannot fall on two sides of
    // midnight. Seconds are dropped: 10:42:37 gives 10:42.
    const DateTime now = m_clock.now();
    m_chosenDate = portalDate(now);
    m_chosenTime = QTime(portalTime(now).hour(), portalTime(now).minute());
    if (m_state.selectedService()) {
        m_lastServiceId = m_state.selectedService()->id();
    }

    // The controls and the panel sit in a widget of their own, so it can be blurred and disabled
    // while the overlay, its sibling, stays sharp and active.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("recordContent"));
    m_layout = std::make_unique<ControlsPanelLayout>(m_content, QStringLiteral("recordControls"));
    QWidget* column = m_layout->column();

    m_header = new SessionHeader(QStringLiteral("edit_calendar"), tr("Record Mode"), column);
    m_layout->addControl(m_header);
    // Card scans and check-ins made here are told here by the same display as on the scanner tab;
    // its idle look names the moment they are stamped with.
    m_result = new ScanResultDisplay(m_state,
                                     {.recordedDuration = m_options.outcomeDuration,
                                      .alreadyDuration = m_options.outcomeDuration,
                                      .refusedDuration = m_options.refusedDuration},
                                     column);
    m_result->setObjectName(QStringLiteral("recordScanResult"));
    m_layout->addControl(m_result);
    m_dateTimeCard = buildDateTimeCard(column);
    m_layout->addControl(m_dateTimeCard);
    // The callback combines date and time when a person is checked in, not when the card is built,
    // so a later choice counts. The task is not awaited; it runs on after the local variable is
    // gone.
    m_search = new PeopleSearchCard(
        m_state,
        {.listMaxHeight = 180, .photoSize = 32, .buttonHeight = 28, .searchDebounce = m_options.searchDebounce},
        [this](const Person& person) { auto checkIn = m_state.submitManualAttendance(person, getCombinedDateTime()); },
        column);
    m_layout->addControl(m_search);
    m_register = new RegisterPersonCard(
        m_state, 45,
        [this](const QString& name, const QString& phone) {
            // Uses the same chosen moment as a manual check-in, again read at the time of the
            // call.
            auto registration = m_state.submitNewPersonAttendance(name, phone, getCombinedDateTime());
        },
        column);
    m_layout->addControl(m_register);

    // The date chip at the right end of the panel's header.
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("dateChip"));
    chip->setAttribute(Qt::WA_StyledBackground, true);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(10, 4, 12, 4);
    chipRow->setSpacing(4);
    auto* chipIcon = new QLabel(chip);
    chipIcon->setPixmap(
        MaterialIcons::pixmap(QStringLiteral("calendar_today"), QColor(AppTheme::kBrandIndigo), 14, 2.0));
    chipIcon->setFixedSize(14, 14);
    chipIcon->setScaledContents(true);
    chipRow->addWidget(chipIcon);
    m_dateChipText = new QLabel(chip);
    m_dateChipText->setObjectName(QStringLiteral("dateChipText"));
    chipRow->addWidget(m_dateChipText);

    AttendanceHistoryPanel::Options panelOptions;
    panelOptions.isCompact = false;
    panelOptions.headerTrailing = chip;
    // Reads the chosen date at each press, so a refresh loads the day now on show.
    panelOptions.onRefresh = [this] { auto load = m_state.loadFirstPage(portalDateTime(m_chosenDate)); };
    panelOptions.highlightDuration = m_options.panelHighlightDuration;
    m_panel = new AttendanceHistoryPanel(m_state, std::move(panelOptions), m_content);
    m_layout->setPanel(m_panel);

    // A direct child of the tab and in no layout: resizeEvent() sizes it and redraw() decides when
    // it is shown.
    m_overlay = new OfflineOverlay(this);
    m_overlay->hide();

    // Told by the selection before the redraw, as before: the listing of another service is asked
    // for at once.
    connect(&m_state.selection(), &SelectionState::serviceChanged, this, &RecordTab::handleServiceChange);
    connect(&m_state, &AppState::changed, this, &RecordTab::redraw);
    connect(&m_state.connectivityService(), &ConnectivityService::changed, this, &RecordTab::redraw);
    // Coming back to the application loads the first page again, as the listing may have changed
    // in the meantime.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
        if (appState == Qt::ApplicationActive) {
            fetchAttendanceIfReady();
        }
    });
    // Put off until the event loop runs, so the hub is called after the constructor has returned.
    // The scan time goes out before the load is started. With the tab as context, the call is
    // dropped if the tab is destroyed first.
    QTimer::singleShot(0, this, [this] {
        publishScanTime();
        fetchAttendanceIfReady();
    });
    redraw();
}

RecordTab::~RecordTab() {
    // Scans are stamped with the current time again once the tab is gone.
    if (m_appState) {
        m_appState->setScanTimeOverride(std::nullopt);
    }
}

QDate RecordTab::getLastSunday(const QDate& day) {
    // The result lies one to seven days back and is not the day itself: Wednesday (3) goes back 3
    // days to Sunday, while Sunday (7) has remainder 0 and goes back a full 7.
    const int weekday = day.dayOfWeek(); // Monday 1 .. Sunday 7
    return day.addDays(-(weekday % 7 == 0 ? 7 : weekday % 7));
}

// The caller passes in today, so the wording does not depend on a clock here. Days other than
// today and yesterday, future ones included, are written as numbers without leading zeros: March 5
// begins with 3/5.
QString RecordTab::formatDateShort(const QDate& day, const QDate& today) {
    if (day == today) {
        return tr("Today");
    }
    if (day == today.addDays(-1)) {
        return tr("Yesterday");
    }
    return tr("%1/%2/%3", "month/day/year").arg(day.month()).arg(day.day()).arg(day.year());
}

QString RecordTab::formatTime24(const QTime& time) {
    // Both parts are padded to two digits, so five past nine reads 09:05.
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// Reads the chosen date and time as the portal's clock, whatever zone the PC is in, with the
// seconds at zero.
DateTime RecordTab::getCombinedDateTime() const {
    return portalDateTime(m_chosenDate, QTime(m_chosenTime.hour(), m_chosenTime.minute()));
}

// The hub is handed a finished value that does not follow the members, so this has to be called
// after each change of the chosen date or time.
void RecordTab::publishScanTime() {
    m_state.setScanTimeOverride(getCombinedDateTime());
}

// Without a service there is nothing to list, and a load already under way is left to finish
// instead of being doubled.
void RecordTab::fetchAttendanceIfReady() {
    if (!m_state.selectedService() || m_state.isLoadingAttendance()) {
        return;
    }
    auto load = m_state.loadFirstPage(portalDateTime(m_chosenDate));
}

// The member is set first because the redraw, the published scan time and the listing below all
// read it.
void RecordTab::chooseDate(const QDate& date) {
    m_chosenDate = date;
    redraw();
    publishScanTime();
    // The listing is of the portal's day: its midnight stands for it.
    auto select = m_state.selectDate(portalDateTime(m_chosenDate));
}

// Asks for no new listing, since the listing goes by the day and the time does not change which
// day is shown.
void RecordTab::chooseTime(const QTime& time) {
    m_chosenTime = QTime(time.hour(), time.minute());
    redraw();
    publishScanTime();
}

// Creates the widgets and their connections; updateDateTimeCard() fills in the button texts and
// sets what is enabled, which is why both pickers start with an empty text.
QWidget* RecordTab::buildDateTimeCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("dateTimeCard"));
    AppTheme::makeCard(card, 2);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* toggles = new QHBoxLayout;
    toggles->setSpacing(8);
    m_todayToggle = toggle(tr("Today"), QStringLiteral("todayToggle"), card);
    m_yesterdayToggle = toggle(tr("Yesterday"), QStringLiteral("yesterdayToggle"), card);
    m_lastSundayToggle = toggle(tr("Last Sun"), QStringLiteral("lastSundayToggle"), card);
    for (QPushButton* button : {m_todayToggle, m_yesterdayToggle, m_lastSundayToggle}) {
        toggles->addWidget(button, 1);
    }
    // Today is worked out at the press, here and in the two buttons below, so a tab left open past
    // midnight still picks the right day.
    connect(m_todayToggle, &QPushButton::clicked, this, [this] { chooseDate(portalDate(m_clock.now())); });
    connect(m_yesterdayToggle, &QPushButton::clicked, this,
            [this] { chooseDate(portalDate(m_clock.now()).addDays(-1)); });
    connect(m_lastSundayToggle, &QPushButton::clicked, this,
            [this] { chooseDate(getLastSunday(portalDate(m_clock.now()))); });
    layout->addLayout(toggles);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    m_dateButton = new QPushButton(
        MaterialIcons::icon(QStringLiteral("calendar_today"), QColor(AppTheme::kBrandIndigo)), QString(), card);
    m_dateButton->setObjectName(QStringLiteral("dateButton"));
    AppTheme::setButtonKind(m_dateButton, AppTheme::ButtonKind::outlined);
    connect(m_dateButton, &QPushButton::clicked, this, &RecordTab::openDatePicker);
    pickers->addWidget(m_dateButton, 1);
    m_timeButton = new QPushButton(MaterialIcons::icon(QStringLiteral("access_time"), QColor(AppTheme::kBrandIndigo)),
                                   QString(), card);
    m_timeButton->setObjectName(QStringLiteral("timeButton"));
    AppTheme::setButtonKind(m_timeButton, AppTheme::ButtonKind::outlined);
    connect(m_timeButton, &QPushButton::clicked, this, &RecordTab::openTimePicker);
    pickers->addWidget(m_timeButton, 1);
    layout->addLayout(pickers);
    m_zoneNote = new QLabel(tr("Times in %1", "the portal's time zone").arg(portalZoneText()), card);
    m_zoneNote->setObjectName(QStringLiteral("zoneNote"));
    m_zoneNote->setToolTip(tr("The portal's time zone: the list below shows the same clock"));
    layout->addWidget(m_zoneNote);
    return card;
}

void RecordTab::openDatePicker() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("datePickerDialog"));
    dialog->setWindowTitle(tr("Select date"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    AppTheme::styleCalendar(calendar);
    calendar->setMinimumDate(QDate(2020, 1, 1));
    // Future days may be chosen too, up to a year ahead.
    calendar->setMaximumDate(portalDate(m_clock.now().addMicroseconds(365 * kDayUs)));
    // Comes after the range is set, because the calendar keeps its selection between the minimum
    // and maximum dates.
    calendar->setSelectedDate(m_chosenDate);
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // Qt's own button texts are translated only where Qt's translations are installed; a door PC
    // has none.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The calendar can still be read here: closing deletes the dialog with a deferred delete,
    // which takes effect after this handler has run. Cancel does not emit accepted, so the chosen
    // date stays.
    connect(dialog, &QDialog::accepted, this, [this, calendar] {
        chooseDate(calendar->selectedDate());
    });
    // Returns at once and lets the event loop go on, unlike exec(); the choice arrives through the
    // connection above.
    dialog->open();
}

void RecordTab::openTimePicker() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("timePickerDialog"));
    dialog->setWindowTitle(tr("Select time"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* edit = new QTimeEdit(m_chosenTime, dialog);
    edit->setObjectName(QStringLiteral("timePickerEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    layout->addWidget(edit);
    // Asked for the chosen moment rather than for now, as the distance between two zones can
    // change over the year.
    if (pcZoneDiffersFromPortal(getCombinedDateTime())) {
        auto* zone = new QLabel(tr("Times in %1", "the portal's time zone").arg(portalZoneText()), dialog);
        zone->setObjectName(QStringLiteral("timePickerZone"));
        layout->addWidget(zone);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // Qt's own button texts are translated only where Qt's translations are installed; a door PC
    // has none.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // As with the date, the choice is taken over on OK alone, while the editor still exists.
    connect(dialog, &QDialog::accepted, this, [this, edit] { chooseTime(edit->time()); });
    dialog->open();
}

void RecordTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Neither widget is in a layout of the tab, so both are stretched over it by hand. The redraw
    // then picks the arrangement for the new width.
    m_content->setGeometry(rect());
    m_overlay->setGeometry(rect());
    redraw();
}

bool RecordTab::isOverlayShown() const {
    // Tests the overlay's own hidden flag. isVisible() would be false while the tab itself is not
    // shown, and redraw() would then set up the blur again on each call.
    return !m_overlay->isHidden();
}

void RecordTab::redraw() {
    applyLayout();
    // Measured on the window, not on the tab, as applyLayout() does with its height.
    m_result->setCompact(window()->height() < kCompactHeight);
    m_header->setSelection(m_state.selectedChurch(), m_state.selectedService());
    updateDateTimeCard();
    m_search->refresh();
    m_register->refresh();

    const bool offline = !m_state.isOnline();
    // Acts on a change of the online state alone, so the frequent redraws do not build a new
    // effect each time.
    if (offline != isOverlayShown()) {
        if (offline) {
            // The factor below is about 3.33, so a sigma of 3 would give a radius of about 10. The
            // content takes ownership of the effect.
            auto* blur = new QGraphicsBlurEffect(m_content);
            // Qt's blur radius is where the Gaussian has fallen to 1/255: sigma * sqrt(2 ln 255).
            blur->setBlurRadius(kOverlayBlurSigma * std::sqrt(2.0 * std::log(255.0)));
            blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
            m_content->setGraphicsEffect(blur);
            m_overlay->show();
            m_overlay->raise();
        } else {
            // Setting null removes the blur, and Qt deletes the effect that was installed.
            m_content->setGraphicsEffect(nullptr);
            m_overlay->hide();
        }
        // Keyboard use is blocked too, not only the pointer.
        m_content->setEnabled(!offline);
    }
}

void RecordTab::handleServiceChange(const std::optional<Service>& service) {
    const std::optional<std::int64_t> id = service ? std::optional<std::int64_t>(service->id()) : std::nullopt;
    if (!id) {
        m_lastServiceId.reset();
        return;
    }
    m_lastServiceId = id;
    const std::int64_t newId = *id;
    // Loads after the selection has finished telling its listeners. The id is captured and
    // compared again: if service 4 is replaced by 9 before this runs, the call for 4 returns and
    // the one for 9 does the loading.
    QTimer::singleShot(0, this, [this, newId] {
        if (!m_state.selectedService() || m_state.selectedService()->id() != newId) {
            return;
        }
        // Both lists are emptied before the load, so entries of the previous service do not stand
        // under the new one while it runs.
        m_state.clearFetchedAttendance();
        m_state.clearTodayAttendance();
        auto load = m_state.loadFirstPage(portalDateTime(m_chosenDate));
    });
}

void RecordTab::applyLayout() {
    // The width is the tab's own and the height is the window's; the result says whether the wide
    // arrangement is in use.
    m_isWide = m_layout->apply(width(), window()->height(), kWideWidth);
}

void RecordTab::updateDateTimeCard() {
    const DateTime now = m_clock.now();
    // Worked out anew on each redraw, so after midnight the buttons and texts move on with the
    // next one.
    const QDate today = portalDate(now);
    const bool hasService = m_state.selectedService().has_value();
    const struct {
        QPushButton* button;
        QDate target;
    } toggles[] = {
        {m_todayToggle, today}, {m_yesterdayToggle, today.addDays(-1)}, {m_lastSundayToggle, getLastSunday(today)}};
    for (const auto& t : toggles) {
        // Two buttons can be lit at once: on a Monday, yesterday and last Sunday are the same day.
        // With another date chosen, none is.
        const bool selected = m_chosenDate == t.target;
        // Restyling is done just for a button whose state has changed, as this runs on each
        // redraw.
        if (t.button->property("selected").toBool() != selected) {
            t.button->setProperty("selected", selected);
            AppTheme::repolish(t.button);
        }
        t.button->setEnabled(hasService);
    }
    m_dateButton->setEnabled(hasService);
    m_timeButton->setEnabled(hasService);
    const QString dateText = formatDateShort(m_chosenDate, today);
    // Said only where it matters: on a PC in the portal's zone the two clocks read alike.
    m_zoneNote->setVisible(pcZoneDiffersFromPortal(getCombinedDateTime()));
    m_dateButton->setText(dateText);
    m_timeButton->setText(formatTime24(m_chosenTime));
    // Today gets a separate translation for use inside a sentence, as in "record it for today
    // 09:30". The comparison works because formatDateShort() returns the same translated word;
    // other dates go in unchanged.
    m_result->setIdleText(
        tr("Tap a card to record it for %1 %2")
            .arg(dateText == tr("Today") ? tr("today", "inside a sentence") : dateText, formatTime24(m_chosenTime)),
        tr("Record mode: the chosen date and time, not now"));
    m_dateChipText->setText(dateText);
}

} // namespace pewmark
