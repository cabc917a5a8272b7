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
    // The character the key stands for at its place on a US keyboard, when the window system says
    // which key it was: a reader types card numbers by key position, so under a French or German
    // layout, or with Caps Lock on, the text is not what it meant. Empty when unknown; `text` is
    // taken then.
    // Last and with its own initializer, so the brace forms that leave it out stay warning-free.
    QString positionText{};
};

} // namespace pewmark
