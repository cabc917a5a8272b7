#pragma once

#include "models/date_time.h"
#include "models/service.h"
#include "platform/clock.h"

#include <QPointer>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace pewmark {

class AppState;
class AttendanceHistoryPanel;
class ControlsPanelLayout;
class ScanResultDisplay;
class PeopleSearchCard;
class RegisterPersonCard;
class SessionHeader;

// Records attendance for a date and time the usher chooses: quick day buttons, date and time
// pickers on the portal's clock (its zone spelled out when the PC's differs, so the picked time reads
// as the list shows it), the people search and the registration of the scanner tab, and the records of the
// chosen day. While it exists, card scans are stamped with the chosen moment. The main window
// creates it afresh on every visit and destroys it when the user leaves.
class RecordTab : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds searchDebounce{300};
        std::chrono::milliseconds panelHighlightDuration{3'000};
        // How long the result of a scan or check-in made here stays on the tab.
        std::chrono::milliseconds outcomeDuration{5'000};
        std::chrono::milliseconds refusedDuration{10'000};
    };

    static constexpr int kWideWidth = 900;
    // Below this window height the result display takes its compact size.
    static constexpr int kCompactHeight = 800;
    // Gaussian blur of the offline overlay, as a standard deviation in pixels.
    static constexpr qreal kOverlayBlurSigma = 8.0;

    explicit RecordTab(AppState& state, QWidget* parent = nullptr)
        : RecordTab(state, parent, Options{}) {}
    RecordTab(AppState& state, QWidget* parent, Options options, const Clock& clock = SystemClock::instance());
    ~RecordTab() override;

    // The last Sunday strictly before the day.
    static QDate getLastSunday(const QDate& day);
    // "Today", "Yesterday" or "{month}/{day}/{year}".
    static QString formatDateShort(const QDate& day, const QDate& today);
    // "{HH}:{mm}".
    static QString formatTime24(const QTime& time);

    // The chosen day at the chosen hour and minute on the portal's clock, zero seconds.
    DateTime getCombinedDateTime() const;
    void publishScanTime();
    void fetchAttendanceIfReady();
    void redraw();

    // A day and a wall time of the portal's zone.
    void chooseDate(const QDate& date);
    void chooseTime(const QTime& time);

    const QDate& chosenDate() const { return m_chosenDate; }
    const QTime& chosenTime() const { return m_chosenTime; }
    bool isWideLayout() const { return m_isWide; }
    bool isOverlayShown() const;
    AttendanceHistoryPanel* panel() const { return m_panel; }
    ScanResultDisplay* resultDisplay() const { return m_result; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildDateTimeCard(QWidget* parent);
    // The selection told another service: its listing is asked for once the telling is over.
    void handleServiceChange(const std::optional<Service>& service);
    void applyLayout();
    void updateDateTimeCard();
    void openDatePicker();
    void openTimePicker();

    AppState& m_state;
    // Read once: the override is cleared through it when the tab goes, if the hub is still there.
    QPointer<AppState> m_appState;
    Options m_options;
    const Clock& m_clock;
    QDate m_chosenDate;
    QTime m_chosenTime;
    std::optional<std::int64_t> m_lastServiceId;

    QWidget* m_content = nullptr;
    std::unique_ptr<ControlsPanelLayout> m_layout;
    SessionHeader* m_header = nullptr;
    QWidget* m_dateTimeCard = nullptr;
    ScanResultDisplay* m_result = nullptr;
    QPushButton* m_todayToggle = nullptr;
    QPushButton* m_yesterdayToggle = nullptr;
    QPushButton* m_lastSundayToggle = nullptr;
    QPushButton* m_dateButton = nullptr;
    QPushButton* m_timeButton = nullptr;
    QLabel* m_dateChipText = nullptr;
    // "Times in UTC+08:00", shown while the PC's zone differs from the portal's.
    QLabel* m_zoneNote = nullptr;
    PeopleSearchCard* m_search = nullptr;
    RegisterPersonCard* m_register = nullptr;
    AttendanceHistoryPanel* m_panel = nullptr;
    QWidget* m_overlay = nullptr;
    bool m_isWide = false;
};

} // namespace pewmark
