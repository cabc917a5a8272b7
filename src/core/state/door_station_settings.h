#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pewmark {

class Preferences;

// Whether this PC is an unattended door station, and the PIN that unlocks it, in the app's
// preferences. The mode survives a restart; the PIN is kept only as pin_hash's salted hash.
class DoorStationSettings {
public:
    static constexpr const char* enabledKey = "door_station_mode";
    static constexpr const char* pinHashKey = "door_station_pin_hash";

    // `preferences` must outlive this object and every operation started on it.
    explicit DoorStationSettings(Preferences& preferences)
        : m_preferences(preferences) {}

    // Why `pin` cannot be a PIN, or none: "The PIN must be 4 to 12 digits".
    static std::optional<QString> pinProblem(const QString& pin);

    QCoro::Task<bool> isEnabled();
    QCoro::Task<> setEnabled(bool enabled);
    QCoro::Task<bool> hasPin();
    // Stores the salted hash of a new PIN; throws std::invalid_argument with pinProblem's text.
    QCoro::Task<> setPin(QString pin);
    // Whether `pin` is the stored one; false when none is stored. Hashes off the window's thread.
    QCoro::Task<bool> checkPin(QString pin);

private:
    Preferences& m_preferences;
};

} // namespace pewmark
