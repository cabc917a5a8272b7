#include "input/key_positions.h"

#include <array>

namespace pewmark {

namespace {

// One row of a US keyboard: the code of its first key and its characters left to right.
struct Row {
    quint32 firstCode;
    const char* characters;
};

// X11 numbers the keys by evdev code + 8.
constexpr std::array<Row, 4> kX11Rows{{{10, "1234567890"}, {24, "qwertyuiop"}, {38, "asdfghjkl"}, {52, "zxcvbnm"}}};
constexpr std::array<Row, 4> kWindowsRows{
    {{0x02, "1234567890"}, {0x10, "qwertyuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "zxcvbnm"}}};

// Keypad digits by keysym (XK_KP_0...) and by virtual key (VK_NUMPAD0...): both stay put whatever
// the layout, and only stand for digits while Num Lock is on.
constexpr quint32 kX11KeypadZero = 0xFFB0;
constexpr quint32 kWindowsNumpadZero = 0x60;

QString fromRows(const std::array<Row, 4>& rows, quint32 code, bool shift) {
    for (const Row& row : rows) {
        const auto length = static_cast<quint32>(qstrlen(row.characters));
        if (code >= row.firstCode && code < row.firstCode + length) {
            const QChar c = QLatin1Char(row.characters[code - row.firstCode]);
            return QString(shift ? c.toUpper() : c);
        }
    }
    return {};
}

} // namespace

QString usPositionText(KeyCodeSystem system, quint32 scanCode, quint32 virtualKey, bool shift) {
    switch (system) {
    case KeyCodeSystem::none:
        return {};
    case KeyCodeSystem::x11:
        if (virtualKey >= kX11KeypadZero && virtualKey <= kX11KeypadZero + 9) {
            return QString(QLatin1Char(static_cast<char>('0' + (virtualKey - kX11KeypadZero))));
        }
        return fromRows(kX11Rows, scanCode, shift);
    case KeyCodeSystem::windows:
        if (virtualKey >= kWindowsNumpadZero && virtualKey <= kWindowsNumpadZero + 9) {
            return QString(QLatin1Char(static_cast<char>('0' + (virtualKey - kWindowsNumpadZero))));
        }
        // An extended key (0x100) shares its low byte with a main-block key but is another key.
        return scanCode > 0xFF ? QString() : fromRows(kWindowsRows, scanCode, shift);
    }
    return {};
}

} // namespace pewmark
