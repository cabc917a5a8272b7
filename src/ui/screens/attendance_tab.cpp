#include "screens/attendance_tab.h"

#include "platform/trace.h"
#include "screens/attendance_history_panel.h"
#include "services/app_state.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/material_icons.h"
#include "widgets/attendance_format.h"
#include "widgets/controls_panel_layout.h"
#include "widgets/elided_label.h"
#include "widgets/people_search_card.h"
#include "widgets/person_photo.h"
#include "widgets/register_person_card.h"
#include "widgets/scan_outcome_look.h"
#include "widgets/scanner_landing_pad.h"
#include "widgets/session_header.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace pewmark {

namespace {

QLabel* iconLabel(const QString& name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(MaterialIcons::pixmap(name, colour, size, 2.0));
    label->setFixedSize(size, size);
    label->setScaledContents(true);
    return label;
}

} // namespace

AttendanceTab::AttendanceTab(AppState& state, QWidget* parent, Options options, const Clock& clock)
    : QWidget(parent)
    , m_state(state)
    , m_options(options)
    , m_clock(clock) {
    setObjectName(QStringLiteral("attendanceTab"));
    if (m_state.selectedService()) {
        m_lastServiceId = m_state.selectedService()->id();
    }

    m_layout = std::make_unique<ControlsPanelLayout>(this, QStringLiteral("scannerControls"));
    QWidget* column = m_layout->column();

    m_header = new SessionHeader(QStringLiteral("nfc"), QStringLiteral("Scanner"), column);
    m_layout->addControl(m_header);
    m_pad = new ScannerLandingPad(column);
    m_layout->addControl(m_pad);
    m_search = new PeopleSearchCard(
        m_state,
        {.listMaxHeight = 160, .photoSize = 30, .buttonHeight = 26, .searchDebounce = m_options.searchDebounce},
        [this](const Person& person) { auto checkIn = m_state.submitManualAttendance(person, std::nullopt); }, column);
    m_layout->addControl(m_search);
    m_register = new RegisterPersonCard(
        m_state, 40, [this](const QString& name, const QString& phone) { submitNewPerson(name, phone); }, column);
    m_layout->addControl(m_register);
    m_lastScanResult = new QFrame(column);
    m_lastScanResult->setObjectName(QStringLiteral("lastScanResult"));
    m_layout->addControl(m_lastScanResult);

    AttendanceHistoryPanel::Options panelOptions;
    panelOptions.onRefresh = [this] { auto load = m_state.loadFirstPage(m_clock.now()); };
    panelOptions.heroDuration = m_options.panelHeroDuration;
    panelOptions.highlightDuration = m_options.panelHighlightDuration;
    m_panel = new AttendanceHistoryPanel(m_state, std::move(panelOptions), this);
    m_layout->setPanel(m_panel);

    QLineEdit* input = m_pad->input();
    connect(input, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.isEmpty()) {
            m_state.handleCardInput(text);
        }
    });
    connect(input, &QLineEdit::returnPressed, this, &AttendanceTab::handleCardInput);

    m_outcomeLook = new ScanOutcomeLook(
        m_state, {.successDuration = m_options.successDuration, .noticeDuration = m_options.noticeDuration}, this);
    connect(m_outcomeLook, &ScanOutcomeLook::changed, this, &AttendanceTab::redraw);
    connect(&m_state, &AppState::changed, this, &AttendanceTab::redraw);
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
        m_glowOpacity = m_glowOpacity == 0.2 ? 0.4 : 0.2;
        redraw();
    });
    m_pulseTimer.start(m_options.pulse);
    // The operating system reports the application active again: the day may have moved on.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
        if (appState == Qt::ApplicationActive) {
            fetchAttendanceIfReady();
        }
    });

    QTimer::singleShot(0, this, [this] {
        if (m_isDisposed) {
            return;
        }
        m_pad->input()->setFocus(Qt::OtherFocusReason);
        fetchAttendanceIfReady();
    });
    redraw();
}

AttendanceTab::~AttendanceTab() {
    m_isDisposed = true;
    m_refreshTicker.stop();
    m_pulseTimer.stop();
}

