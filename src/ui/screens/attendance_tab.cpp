/*
 * Builds the scanner tab and turns card input, hand check-ins and registrations into calls on
 * AppState. What is shown comes back the other way: AppState emits changed, and redraw reads the
 * state again for the layout, the header, the pad and the cards, repeated by a ticker while the
 * tab is visible. The day's listing is asked for at start, on return to the application, when
 * another day was left behind, and after a change of service. Timer callbacks test m_isDisposed
 * before they touch anything.
 */
#include "screens/attendance_tab.h"

#include "models/attendance_time.h"
#include "platform/app_language.h"
#include "platform/key_capture_filter.h"
#include "platform/trace.h"
#include "screens/attendance_history_panel.h"
#include "state/app_state.h"
#include "widgets/attendance_format.h"
#include "widgets/check_in_again_dialog.h"
#include "widgets/controls_panel_layout.h"
#include "widgets/headcount_card.h"
#include "widgets/people_search_card.h"
#include "widgets/register_person_card.h"
#include "widgets/scan_result_display.h"
#include "widgets/session_header.h"

#include <QApplication>
#include <QLineEdit>

namespace pewmark {

AttendanceTab::AttendanceTab(AppState& state, QWidget* parent, Options options, const Clock& clock)
    : QWidget(parent)
    , m_state(state)
    , m_options(options)
    , m_clock(clock) {
    setObjectName(QStringLiteral("attendanceTab"));
    // Seeded here so that the first service change can report which service it came from.
    if (m_state.selectedService()) {
        m_lastServiceId = m_state.selectedService()->id();
    }

    m_layout = std::make_unique<ControlsPanelLayout>(this, QStringLiteral("scannerControls"));
    QWidget* column = m_layout->column();

    m_header = new SessionHeader(QStringLiteral("nfc"), tr("Scanner"), column);
    m_layout->addControl(m_header);
    m_pad = new ScanResultDisplay(m_state,
                                  {.withCardInput = true,
                                   .recordedDuration = m_options.successDuration,
                                   .alreadyDuration = m_options.alreadyDuration,
                                   .refusedDuration = m_options.refusedDuration},
                                  column);
    m_pad->setObjectName(QStringLiteral("landingPad"));
    m_layout->addControl(m_pad);
    m_headcount = new HeadcountCard(m_state, column);
    m_layout->addControl(m_headcount);
    m_search = new PeopleSearchCard(
        m_state,
        {.listMaxHeight = 160,
         .photoSize = 30,
         .buttonHeight = 26,
         .searchDebounce = m_options.searchDebounce,
         .marksCheckedIn = true},
        [this](const Person& person) { checkInByHand(person); }, column);
    m_layout->addControl(m_search);
    m_register = new RegisterPersonCard(
        m_state, 40, [this](const QString& name, const QString& phone) { submitNewPerson(name, phone); }, column);
    m_layout->addControl(m_register);

    AttendanceHistoryPanel::Options panelOptions;
    panelOptions.onRefresh = [this] { auto load = m_state.loadFirstPage(m_clock.now()); };
    panelOptions.highlightDuration = m_options.panelHighlightDuration;
    m_panel = new AttendanceHistoryPanel(m_state, std::move(panelOptions), this);
    m_layout->setPanel(m_panel);

    QLineEdit* input = m_pad->input();
    KeyCaptureFilter::refuseInputMethod(input);
    // textEdited fires only for edits by the user, so the clear() in handleCardInput does not come
    // back through here. Each keystroke hands over the whole text so far, not just the new
    // character.
    connect(input, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.isEmpty()) {
            m_state.handleCardInput(text);
        }
    });
    connect(input, &QLineEdit::returnPressed, this, &AttendanceTab::handleCardInput);

    // Told by the selection before the redraw, as before: the listing of another service is asked
    // for at once.
    connect(&m_state.selection(), &SelectionState::serviceChanged, this, &AttendanceTab::handleServiceChange);
    connect(&m_state, &AppState::changed, this, &AttendanceTab::redraw);
    // Redraws with the passing of time, when no change of state would cause it. A hidden tab skips
    // the work, although the timer keeps running.
    connect(&m_refreshTicker, &QTimer::timeout, this, [this] {
        if (!m_isDisposed && isVisible()) {
            redraw();
        }
    });
    m_refreshTicker.start(m_options.refreshTicker);
    connect(&m_pulseTimer, &QTimer::timeout, this, [this] {
        if (m_isDisposed || !isVisible()) {
            return;
        }
        // Comparing with == is exact here, because the member only ever holds the literals 0.2 and
        // 0.4: 0.2 becomes 0.4, and the next pulse brings it back.
        m_glowOpacity = m_glowOpacity == 0.2 ? 0.4 : 0.2;
        // The glow alone: the rest is kept current by the state hub's changes and the ticker, and
        // redrawing it all at every pulse was half of what an idle scanner costs.
        m_pad->setGlowOpacity(m_glowOpacity);
    });
    m_pulseTimer.start(m_options.pulse);
    // The operating system reports the application active again: the day may have moved on.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
        if (appState == Qt::ApplicationActive) {
            fetchAttendanceIfReady();
        }
    });

    // Runs on the first turn of the event loop, after the constructor has returned. With this as
    // its context, the call is dropped if the tab is destroyed earlier.
    QTimer::singleShot(0, this, [this] {
        if (m_isDisposed) {
            return;
        }
        m_pad->input()->setFocus(Qt::OtherFocusReason);
        fetchAttendanceIfReady();
    });
    // Must stay behind the creation of the cards and the panel, since redraw uses them without
    // null checks.
    redraw();
}

