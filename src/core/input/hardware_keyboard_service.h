#pragma once

#include "input/keyboard_event.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace pewmark {

// Tells a card reader's key burst from typing. A keyboard-wedge reader types the card number as keys
// a few milliseconds apart, ending with Enter, Tab or nothing; a person never types that fast for
// long. The handler sees every key before the focused control: the first key of a burst still
// reaches the control (it cannot yet be told from typing), onScanStart then lets the caller take it
// back out, and every later key of the burst and its terminator are withheld.
//
// Two keys at most `gapLimitMs` apart begin a burst. Inside a begun burst a longer gap, up to
// `burstGapLimitMs`, is taken as the reader's jitter (USB polling, a busy machine), never more than
// a person's fastest run of keys. A burst ends with Enter or Tab, with a key after a longer gap, or
// when the adapter reports that `quietTimeMs` passed without a key. At its end it becomes exactly
// one of:
// - a card (8 to 20 letters or digits): onCardScanned;
// - a failed read (reader-paced but not a card): dropped, with onIncompleteRead so the user is told;
// - typing (a person's quick pair or triple): onGiveBack with what was withheld, so the caller can
//   put back what onScanStart took out and the text goes on where the person left it.
// The toolkit-side adapter turns real key events into KeyboardEvent, withholds the ones reported as
// handled and runs the quiet timer.
//
// A reader slower than the gap limit types its keys into the focused control like a person. A
// steady run of 8 to 20 letters or digits at most kSlowReaderGapMs apart, ended by Enter or Tab, is
// still a reader when its number is a known card: the terminator is held while onSlowRead asks, and
// then the run is taken back out of the control and scanned, or the terminator is released to it.
// People's keys are further apart than that and never that even.
//
// Nothing is captured while no card receiver is set (nobody signed in): there is nothing to record,
// and a password manager's auto-type is as fast as a reader.
class HardwareKeyboardService {
public:
    using CardScanned = std::function<void(const QString& cardNumber)>;
    // Take the keys that reached the control from the key pressed at `fromKeyTimeMs` on back out.
    using ScanStart = std::function<void(qint64 fromKeyTimeMs)>;
    using GiveBack = std::function<void(const QString& withheldText)>;
    using IncompleteRead = std::function<void()>;
    using SlowReadAnswer = std::function<void(bool isKnownCard)>;
    // Whether `cardNumber` is a known card; `answer` is called once, now or later.
    using SlowRead = std::function<void(const QString& cardNumber, SlowReadAnswer answer)>;
    // The held terminator belongs to the control after all.
    using ReleaseTerminator = std::function<void()>;
    // Sees every key event instead of the burst rules while set; returns whether to withhold it.
    using KeyObserver = std::function<bool(const KeyboardEvent& event)>;

    static constexpr qint64 kDefaultGapLimitMs = 30;
    static constexpr qint64 kMinGapLimitMs = 10;
    // Slower readers cannot be told from typing: people type their keys 80 ms or more apart.
    static constexpr qint64 kMaxGapLimitMs = 70;
    // No gap inside a burst may pass this, whatever the limit: a person's runs of keys are slower.
    static constexpr qint64 kTypingGapMs = 75;
    // A failed burst this long at reader pace was a reader, not a person: it is dropped, not given back.
    static constexpr int kReaderBurstLength = 4;
    // The slowest reader taken without setup; people's keys come 80 ms or more apart.
    static constexpr qint64 kSlowReaderGapMs = 70;

    // The one instance the program's key filter feeds; it lives as long as the process.
    static HardwareKeyboardService& instance();

    // True when the event must not reach the focused control.
    bool handleKeyboardEvent(const KeyboardEvent& event);
    // The adapter's quiet timer: `quietTimeMs` passed since the last key of a pending burst.
    void endBurstAfterQuiet();
    bool isBurstPending() const { return m_isScanning; }

    // Clamped to [kMinGapLimitMs, kMaxGapLimitMs].
    void setGapLimitMs(qint64 limitMs);
    qint64 gapLimitMs() const { return m_gapLimitMs; }
    qint64 burstGapLimitMs() const;
    qint64 quietTimeMs() const { return 3 * m_gapLimitMs; }
    // The limit a reader needs whose keys came `longestGapMs` apart at most; none when it is too slow.
    static std::optional<qint64> gapLimitFor(qint64 longestGapMs);

    // `context`, when given, bounds the callback's life: once it is destroyed the callback counts as
    // unset, so a torn-down window's state is never called and its scans are dropped.
    void setOnCardScanned(CardScanned callback, QObject* context = nullptr);
    void setOnIncompleteRead(IncompleteRead callback, QObject* context = nullptr);
    void setOnSlowRead(SlowRead callback, QObject* context = nullptr);
    void setOnScanStart(ScanStart callback) { m_onScanStart = std::move(callback); }
    void setOnGiveBack(GiveBack callback) { m_onGiveBack = std::move(callback); }
    void setOnTerminatorReleased(ReleaseTerminator callback) { m_onTerminatorReleased = std::move(callback); }
    // A card receiver is set and alive: bursts are captured.
    bool isCapturing() const { return static_cast<bool>(m_onCardScanned); }
    // A pending burst is ended first, so nothing withheld is lost to the observer.
    void setKeyObserver(KeyObserver observer);

    // 8 to 20 ASCII letters or digits, nothing trimmed.
    static bool isValidCardId(const QString& text);

    // The letters and digits of the current run of keys.
    const QString& buffer() const { return m_buffer; }
    qint64 lastKeyTime() const { return m_lastKeyTime; }
    bool isScanning() const { return m_isScanning; }
    void clearBuffer();

private:
    enum class Outcome { card, failedRead, typing };

    bool handleTerminator(qint64 now);
    bool takeSlowRead(qint64 now);
    void noteReachedKey(const QString& keyText, qint64 now);
    Outcome endBurst();
    bool isReaderPaced() const;

    template <typename Callback> struct Bound {
        Callback callback;
        QPointer<QObject> context;
        bool hasContext = false;
        explicit operator bool() const { return callback && (!hasContext || context); }
    };

    qint64 m_gapLimitMs = kDefaultGapLimitMs;
    QString m_buffer;
    // Everything withheld since the burst began (its first key reached the control), odd keys too.
    QString m_withheld;
    qint64 m_firstKeyTime = 0;
    // Up to kMaxLeadKeys keys just before the current one, each within the burst limit of the next.
    static constexpr qsizetype kMaxLeadKeys = 2;
    QString m_lead;
    qint64 m_leadStartTime = 0;
    qint64 m_lastKeyTime = 0;
    bool m_isScanning = false;
    // Until this time a terminator still belongs to a burst that ended without one, and a new burst
    // is the rest of a read that failed.
    qint64 m_burstEchoUntil = 0;
    bool m_echoOfFailedRead = false;
    bool m_continuesFailedRead = false;
    Bound<CardScanned> m_onCardScanned;
    Bound<IncompleteRead> m_onIncompleteRead;
    Bound<SlowRead> m_onSlowRead;
    ScanStart m_onScanStart;
    GiveBack m_onGiveBack;
    ReleaseTerminator m_onTerminatorReleased;
    // The letters and digits that last reached the control, each at most kSlowReaderGapMs after the
    // one before, with the shortest and longest of those gaps.
    QString m_run;
    qint64 m_runStartTime = 0;
    qint64 m_runLastTime = 0;
    qint64 m_runMinGap = 0;
    qint64 m_runMaxGap = 0;
    KeyObserver m_keyObserver;
};

} // namespace pewmark
