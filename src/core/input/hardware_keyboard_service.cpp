#include "input/hardware_keyboard_service.h"

#include <algorithm>
#include <utility>

namespace pewmark {

namespace {

bool isAsciiLetterOrDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isTerminator(KeyboardEvent::Key key) {
    return key == KeyboardEvent::Key::Enter || key == KeyboardEvent::Key::KeypadEnter || key == KeyboardEvent::Key::Tab;
}

} // namespace

HardwareKeyboardService& HardwareKeyboardService::instance() {
    static HardwareKeyboardService service;
    return service;
}

void HardwareKeyboardService::setOnCardScanned(CardScanned callback, QObject* context) {
    m_onCardScanned = {std::move(callback), context, context != nullptr};
}

void HardwareKeyboardService::setOnIncompleteRead(IncompleteRead callback, QObject* context) {
    m_onIncompleteRead = {std::move(callback), context, context != nullptr};
}

void HardwareKeyboardService::setOnSlowRead(SlowRead callback, QObject* context) {
    m_onSlowRead = {std::move(callback), context, context != nullptr};
}

void HardwareKeyboardService::setKeyObserver(KeyObserver observer) {
    if (m_isScanning) {
        endBurst();
    }
    clearBuffer();
    m_burstEchoUntil = 0;
    m_keyObserver = std::move(observer);
}

void HardwareKeyboardService::setGapLimitMs(qint64 limitMs) {
    m_gapLimitMs = std::clamp(limitMs, kMinGapLimitMs, kMaxGapLimitMs);
}

qint64 HardwareKeyboardService::burstGapLimitMs() const {
    // Twice the limit rides out a late USB poll; a person's next key after a quick pair comes later.
    return std::max(m_gapLimitMs, std::min(2 * m_gapLimitMs, kTypingGapMs));
}

std::optional<qint64> HardwareKeyboardService::gapLimitFor(qint64 longestGapMs) {
    // A quarter on top of the longest gap seen, in steps of 5 ms: one test tap does not show a
    // reader's worst gap.
    const qint64 wanted = ((longestGapMs + longestGapMs / 4 + 4) / 5) * 5;
    if (wanted > kMaxGapLimitMs) {
        return std::nullopt;
    }
    return std::max(wanted, kDefaultGapLimitMs);
}

bool HardwareKeyboardService::handleKeyboardEvent(const KeyboardEvent& event) {
    if (m_keyObserver) {
        return m_keyObserver(event);
    }
    if (!isCapturing()) {
        // Nobody to record for: every key is the person's, however fast it comes.
        if (m_isScanning) {
            endBurst();
        }
        clearBuffer();
        m_run.clear();
        m_burstEchoUntil = 0;
        return false;
    }
    // Auto-repeat and key-up say nothing about a burst: a reader only sends fresh presses.
    if (event.kind != KeyboardEvent::Kind::Down) {
        return false;
    }
    const qint64 now = event.timeMs;
    if (isTerminator(event.key)) {
        return handleTerminator(now);
    }
    if (event.key == KeyboardEvent::Key::Modifier) {
        return false;
    }
    // The number is read by key position where the adapter knows it; what the control would get,
    // and what a person's keys give back, is the layout's own text.
    const QString& keyText = event.positionText.isEmpty() ? event.text : event.positionText;
    const bool withinBurst = m_isScanning && !keyText.isEmpty() && now - m_lastKeyTime <= burstGapLimitMs();
    if (m_isScanning && !withinBurst) {
        // The burst ended before this key. Its outcome comes first: a person's withheld keys must be
        // back in place before this key, or an edit key, acts on the text.
        endBurst();
    }
    if (keyText.isEmpty()) {
        return false;
    }
    if (!isAsciiLetterOrDigit(keyText.front())) {
        // Not part of a card number, but inside a burst it is the reader's or belongs with the
        // person's withheld keys; the gap still runs from the last letter or digit.
        if (withinBurst) {
            m_withheld += event.text;
            return true;
        }
        m_run.clear();
        return false;
    }
    if (withinBurst) {
        m_buffer += keyText;
        m_withheld += event.text;
        m_lastKeyTime = now;
        return true;
    }
    const qint64 gap = m_lastKeyTime > 0 ? now - m_lastKeyTime : -1;
    if (m_buffer.size() == 1 && gap >= 0 && gap <= m_gapLimitMs) {
        m_isScanning = true;
        m_run.clear();
        m_continuesFailedRead = m_echoOfFailedRead && m_firstKeyTime <= m_burstEchoUntil;
        if (!m_lead.isEmpty()) {
            m_buffer.prepend(m_lead);
            m_firstKeyTime = m_leadStartTime;
            m_lead.clear();
        }
        m_buffer += keyText;
        m_withheld = event.text;
        m_lastKeyTime = now;
        if (m_onScanStart) {
            m_onScanStart(m_firstKeyTime);
        }
        return true;
    }
    // A reader's first gap can be late too: keys a burst gap apart lead into a burst that begins
    // right after them. They reached the control and the scan start takes them out with the rest.
    if (gap >= 0 && gap <= burstGapLimitMs() && m_buffer.size() == 1) {
        if (m_lead.isEmpty()) {
            m_leadStartTime = m_firstKeyTime;
        }
        m_lead += m_buffer;
        if (m_lead.size() > kMaxLeadKeys) {
            m_lead.clear();
        }
    } else {
        m_lead.clear();
    }
    m_buffer = keyText;
    m_withheld.clear();
    m_firstKeyTime = now;
    m_lastKeyTime = now;
    noteReachedKey(keyText, now);
    return false;
}

void HardwareKeyboardService::noteReachedKey(const QString& keyText, qint64 now) {
    const qint64 gap = now - m_runLastTime;
    if (m_run.isEmpty() || gap > kSlowReaderGapMs) {
        m_run = keyText;
        m_runStartTime = now;
        m_runMinGap = 0;
        m_runMaxGap = 0;
    } else if (m_run.size() <= 20) {
        m_runMinGap = m_run.size() == 1 ? gap : std::min(m_runMinGap, gap);
        m_runMaxGap = std::max(m_runMaxGap, gap);
        m_run += keyText;
    }
    m_runLastTime = now;
}

bool HardwareKeyboardService::takeSlowRead(qint64 now) {
    const QString run = std::exchange(m_run, QString());
    if (!m_onSlowRead || !isValidCardId(run) || now - m_runLastTime > kSlowReaderGapMs) {
        return false;
    }
    // A reader's clock is even; a third of the shortest gap (at least 15 ms) covers USB polling.
    if (m_runMaxGap - m_runMinGap > std::max<qint64>(15, m_runMinGap / 3)) {
        return false;
    }
    const qint64 from = m_runStartTime;
    m_onSlowRead.callback(run, [this, run, from](bool isKnownCard) {
        if (!isKnownCard) {
            if (m_onTerminatorReleased) {
                m_onTerminatorReleased();
            }
            return;
        }
        if (m_onScanStart) {
            m_onScanStart(from);
        }
        if (m_onCardScanned) {
            m_onCardScanned.callback(run);
        }
    });
    return true;
}

void HardwareKeyboardService::endBurstAfterQuiet() {
    if (m_isScanning) {
        endBurst();
    }
}

bool HardwareKeyboardService::handleTerminator(qint64 now) {
    if (m_isScanning) {
        const Outcome outcome = endBurst();
        // The terminator was part of the reading; it needs no echo of its own.
        m_burstEchoUntil = 0;
        // After typing given back, the person's Enter or Tab acts on their restored text.
        return outcome != Outcome::typing;
    }
    const bool echo = m_burstEchoUntil > 0 && now <= m_burstEchoUntil;
    m_burstEchoUntil = 0;
    clearBuffer();
    if (echo) {
        m_run.clear();
        return true;
    }
    return takeSlowRead(now);
}

bool HardwareKeyboardService::isReaderPaced() const {
    if (m_continuesFailedRead) {
        return true;
    }
    const qint64 keys = m_buffer.size();
    return keys >= kReaderBurstLength && m_lastKeyTime - m_firstKeyTime <= m_gapLimitMs * (keys - 1);
}

HardwareKeyboardService::Outcome HardwareKeyboardService::endBurst() {
    const QString cardNumber = m_buffer;
    const QString withheld = m_withheld;
    const bool continuesFailedRead = m_continuesFailedRead;
    const bool readerPaced = isReaderPaced();
    // A terminator or the rest of a split read may still follow a burst that ended without one.
    m_burstEchoUntil = m_lastKeyTime + 2 * quietTimeMs();
    // Cleared before the callbacks so that a key event they cause starts from a clean state.
    clearBuffer();
    if (!continuesFailedRead && isValidCardId(cardNumber)) {
        m_echoOfFailedRead = false;
        if (m_onCardScanned) {
            m_onCardScanned.callback(cardNumber);
        }
        return Outcome::card;
    }
    if (readerPaced) {
        m_echoOfFailedRead = true;
        // The rest of a read that was already reported needs no second report.
        if (!continuesFailedRead && m_onIncompleteRead) {
            m_onIncompleteRead.callback();
        }
        return Outcome::failedRead;
    }
    m_echoOfFailedRead = false;
    m_burstEchoUntil = 0;
    if (m_onGiveBack) {
        m_onGiveBack(withheld);
    }
    return Outcome::typing;
}

bool HardwareKeyboardService::isValidCardId(const QString& text) {
    if (text.size() < 8 || text.size() > 20) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), isAsciiLetterOrDigit);
}

void HardwareKeyboardService::clearBuffer() {
    m_buffer.clear();
    m_withheld.clear();
    m_firstKeyTime = 0;
    m_lastKeyTime = 0;
    m_isScanning = false;
    m_continuesFailedRead = false;
    m_lead.clear();
}

} // namespace pewmark