// The flag is set first, so that redraw, the service handler and the timer callbacks return at
// once if they are reached during destruction.
AttendanceTab::~AttendanceTab() {
    m_isDisposed = true;
    m_refreshTicker.stop();
    m_pulseTimer.stop();
}

QString AttendanceTab::formatTime(const DateTime& time) {
    const QTime clock = time.time();
    if (AppLanguage::instance().current() != QLatin1String(AppLanguage::kEnglish)) {
        return AppLanguage::locale().toString(clock, tr("h:mm AP", "time of day format"));
    }
    // On the 12-hour clock both 0 and 12 are written as 12: 0:05 gives "12:05 AM", 12:30 gives
    // "12:30 PM" and 13:07 gives "1:07 PM". The minute is padded to two digits.
    const int hour = clock.hour();
    const int h12 = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    return QStringLiteral("%1:%2 %3")
        .arg(h12)
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// Does nothing without a selected service or while a load is running, so callers may ask at any
// time without starting a second load.
void AttendanceTab::fetchAttendanceIfReady() {
    if (m_isDisposed || !m_state.selectedService() || m_state.isLoadingAttendance()) {
        return;
    }
    auto load = m_state.loadFirstPage(m_clock.now());
}

// The text is copied before the field is cleared, so the next card starts in an empty field. Enter
// on a blank field submits nothing but still brings the focus back.
void AttendanceTab::handleCardInput() {
    QLineEdit* input = m_pad->input();
    const QString text = input->text();
    input->clear();
    // Enter completes the number: it is taken at once, not after the pause that waits for more keys.
    if (!text.trimmed().isEmpty()) {
        m_state.handleCardInput(text + QLatin1Char('\n'));
    }
    // This timer has no context object and fires even after the tab is gone; the QPointer is null
    // by then.
    QPointer<AttendanceTab> self(this);
    QTimer::singleShot(m_options.refocusDelay, [self] {
        if (self && !self->m_isDisposed) {
            self->m_pad->input()->setFocus(Qt::OtherFocusReason);
        }
    });
}

void AttendanceTab::submitNewPerson(const QString& name, const QString& phone) {
    auto registration = m_state.submitNewPersonAttendance(name, phone, std::nullopt);
}

// The layout depends on the tab's size, so every resize goes through redraw and its applyLayout.
void AttendanceTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redraw();
}

void AttendanceTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Other doors' scans come in while the usher is here.
    m_state.setLiveListing(true);
    // This tab lists today's records; the record tab may have left another day's listing behind.
    const std::optional<DateTime>& listed = m_state.selectedDate();
    // Both times are reduced to their portal date, so the hour plays no part. With no listed date
    // nothing is asked for here; the constructor has already queued the first load.
    if (listed && portalDate(*listed) != portalDate(m_clock.now())) {
        fetchAttendanceIfReady();
    }
}

void AttendanceTab::checkInByHand(const Person& person) {
    const std::optional<AttendanceRecord> existing = m_state.checkInToday(person.id());
    if (!existing) {
        auto checkIn = m_state.submitManualAttendance(person, std::nullopt);
        return;
    }
    // One question at a time: a further click is ignored while the dialog exists. It deletes
    // itself on closing, which empties the QPointer and lets the next question open.
    if (m_checkInAgainDialog) {
        return;
    }
    QPointer<AttendanceTab> self(this);
    // The person is captured by value, because the reference passed in need not outlive this call,
    // while the answer comes later.
    m_checkInAgainDialog = new CheckInAgainDialog(
        AttendanceFormat::displayName(person), portalClockText(existing->time()),
        [self, person] {
            if (self && !self->m_isDisposed) {
                auto checkIn = self->m_state.submitManualAttendance(person, std::nullopt);
            }
        },
        this);
    m_checkInAgainDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_checkInAgainDialog->open();
}

void AttendanceTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_state.setLiveListing(false);
}

bool AttendanceTab::showSuccess() const {
    return m_pad->look() == ScanResultDisplay::Look::recorded;
}

// applyLayout goes first, since it settles m_isCompact, which the pad is then given. The records
// panel gets only its compact flag from here, not a refresh.
void AttendanceTab::redraw() {
    if (m_isDisposed) {
        return;
    }
    applyLayout();
    m_header->setSelection(m_state.selectedChurch(), m_state.selectedService());
    m_pad->setCompact(m_isCompact);
    m_pad->setGlowOpacity(m_glowOpacity);
    m_headcount->refresh();
    m_search->refresh();
    m_register->refresh();
}

void AttendanceTab::handleServiceChange(const std::optional<Service>& service) {
    if (m_isDisposed) {
        return;
    }
    const std::optional<std::int64_t> id = service ? std::optional<std::int64_t>(service->id()) : std::nullopt;
    if (!id) {
        m_lastServiceId.reset();
        return;
    }
    trace(QStringLiteral("Service changed from %1 to %2 - refreshing attendance")
              .arg(m_lastServiceId ? QString::number(*m_lastServiceId) : QStringLiteral("null"))
              .arg(*id));
    m_lastServiceId = id;
    const std::int64_t newId = *id;
    // Waits until the selection has finished telling its listeners, then checks the id again. When
    // 5 and then 7 are chosen in quick succession, the step for 5 finds 7 selected and stops, so
    // only 7 is loaded.
    QTimer::singleShot(0, this, [this, newId] {
        if (m_isDisposed || !m_state.selectedService() || m_state.selectedService()->id() != newId) {
            return;
        }
        // The former service's records are cleared before the load, so they do not stand under the
        // new service. The load is called directly, because fetchAttendanceIfReady would return
        // while a load for the former service is still running.
        m_state.clearFetchedAttendance();
        m_state.clearTodayAttendance();
        auto load = m_state.loadFirstPage(m_clock.now());
    });
}

void AttendanceTab::applyLayout() {
    m_isWide = m_layout->apply(width(), window()->height(), kWideWidth);
    // The limit itself is not compact: a tab 799 high is, one 800 high is not.
    const bool compact = height() < kCompactHeight;
    if (compact != m_isCompact) {
        m_isCompact = compact;
    }
    m_panel->setCompact(m_isCompact);
}

} // namespace pewmark