QString AttendanceTab::formatTime(const DateTime& time) {
    const QTime clock = time.time();
    const int hour = clock.hour();
    const int h12 = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    return QStringLiteral("%1:%2 %3")
        .arg(h12)
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

void AttendanceTab::fetchAttendanceIfReady() {
    if (m_isDisposed || !m_state.selectedService() || m_state.isLoadingAttendance()) {
        return;
    }
    auto load = m_state.loadFirstPage(m_clock.now());
}

void AttendanceTab::handleCardInput() {
    QLineEdit* input = m_pad->input();
    const QString text = input->text();
    input->clear();
    m_state.handleCardInput(text);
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

void AttendanceTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redraw();
}

void AttendanceTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // This tab lists today's records; the record tab may have left another day's listing behind.
    const std::optional<DateTime>& listed = m_state.selectedDate();
    if (listed && listed->toLocal().date() != m_clock.now().toLocal().date()) {
        fetchAttendanceIfReady();
    }
}

bool AttendanceTab::showSuccess() const {
    return m_outcomeLook->shown() && m_outcomeLook->shown()->kind == ScanOutcome::Kind::recorded;
}

void AttendanceTab::redraw() {
    if (m_isDisposed) {
        return;
    }
    handleServiceChange();
    m_outcomeLook->follow();
    applyLayout();
    m_header->setSelection(m_state.selectedChurch(), m_state.selectedService());
    const std::optional<ScanOutcome>& shown = m_outcomeLook->shown();
    if (!shown) {
        m_pad->setLook(m_isCompact, ScannerLandingPad::Look::idle, m_glowOpacity);
    } else if (shown->kind == ScanOutcome::Kind::recorded) {
        m_pad->setLook(m_isCompact, ScannerLandingPad::Look::success, m_glowOpacity);
    } else if (shown->kind == ScanOutcome::Kind::alreadyRecorded) {
        m_pad->setLook(m_isCompact, ScannerLandingPad::Look::alreadyRecorded, m_glowOpacity, shown->name);
    } else {
        m_pad->setLook(m_isCompact, ScannerLandingPad::Look::failure, m_glowOpacity, shown->message,
                       ScanOutcomeLook::subjectLine(*shown));
    }
    m_search->refresh();
    m_register->refresh();
    updateLastScanResult();
}

void AttendanceTab::handleServiceChange() {
    const std::optional<std::int64_t> id =
        m_state.selectedService() ? std::optional<std::int64_t>(m_state.selectedService()->id()) : std::nullopt;
    if (!id) {
        m_lastServiceId.reset();
        return;
    }
    if (id == m_lastServiceId) {
        return;
    }
    trace(QStringLiteral("Service changed from %1 to %2 - refreshing attendance")
              .arg(m_lastServiceId ? QString::number(*m_lastServiceId) : QStringLiteral("null"))
              .arg(*id));
    m_lastServiceId = id;
    const std::int64_t newId = *id;
    QTimer::singleShot(0, this, [this, newId] {
        if (m_isDisposed || !m_state.selectedService() || m_state.selectedService()->id() != newId) {
            return;
        }
        m_state.clearFetchedAttendance();
        m_state.clearTodayAttendance();
        auto load = m_state.loadFirstPage(m_clock.now());
    });
}

void AttendanceTab::applyLayout() {
    m_isWide = m_layout->apply(width(), window()->height(), kWideWidth);
    const bool compact = height() < kCompactHeight;
    if (compact != m_isCompact) {
        m_isCompact = compact;
    }
    m_panel->setCompact(m_isCompact);
}

