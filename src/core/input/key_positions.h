#pragma once

#include <QString>
#include <QtGlobal>

namespace pewmark {

// Where a key sits, as the window system numbers it. A keyboard-wedge reader presses the keys at the
// places of a US keyboard's digits and letters; the text those places give depends on the layout
// (a French layout needs Shift for digits, a German one swaps Y and Z), the place does not.
enum class KeyCodeSystem {
    none,    // no native key codes (synthetic events, other window systems)
    x11,     // X11 key codes (evdev code + 8) and keysyms
    windows, // set-1 scan codes (with the extended-key bit at 0x100) and virtual keys
};

// The digit or letter at the key's US place: digits whatever the Shift state (a reader set up for a
// layout whose digits need Shift presses it), letters in upper case with Shift; Caps Lock is not the
// reader's and is ignored. Empty for every other key. `virtualKey` is only read for the numeric
// keypad, whose digits do not move with the layout.
QString usPositionText(KeyCodeSystem system, quint32 scanCode, quint32 virtualKey, bool shift);

} // namespace pewmark
