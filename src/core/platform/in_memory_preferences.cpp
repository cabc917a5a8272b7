/*
 * Keeps values in a hash of variants and answers each call from it, after a shared entry check
 * that counts the call and may throw a planned failure. The check runs before the hash is touched,
 * so a failed write or removal leaves the stored value as it was. Reads pass the variant through
 * the converters inherited from Preferences.
 */
#include "platform/in_memory_preferences.h"

namespace pewmark {

void InMemoryPreferences::failNextCalls(int count, const QString& message) {
    m_failNextCount = count;
    m_failNextMessage = message;
}

void InMemoryPreferences::failOperation(Operation operation, const std::optional<QString>& key,
                                        const QString& message) {
    m_failures.append(Failure{operation, key, message});
}

void InMemoryPreferences::clearFailures() {
    m_failNextCount = 0;
    m_failures.clear();
}

void InMemoryPreferences::enter(Operation operation, const QString& key) {
    ++m_callCount;
    // The countdown comes first and is used up by calls of any kind. With a count of 2, the next
    // two calls throw this message without reaching the rules below.
    if (m_failNextCount > 0) {
        --m_failNextCount;
        throw PreferencesException(m_failNextMessage);
    }
    // Rules are tried in the order they were added and the first match throws. A match does not
    // remove the rule, so it keeps applying.
    for (const Failure& failure : std::as_const(m_failures)) {
        if (failure.operation == operation && (!failure.key || *failure.key == key)) {
            throw PreferencesException(failure.message);
        }
    }
}

QCoro::Task<std::optional<qint64>> InMemoryPreferences::getInt(const QString& key) {
    enter(Operation::Get, key);
    // A missing key yields an invalid QVariant, which the converter turns into no value.
    co_return toInt(m_values.value(key));
}

QCoro::Task<std::optional<QString>> InMemoryPreferences::getString(const QString& key) {
    enter(Operation::Get, key);
    co_return toText(m_values.value(key));
}

QCoro::Task<std::optional<bool>> InMemoryPreferences::getBool(const QString& key) {
    enter(Operation::Get, key);
    co_return toBool(m_values.value(key));
}

QCoro::Task<> InMemoryPreferences::setInt(const QString& key, qint64 value) {
    enter(Operation::Set, key);
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> InMemoryPreferences::setString(const QString& key, const QString& value) {
    enter(Operation::Set, key);
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> InMemoryPreferences::setBool(const QString& key, bool value) {
    enter(Operation::Set, key);
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> InMemoryPreferences::remove(const QString& key) {
    enter(Operation::Remove, key);
    m_values.remove(key);
    co_return;
}

} // namespace pewmark
