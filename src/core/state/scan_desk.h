#pragma once

#include "models/date_time.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace pewmark {

// What the usher is told about the last card scan, check-in or registration. Every submission ends
// in exactly one outcome, and `serial` grows with each, so the same outcome twice is told twice.
// The state hub sets it in one place (setOutcome); the screens show it through one view and the
// window plays its sound, so a new source of outcomes only has to fill one of these in.
struct ScanOutcome {
    enum class Kind {
        recorded,        // queued: its placeholder is in the list
        alreadyRecorded, // the person already has a record here (or tapped twice); nothing was queued
        refused,         // nothing was queued: `message` says why
    };
    Kind kind = Kind::refused;
    // The card number, or the label of a hand-made submission (one of the two below); may be empty.
    QString card;
    // The person's display name when known.
    QString name;
    // The text shown: the error of a refusal, "Already checked in at 10:03" (the first record's
    // time, from any door); for a recorded one empty, or how a card read in another number format
    // was recorded.
    QString message;
    // Recorded: the person's photo and church, when known.
    std::optional<QString> photoUrl{};
    QString church;
    // Recorded: the queue row that holds it, so a refusal the portal gives later can be told over it.
    std::int64_t queueRowId = 0;
    // Recorded while the portal was out of reach: it waits in the queue.
    bool savedOffline = false;
    // The moment stamped on the record when it is not now (the record tab's chosen date and time).
    std::optional<DateTime> stampedAt{};
    // Already recorded: when the earlier record was made.
    std::optional<DateTime> earlierAt{};
    // When the outcome was told.
    DateTime at{};
    std::uint64_t serial = 0;

    static QString manualCheckInLabel() { return QStringLiteral("Manual Check-in"); }
    static QString registrationLabel() { return QStringLiteral("New Person Registration"); }
    bool isHandMade() const { return card == manualCheckInLabel() || card == registrationLabel(); }
    // "Already checked in at 10:03": the earlier record's clock time in the portal's zone.
    static QString alreadyCheckedInText(const DateTime& earlier);
};

// The scan desk slice of the state hub: the card input being typed, the submission under way and
// its label, the last outcome and the refusal text, and the record tab's chosen time for card
// scans. The hub's submissions (card, manual check-in, registration) write it and end in publish().
class ScanDesk final : public QObject {
    Q_OBJECT
public:
    explicit ScanDesk(QObject* parent = nullptr)
        : QObject(parent) {}

    bool isProcessingAttendance() const { return m_isProcessingAttendance; }
    const std::optional<QString>& attendanceError() const { return m_attendanceError; }
    const std::optional<QString>& lastScannedCard() const { return m_lastScannedCard; }
    const QString& cardInputBuffer() const { return m_cardInputBuffer; }
    const std::optional<DateTime>& lastCardInputTime() const { return m_lastCardInputTime; }
    const std::optional<DateTime>& scanTimeOverride() const { return m_scanTimeOverride; }

    void setIsProcessingAttendance(bool value) {
        m_isProcessingAttendance = value;
        touch();
    }
    void setAttendanceError(std::optional<QString> value) {
        m_attendanceError = std::move(value);
        touch();
    }
    void setLastScannedCard(std::optional<QString> value) {
        m_lastScannedCard = std::move(value);
        touch();
    }
    void setCardInputBuffer(QString value) {
        m_cardInputBuffer = std::move(value);
        touch();
    }
    void setLastCardInputTime(std::optional<DateTime> value) {
        m_lastCardInputTime = std::move(value);
        touch();
    }
    void setScanTimeOverride(std::optional<DateTime> value) {
        m_scanTimeOverride = std::move(value);
        touch();
    }

    // The outcome of the last submission; none before the first and after a refusal was dismissed.
    const std::optional<ScanOutcome>& lastOutcome() const { return m_lastOutcome; }
    // The one place an outcome is set: numbered and stamped `at` here; a refusal's reason becomes
    // attendanceError.
    void tell(ScanOutcome outcome, DateTime at);
    // Dismisses the refusal shown (the error text, and the outcome when it is a refusal).
    void dismissRefusal();

    // Tells what changed since the last publish: outcomeChanged first when a new outcome was told
    // (or one dismissed), then changed() when anything did.
    void publish();

Q_SIGNALS:
    void changed();
    // lastOutcome is another one: the result display, the sounds and the flash follow it.
    void outcomeChanged();

private:
    void touch() { m_dirty = true; }

    bool m_isProcessingAttendance = false;
    std::optional<QString> m_attendanceError;
    std::optional<QString> m_lastScannedCard;
    QString m_cardInputBuffer;
    std::optional<DateTime> m_lastCardInputTime;
    std::optional<DateTime> m_scanTimeOverride;

    std::optional<ScanOutcome> m_lastOutcome;
    std::uint64_t m_outcomeSerial = 0;
    // The serial of the outcome last told by outcomeChanged (0: none).
    std::uint64_t m_toldSerial = 0;
    bool m_dirty = false;
};

} // namespace pewmark
