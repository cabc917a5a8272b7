#pragma once

#include "models/date_time.h"
#include "models/service.h"
#include "platform/clock.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QFrame;

namespace pewmark {

class AppState;
class AttendanceHistoryPanel;
class CheckInAgainDialog;
class HeadcountCard;
class Person;
class ControlsPanelLayout;
class PeopleSearchCard;
class RegisterPersonCard;
class ScanResultDisplay;
class SessionHeader;

// The usher's working screen during a service: which church and service are recorded, the landing
// pad a card reader types into, a people search with one-click check-in, the registration of a
// first-time visitor, the result of the last scan (on the pad itself) and the day's records. It holds no attendance
// data: it redraws from the state hub and acts only through its operations.
class AttendanceTab : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds refreshTicker{1'000};
        std::chrono::milliseconds pulse{1'500};
        std::chrono::milliseconds searchDebounce{300};
        // How long each kind of result stays on the landing pad.
        std::chrono::milliseconds successDuration{5'000};
        std::chrono::milliseconds alreadyDuration{5'000};
        std::chrono::milliseconds refusedDuration{10'000};
        std::chrono::milliseconds refocusDelay{100};
        // Handed to the records panel.
        std::chrono::milliseconds panelHighlightDuration{3'000};
    };

    static constexpr int kWideWidth = 900;
    static constexpr int kCompactHeight = 800;

    explicit AttendanceTab(AppState& state, QWidget* parent = nullptr)
        : AttendanceTab(state, parent, Options{}) {}
    AttendanceTab(AppState& state, QWidget* parent, Options options, const Clock& clock = SystemClock::instance());
    ~AttendanceTab() override;

    // "1:07 PM": the clock time held in the value, on a 12-hour clock, without a zone conversion.
    static QString formatTime(const DateTime& time);

    // Redraws from the state hub: service change, layout, contents.
    void redraw();
    void fetchAttendanceIfReady();

    bool isWideLayout() const { return m_isWide; }
    bool isCompactMode() const { return m_isCompact; }
    bool showSuccess() const;
    qreal glowOpacity() const { return m_glowOpacity; }
    std::optional<std::int64_t> lastServiceId() const { return m_lastServiceId; }
    AttendanceHistoryPanel* panel() const { return m_panel; }
    // The landing pad: the scan result display with the card field under it.
    ScanResultDisplay* landingPad() const { return m_pad; }
    HeadcountCard* headcount() const { return m_headcount; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The selection told another service: its listing is asked for once the telling is over.
    void handleServiceChange(const std::optional<Service>& service);
    void handleCardInput();
    void applyLayout();
    void submitNewPerson(const QString& name, const QString& phone);
    // A hand check-in; someone already in today is asked about first.
    void checkInByHand(const Person& person);

    AppState& m_state;
    Options m_options;
    const Clock& m_clock;

    std::unique_ptr<ControlsPanelLayout> m_layout;
    SessionHeader* m_header = nullptr;
    ScanResultDisplay* m_pad = nullptr;
    HeadcountCard* m_headcount = nullptr;
    PeopleSearchCard* m_search = nullptr;
    RegisterPersonCard* m_register = nullptr;
    AttendanceHistoryPanel* m_panel = nullptr;
    QPointer<CheckInAgainDialog> m_checkInAgainDialog;

    QTimer m_refreshTicker;
    QTimer m_pulseTimer;
    qreal m_glowOpacity = 0.2;
    std::optional<std::int64_t> m_lastServiceId;
    bool m_isDisposed = false;
    bool m_isWide = false;
    bool m_isCompact = false;
};

} // namespace pewmark
