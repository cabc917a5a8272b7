#pragma once

#include "input/keyboard_event.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace pewmark {

class HardwareKeyboardService;
class Preferences;

// What one test tap showed about a card reader.
struct CardReaderReading {
    enum class Terminator { enter, tab, none };

    QString text;
    // Milliseconds between successive keys, in order.
    QList<qint64> gapsMs;
    Terminator terminator = Terminator::none;

    double meanGapMs() const;
    qint64 longestGapMs() const;
    // The longest gap but one (of four or more): a single late key is the jitter a burst rides
    // out, not the reader's pace.
    qint64 paceGapMs() const;
};

// Times a reader's keys at whatever pace they come, for the reader test: the burst rules are set
// aside meanwhile, so a reader too slow for them can still be measured. A reading ends with Enter,
// with Tab, or after kQuietTimeMs without a key, which the owner times and reports.
class CardReaderMeasurement {
public:
    using ReadingDone = std::function<void(const CardReaderReading& reading)>;

    // Far beyond any reader's gap, short enough to feel immediate after a tap.
    static constexpr qint64 kQuietTimeMs = 500;

    explicit CardReaderMeasurement(ReadingDone onReading)
        : m_onReading(std::move(onReading)) {}

    // True when the key belongs to the reading and must not reach the focused control.
    bool handleKeyboardEvent(const KeyboardEvent& event);
    void endAfterQuiet();
    bool isReading() const { return !m_reading.text.isEmpty(); }

private:
    void finish(CardReaderReading::Terminator terminator);

    ReadingDone m_onReading;
    CardReaderReading m_reading;
    qint64 m_lastKeyTime = 0;
};

// This PC's gap limit for card readers, kept as a preference so that a slow reader set up once
// works from then on, on every screen.
class CardReaderSettings {
public:
    static constexpr const char* kGapLimitKey = "card_reader_gap_limit_ms";

    // The saved limit, if any, into the service; an unreadable or out-of-range value is left unused.
    static QCoro::Task<> load(Preferences& preferences, HardwareKeyboardService& service);
    // Stores the limit, then applies it; a failed write changes nothing.
    static QCoro::Task<> save(Preferences& preferences, HardwareKeyboardService& service, qint64 limitMs);
    static QCoro::Task<> reset(Preferences& preferences, HardwareKeyboardService& service);
};

} // namespace pewmark
