#pragma once

#include <QString>
#include <QtGlobal>

namespace pewmark {

// One key event as the card capture sees it, free of any toolkit type so the capture rules can be
// driven directly.
struct KeyboardEvent {
    enum class Kind { Down, Up, Repeat };
    enum class Key { Other, Enter, KeypadEnter };

    Kind kind = Kind::Down;
    Key key = Key::Other;
    QString text;
    // Milliseconds on a clock that only has to be consistent between events.
    qint64 timeMs = 0;
};

} // namespace pewmark
