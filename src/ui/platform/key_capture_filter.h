#pragma once

#include "input/hardware_keyboard_service.h"
#include "input/key_positions.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace pewmark {

// The application-wide key filter that feeds HardwareKeyboardService. Installed on the application
// before any window exists, so a card read on any screen is seen before the focused control gets it.
class KeyCaptureFilter final : public QObject {
    Q_OBJECT
public:
    // Milliseconds for a key event; only differences between events matter.
    using TimeSource = std::function<qint64(const QKeyEvent&)>;

    // A monotonic millisecond clock: a wall-clock step (time sync, daylight saving) must not join or
    // split a burst.
    static qint64 monotonicMs(const QKeyEvent&);
    // The window system's own time of the key press when it gives one, else monotonicMs. A reader's
    // burst is judged by when its keys were pressed, not by when a busy event loop got round to
    // them: a UI stall in the middle of a burst must not split it into two short, invalid halves.
    // X11 puts that time in the event; on Windows it is the key message's own time, which Qt does
    // not pass on (see windows_key_times.h).
    static qint64 eventTimeMs(const QKeyEvent& event);

    explicit KeyCaptureFilter(HardwareKeyboardService& service, TimeSource timeSource = &monotonicMs,
                              QObject* parent = nullptr);

    // Creates a filter owned by the application and installs it, with the focused-field actions below
    // as the service's scan start and give-back. Call once, after the application object exists and
    // before the first window is shown.
    static KeyCaptureFilter* install(HardwareKeyboardService& service = HardwareKeyboardService::instance());

    // The scan start action for the service: puts the text field that the keys from `fromKeyTimeMs`
    // on were delivered to back as it was before them, as a user edit (its change signals fire), and
    // leaves what was typed before them alone. The field the keys went to is taken, not whichever has
    // the focus now: after a dialog closes the two can differ. What it held is kept for
    // giveBackToFocusedField.
    static void takeBackDeliveredKeys(qint64 fromKeyTimeMs);
    // The service's held Enter or Tab goes to the widget it was meant for.
    static void releaseHeldTerminator();
    // The give-back action: a burst was a person typing fast after all. The field emptied at its
    // start gets its text and cursor back and then the withheld keys' text, all as edits.
    static void giveBackToFocusedField(const QString& withheldText);

    // A field only card readers type into takes no input method text: the platform is told not to
    // compose for it, and input method events that arrive anyway are dropped. A reader's keys then
    // come as plain keys even while a Chinese input method is on.
    static void refuseInputMethod(QLineEdit* field);

    // How this program's window system numbers keys.
    static KeyCodeSystem nativeKeyCodeSystem();
    static KeyboardEvent toKeyboardEvent(const QKeyEvent& event, qint64 timeMs,
                                         KeyCodeSystem system = KeyCodeSystem::none);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isRepeatDelivery(QObject* watched, const QKeyEvent* event) const;
    bool filterInputMethod(QObject* watched, QEvent* event);

    void armQuietTimer();
    void endBurstIfStillQuiet(quint64 serial, int turnsLeft);

    HardwareKeyboardService& m_service;
    TimeSource m_timeSource;
    // Ends a burst that has no terminator once no key came for the service's quiet time.
    QTimer m_quietTimer;
    // Counts the key events seen, so that a deferred quiet end knows whether a key came meanwhile.
    quint64 m_keySerial = 0;
    // The last key event seen and the widget it was first delivered to: Qt hands an ignored key event
    // on to each parent widget, and the filter sees every one of those deliveries.
    // Events are often built on the stack at the same address, so the address alone does not tell.
    struct Seen {
        const QKeyEvent* event = nullptr;
        QEvent::Type type = QEvent::None;
        int key = 0;
        QString text;
        quint64 timestamp = 0;
        QPointer<QWidget> target;
    };
    Seen m_last;
    // The key clock at the last key, and this machine's clock then, to time input method events.
    qint64 m_lastKeyTimeMs = 0;
    qint64 m_lastKeyMonotonicMs = 0;
    // The composition as the last input method event left it.
    QString m_preedit;
    bool m_cancellingComposition = false;
};

} // namespace pewmark
