#pragma once

#include <QString>
#include <QtGlobal>

namespace pewmark {

// One key event as the card capture sees it, free of any toolkit type so the capture rules can be
// driven directly.
struct KeyboardEvent {
    enum class Kind { Down, Up, Repeat };
    // Tab ends some readers' bursts as Enter does others'. Modifier keys (Shift for a reader's capital
    // letters, Caps Lock) come between a burst's keys and must not interrupt it.
    enum class Key { Other, Enter, KeypadEnter, Tab, Modifier };

    Kind kind = Kind::Down;
    Key key = Key::Other;
    QString text;
    // Milliseconds on a clock that only has to be consistent between events.
    qint64 timeMs = 0;
};

} // namespace pewmark
