#pragma once

#include "services/keyboard_event.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace pewmark {

// Tells a card reader's key burst from typing. A keyboard-wedge reader types the card number as keys
// at most 30 ms apart followed by Enter; a person never types that fast for long. The handler sees
// every key before the focused control: the first key of a burst still reaches the control (it cannot
// yet be told from typing), onScanStart then lets the caller take it back out, and every later key of
// the burst and its Enter are withheld. The toolkit-side adapter turns real key events into
// KeyboardEvent and withholds the ones reported as handled.
class HardwareKeyboardService {
public:
    using CardScanned = std::function<void(const QString& cardNumber)>;
    using ScanStart = std::function<void()>;

    static constexpr qint64 kBurstGapMs = 30;

    // The one instance the program's key filter feeds; it lives as long as the process.
    static HardwareKeyboardService& instance();

    // True when the event must not reach the focused control.
    bool handleKeyboardEvent(const KeyboardEvent& event);

    // `context`, when given, bounds the callback's life: once it is destroyed the callback counts as
    // unset, so a torn-down window's state is never called and its scans are dropped.
    void setOnCardScanned(CardScanned callback, QObject* context = nullptr);
    void setOnScanStart(ScanStart callback) { m_onScanStart = std::move(callback); }

    // 8 to 20 ASCII letters or digits, nothing trimmed.
    static bool isValidCardId(const QString& text);

    const QString& buffer() const { return m_buffer; }
    qint64 lastKeyTime() const { return m_lastKeyTime; }
    bool isScanning() const { return m_isScanning; }
    void clearBuffer();

private:
    bool handleEnterKey();

    QString m_buffer;
    qint64 m_lastKeyTime = 0;
    bool m_isScanning = false;
    CardScanned m_onCardScanned;
    QPointer<QObject> m_cardScannedContext;
    bool m_hasCardScannedContext = false;
    ScanStart m_onScanStart;
};

} // namespace pewmark
