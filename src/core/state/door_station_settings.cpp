/*
 * Keeps the door mode and the PIN's hash under two separate preference keys, so switching the mode
 * leaves the PIN as it was. A new PIN is checked for form, hashed in the background and only then
 * stored; a typed one is matched in the background against the stored hash.
 */
#include "state/door_station_settings.h"

#include "platform/background_task.h"
#include "platform/pin_hash.h"
#include "platform/preferences.h"

#include <QCoreApplication>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <stdexcept>

namespace pewmark {

std::optional<QString> DoorStationSettings::pinProblem(const QString& pin) {
    // Compares with '0' to '9' because QChar::isDigit would also take other scripts' digits. An
    // empty PIN passes this test and is refused by its size.
    const bool digits = std::all_of(pin.cbegin(), pin.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (pin.size() < 4 || pin.size() > 12 || !digits) {
        return QCoreApplication::translate("DoorStationSettings", "The PIN must be 4 to 12 digits");
    }
    return std::nullopt;
}

QCoro::Task<bool> DoorStationSettings::isEnabled() {
    const std::optional<bool> enabled = co_await m_preferences.getBool(QString::fromLatin1(enabledKey));
    co_return enabled.value_or(false);
}

QCoro::Task<> DoorStationSettings::setEnabled(bool enabled) {
    co_await m_preferences.setBool(QString::fromLatin1(enabledKey), enabled);
}

QCoro::Task<bool> DoorStationSettings::hasPin() {
    const std::optional<QString> stored = co_await m_preferences.getString(QString::fromLatin1(pinHashKey));
    co_return stored && !stored->isEmpty();
}

QCoro::Task<> DoorStationSettings::setPin(QString pin) {
    // Thrown inside a coroutine, this reaches the caller when the task is awaited, before anything
    // is stored.
    if (const std::optional<QString> problem = pinProblem(pin)) {
        throw std::invalid_argument(problem->toStdString());
    }
    auto hashing = runInBackground([pin] { return pin_hash::make(pin); });
    const QString stored = co_await hashing;
    co_await m_preferences.setString(QString::fromLatin1(pinHashKey), stored);
}

QCoro::Task<bool> DoorStationSettings::checkPin(QString pin) {
    const std::optional<QString> stored = co_await m_preferences.getString(QString::fromLatin1(pinHashKey));
    // An empty stored text counts as no PIN, as in hasPin().
    if (!stored || stored->isEmpty()) {
        co_return false;
    }
    auto checking = runInBackground([pin, stored = *stored] { return pin_hash::matches(pin, stored); });
    co_return co_await checking;
}

} // namespace pewmark
