// Random key event sequences through the card capture. Each event takes three bytes: what it is, the
// time since the previous event and its character. The capture must only ever report a valid card
// number, only withhold keys while a burst is being read, end a burst with its terminator or with a
// key that comes too late to belong to it, and never call a callback whose owner is gone.
#include "input/hardware_keyboard_service.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace pewmark;

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

KeyboardEvent::Kind kindOf(std::uint8_t bits) {
    switch (bits & 0x3) {
    case 1:
        return KeyboardEvent::Kind::Up;
    case 2:
        return KeyboardEvent::Kind::Repeat;
    default:
        return KeyboardEvent::Kind::Down;
    }
}

KeyboardEvent::Key keyOf(std::uint8_t bits) {
    switch ((bits >> 2) & 0x3) {
    case 1:
        return KeyboardEvent::Key::Enter;
    case 2:
        return KeyboardEvent::Key::KeypadEnter;
    default:
        return KeyboardEvent::Key::Other;
    }
}

// Mostly single printable characters, as a reader types them; sometimes none, several, or beyond ASCII.
QString textOf(std::uint8_t bits, std::uint8_t c) {
    switch (bits >> 4) {
    case 0:
        return QString();
    case 1:
        return QString(QChar(char16_t(c)));
    case 2:
        return QString(QChar(char16_t(c))) + QChar(char16_t('0' + c % 10));
    case 3:
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(U"\U0001F600"), 1);
    case 4:
        return QString(QChar(char16_t(0x0660 + c % 10))); // Arabic-Indic digit: a digit, but not ASCII
    default:
        return QString(QChar(char16_t('0' + c % 43))); // digits, some punctuation, upper-case letters
    }
}

// Milliseconds since the previous event: mostly within a burst's gap, sometimes a pause or a clock
// step backwards.
qint64 gapOf(std::uint8_t b) {
    if (b == 0xFF) {
        return 60'000;
    }
    if (b == 0xFE) {
        return -5'000;
    }
    return b % 64;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HardwareKeyboardService service;
    auto owner = std::make_unique<QObject>();
    bool ownerGone = false;
    int starts = 0;
    int scans = 0;
    service.setOnScanStart([&](qint64) { ++starts; });
    service.setOnCardScanned(
        [&](const QString& card) {
            if (ownerGone) {
                broken("scan reported to a destroyed owner");
            }
            if (!HardwareKeyboardService::isValidCardId(card)) {
                broken("scan reported an invalid card number");
            }
            ++scans;
        },
        owner.get());

    qint64 now = 1'000;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::uint8_t what = data[i];
        now += gapOf(data[i + 1]);
        if (what == 0xFF) {
            owner.reset(); // the window that owned the callback closes mid-sequence
            ownerGone = true;
            continue;
        }
        KeyboardEvent event;
        event.kind = kindOf(what);
        event.key = keyOf(what);
        event.text = textOf(what, data[i + 2]);
        event.timeMs = now;

        const qsizetype before = service.buffer().size();
        // A key after the burst's gap (or one without text) ends the burst before it counts itself:
        // the burst may be reported as a card then, and the late key is never part of it.
        const bool endsBurstLate = service.isScanning() && event.kind == KeyboardEvent::Kind::Down &&
                                   event.key == KeyboardEvent::Key::Other &&
                                   (event.text.isEmpty() || now - service.lastKeyTime() > service.burstGapLimitMs());
        const int scansBefore = scans;
        const int startsBefore = starts;
        const bool withheld = service.handleKeyboardEvent(event);
        const bool isEnter = event.key != KeyboardEvent::Key::Other;

        if (event.kind != KeyboardEvent::Kind::Down &&
            (withheld || (service.isCapturing() && service.buffer().size() != before))) {
            broken("a key release or repeat changed the capture");
        }
        if (withheld && !isEnter && !service.isScanning()) {
            broken("a key was withheld outside a burst");
        }
        if (isEnter && event.kind == KeyboardEvent::Kind::Down && !service.buffer().isEmpty()) {
            broken("Enter left characters in the buffer");
        }
        if (scans != scansBefore && !(isEnter && withheld) && !endsBurstLate) {
            broken("a scan was reported without its Enter being withheld or a late key ending it");
        }
        if (endsBurstLate && withheld) {
            broken("a late key was withheld as part of the burst it ended");
        }
        if (starts != startsBefore && (before != 1 || !service.isScanning())) {
            broken("scan start reported other than on a burst's second key");
        }
    }
    return 0;
}
