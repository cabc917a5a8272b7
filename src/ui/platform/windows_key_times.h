#pragma once

#include <QtGlobal>

#include <optional>

class QKeyEvent;

namespace pewmark {

// When each key was really pressed, on Windows. A key message carries its own time (MSG.time, the
// system's millisecond tick when the input arrived), but Qt stamps its key events with the time it
// got round to them, so a stall of the event loop in the middle of a card reader's burst would look
// like a gap between its keys. A native event filter notes each key message's time in arrival order;
// the key filter takes them back in the same order, matching on the virtual key. Elsewhere this is a
// no-op: X11 key events carry the server's key time themselves.
class WindowsKeyTimes {
public:
    // Installs the native filter on the application; once, before any window. No-op off Windows.
    static void install();
#ifdef Q_OS_WIN
    // The message time of the key message this event was made from, on a clock that only goes
    // forward (the 32-bit tick is unwrapped); none when no noted message matches.
    static std::optional<qint64> takeTimeOf(const QKeyEvent& event);
#endif
};

#ifndef Q_OS_WIN
inline void WindowsKeyTimes::install() {}
#endif

} // namespace pewmark
