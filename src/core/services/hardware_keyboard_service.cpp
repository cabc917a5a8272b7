/*
 * Collects letter and digit presses into a buffer and decides from their spacing whether a card
 * reader or a person sent them. A fresh press either extends the buffer or restarts it, and Enter
 * ends the attempt, passing a valid number to the callback. Buffer, last key time and scanning
 * flag form one state, reset together by clearBuffer().
 */
#include "services/hardware_keyboard_service.h"

#include <algorithm>

namespace pewmark {

namespace {

bool isAsciiLetterOrDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

} // namespace

HardwareKeyboardService& HardwareKeyboardService::instance() {
    static HardwareKeyboardService service;
    return service;
}

void HardwareKeyboardService::setOnCardScanned(CardScanned callback, QObject* context) {
    m_onCardScanned = std::move(callback);
    m_cardScannedContext = context;
    m_hasCardScannedContext = context != nullptr;
}

bool HardwareKeyboardService::handleKeyboardEvent(const KeyboardEvent& event) {
    // Auto-repeat and key-up say nothing about a burst: a reader only sends fresh presses.
    if (event.kind != KeyboardEvent::Kind::Down) {
        return false;
    }
    const qint64 now = event.timeMs;
    if (event.key == KeyboardEvent::Key::Enter || event.key == KeyboardEvent::Key::KeypadEnter) {
        return handleEnterKey();
    }
    if (event.text.isEmpty() || !isAsciiLetterOrDigit(event.text.front())) {
        return false;
    }
    // Zero means no earlier key, so no gap is measured. Keys at 1000 and 1020 ms are 20 ms apart
    // and start a scan; one at 1100 ms comes 80 ms later and becomes a new first key.
    if (m_lastKeyTime > 0) {
        if (now - m_lastKeyTime <= kBurstGapMs) {
            if (m_buffer.size() == 1) {
                m_isScanning = true;
                if (m_onScanStart) {
                    m_onScanStart();
                }
            }
        } else {
            clearBuffer();
        }
    }
    m_buffer += event.text;
    m_lastKeyTime = now;
    return m_buffer.size() > 1 && m_isScanning;
}

bool HardwareKeyboardService::handleEnterKey() {
    const QString cardNumber = m_buffer;
    if (!isValidCardId(cardNumber)) {
        // Slow typing restarts the buffer at each key, so it fails the length check here and its
        // Enter reaches the control.
        clearBuffer();
        return false;
    }
    // Cleared before the callback so that a key event the callback causes starts from a clean state.
    clearBuffer();
    // The flag tells a destroyed context from one never given; the pointer is null in both cases.
    const bool contextGone = m_hasCardScannedContext && !m_cardScannedContext;
    if (m_onCardScanned && !contextGone) {
        m_onCardScanned(cardNumber);
    }
    return true;
}

bool HardwareKeyboardService::isValidCardId(const QString& text) {
    if (text.size() < 8 || text.size() > 20) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), isAsciiLetterOrDigit);
}

void HardwareKeyboardService::clearBuffer() {
    m_buffer.clear();
    m_lastKeyTime = 0;
    m_isScanning = false;
}

} // namespace pewmark