void AttendanceTab::updateLastScanResult() {
    // Only the narrow layout has this card; the wide one leaves it to the landing pad and the
    // records panel. It shows the last outcome until the next one, from the same state as the pad,
    // so the two never disagree.
    enum class Kind { none, processing, success, already, failure };
    const std::optional<ScanOutcome>& outcome = m_state.lastOutcome();
    Kind kind = Kind::none;
    if (m_state.isProcessingAttendance()) {
        kind = Kind::processing;
    } else if (outcome) {
        kind = outcome->kind == ScanOutcome::Kind::recorded          ? Kind::success
               : outcome->kind == ScanOutcome::Kind::alreadyRecorded ? Kind::already
                                                                     : Kind::failure;
    }
    const std::optional<AttendanceRecord> newest =
        m_state.todayAttendance().isEmpty() ? std::nullopt
                                            : std::optional<AttendanceRecord>(m_state.todayAttendance().first());
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(static_cast<int>(kind))
                            .arg(outcome ? outcome->serial : 0)
                            .arg(newest ? AttendanceHistoryPanel::heroKey(*newest) : QString())
                            .arg(m_isWide);
    m_lastScanResult->setVisible(!m_isWide && kind != Kind::none);
    if (key == m_lastScanResultKey) {
        return;
    }
    m_lastScanResultKey = key;
    qDeleteAll(m_lastScanResult->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete m_lastScanResult->layout();
    if (m_isWide || kind == Kind::none) {
        return;
    }
    auto* layout = new QVBoxLayout(m_lastScanResult);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    layout->addLayout(head);
    // The card's tint and its title's colour follow its kind, through the style sheet.
    const auto tint = [&](const char* kind) {
        m_lastScanResult->setProperty("resultKind", QString::fromLatin1(kind));
        AppTheme::repolish(m_lastScanResult);
    };
    const auto title = [&](const QString& text) {
        auto* label = new QLabel(text, m_lastScanResult);
        label->setObjectName(QStringLiteral("lastScanResultTitle"));
        head->addWidget(label, 1);
    };
    const auto cardLine = [&](QBoxLayout* into) {
        const QString line = ScanOutcomeLook::subjectLine(*outcome);
        if (!line.isEmpty() && outcome->card != ScanOutcome::registrationLabel()) {
            auto* label = new QLabel(line, m_lastScanResult);
            label->setObjectName(QStringLiteral("lastScanResultCard"));
            into->addWidget(label);
        }
    };
    const auto nameLine = [&](QBoxLayout* into, const QString& name) {
        auto* label = new ElidedLabel(m_lastScanResult);
        label->setObjectName(QStringLiteral("lastScanResultName"));
        label->setFullText(name);
        into->addWidget(label);
    };
    switch (kind) {
    case Kind::processing: {
        tint("processing");
        auto* spinner = new CircularProgress(20, m_lastScanResult);
        spinner->setStrokeWidth(2);
        head->addWidget(spinner);
        head->addWidget(new QLabel(QStringLiteral("Processing attendance..."), m_lastScanResult), 1);
        break;
    }
    case Kind::success: {
        const StatusColours green = AppTheme::status(StatusKind::success);
        tint("success");
        head->addWidget(iconLabel(QStringLiteral("check_circle"), green.main, 24, m_lastScanResult));
        title(QStringLiteral("Attendance Recorded"));
        if (newest) {
            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            auto* photo = new PersonPhoto({.size = 80, .backgroundColor = green.light, .iconColor = green.main},
                                          m_lastScanResult);
            photo->setPhotoUrl(newest->people().photoUrl());
            row->addWidget(photo);
            auto* texts = new QVBoxLayout;
            nameLine(texts, AttendanceFormat::displayName(newest->people()));
            cardLine(texts);
            auto* time = new QLabel(QStringLiteral("Time: %1").arg(formatTime(newest->time())), m_lastScanResult);
            time->setObjectName(QStringLiteral("lastScanResultTime"));
            texts->addWidget(time);
            row->addLayout(texts, 1);
            layout->addLayout(row);
        }
        break;
    }
    case Kind::already: {
        const StatusColours blue = AppTheme::status(StatusKind::info);
        tint("already");
        head->addWidget(iconLabel(QStringLiteral("how_to_reg"), blue.main, 24, m_lastScanResult));
        title(QStringLiteral("Already checked in"));
        nameLine(layout, outcome->name);
        cardLine(layout);
        break;
    }
    case Kind::failure: {
        const StatusColours red = AppTheme::status(StatusKind::error);
        tint("failure");
        head->addWidget(iconLabel(QStringLiteral("error"), red.main, 24, m_lastScanResult));
        title(QStringLiteral("Scan Failed"));
        auto* close = new QToolButton(m_lastScanResult);
        close->setObjectName(QStringLiteral("clearAttendanceError"));
        close->setIcon(MaterialIcons::icon(QStringLiteral("close"), QColor(AppTheme::kTextDark)));
        connect(close, &QToolButton::clicked, this, [this] { m_state.clearAttendanceError(); });
        head->addWidget(close);
        cardLine(layout);
        auto* error = new QLabel(outcome->message, m_lastScanResult);
        error->setObjectName(QStringLiteral("lastScanResultError"));
        error->setWordWrap(true);
        layout->addWidget(error);
        break;
    }
    case Kind::none:
        break;
    }
}

} // namespace pewmark
