/*
 * Turns the key events of a test tap into a reading of text and gaps, and keeps the chosen gap
 * limit in step between the preferences and the keyboard service. Keys build up in one pending
 * reading until a terminator or the owner's quiet timer closes it and passes it to the callback.
 * The gap figures are computed from the finished list on request. Loading, saving and resetting
 * are separate coroutines that hold references across their waits, so both objects must outlive
 * them.
 */
#include "input/card_reader_setup.h"

#include "input/hardware_keyboard_service.h"
#include "platform/preferences.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace pewmark {

double CardReaderReading::meanGapMs() const {
    if (gapsMs.isEmpty()) {
        return 0.0;
    }
    return static_cast<double>(std::accumulate(gapsMs.begin(), gapsMs.end(), qint64{0})) /
           static_cast<double>(gapsMs.size());
}

qint64 CardReaderReading::longestGapMs() const {
    return gapsMs.isEmpty() ? 0 : *std::max_element(gapsMs.begin(), gapsMs.end());
}

// Gaps of 12, 13, 60 and 12 sort to 12, 12, 13, 60 and give 13; with three or fewer the longest
// counts.
qint64 CardReaderReading::paceGapMs() const {
    if (gapsMs.size() < 4) {
        return longestGapMs();
    }
    QList<qint64> sorted = gapsMs;
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(sorted.size() - 2);
}

bool CardReaderMeasurement::handleKeyboardEvent(const KeyboardEvent& event) {
    if (event.kind != KeyboardEvent::Kind::Down) {
        return false;
    }
    switch (event.key) {
    case KeyboardEvent::Key::Enter:
    case KeyboardEvent::Key::KeypadEnter:
    case KeyboardEvent::Key::Tab:
        if (!isReading()) {
            // Nothing read: the key is the user's (Tab moves the focus to the dialog's buttons).
            return false;
        }
        finish(event.key == KeyboardEvent::Key::Tab ? CardReaderReading::Terminator::tab
                                                    : CardReaderReading::Terminator::enter);
        return true;
    case KeyboardEvent::Key::Modifier:
        return false;
    case KeyboardEvent::Key::Other:
        break;
    }
    if (event.text.isEmpty() || !event.text.front().isPrint()) {
        return false;
    }
    // Must run before the text grows: the first key has no predecessor, so n keys give n - 1 gaps.
    if (isReading()) {
        m_reading.gapsMs.append(event.timeMs - m_lastKeyTime);
    }
    m_reading.text += event.text;
    m_lastKeyTime = event.timeMs;
    return true;
}

void CardReaderMeasurement::endAfterQuiet() {
    if (isReading()) {
        finish(CardReaderReading::Terminator::none);
    }
}

void CardReaderMeasurement::finish(CardReaderReading::Terminator terminator) {
    // Emptied before the callback, so isReading() is already false there and a new reading can
    // begin.
    CardReaderReading reading = std::exchange(m_reading, CardReaderReading{});
    reading.terminator = terminator;
    m_lastKeyTime = 0;
    if (m_onReading) {
        m_onReading(reading);
    }
}

QCoro::Task<> CardReaderSettings::load(Preferences& preferences, HardwareKeyboardService& service) {
    const std::optional<qint64> saved = co_await preferences.getInt(QString::fromLatin1(kGapLimitKey));
    // A stored 90 is skipped, not clamped to 70, and the service keeps its current limit.
    if (saved && *saved >= HardwareKeyboardService::kMinGapLimitMs &&
        *saved <= HardwareKeyboardService::kMaxGapLimitMs) {
        service.setGapLimitMs(*saved);
    }
}

QCoro::Task<> CardReaderSettings::save(Preferences& preferences, HardwareKeyboardService& service, qint64 limitMs) {
    // Clamped before storing, so that load accepts the value later.
    const qint64 limit =
        std::clamp(limitMs, HardwareKeyboardService::kMinGapLimitMs, HardwareKeyboardService::kMaxGapLimitMs);
    co_await preferences.setInt(QString::fromLatin1(kGapLimitKey), limit);
    service.setGapLimitMs(limit);
}

QCoro::Task<> CardReaderSettings::reset(Preferences& preferences, HardwareKeyboardService& service) {
    co_await preferences.remove(QString::fromLatin1(kGapLimitKey));
    service.setGapLimitMs(HardwareKeyboardService::kDefaultGapLimitMs);
}

} // namespace pewmark
