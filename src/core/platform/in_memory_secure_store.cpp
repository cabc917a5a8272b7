/*
 * Serves reads, writes and removals from a map, each in the same order: an optional yield to the
 * event loop, then logging the call and raising a pending error, then the map access. A failed
 * call is therefore still logged, but it changes nothing in the map.
 */
#include "platform/in_memory_secure_store.h"

#include <qcoro/qcorotimer.h>

namespace pewmark {

void InMemorySecureStore::failNextCall(SecureStoreException error, std::optional<QString> key) {
    m_nextError = std::move(error);
    m_nextErrorKey = std::move(key);
}

void InMemorySecureStore::recordAndMaybeFail(const char* operation, const QString& key) {
    m_calls << QLatin1String(operation) + QLatin1Char(':') + key;
    // An error planned for one key stays pending while other keys are used; without a key, the
    // next call takes it.
    if (m_nextError && (!m_nextErrorKey || *m_nextErrorKey == key)) {
        // Copied out first, because the reset destroys the stored error. Clearing it before the
        // throw makes it fire once.
        SecureStoreException error = *m_nextError;
        m_nextError.reset();
        m_nextErrorKey.reset();
        throw error;
    }
}

QCoro::Task<> InMemorySecureStore::maybeYield() {
    if (m_yield) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key) {
    co_await maybeYield();
    recordAndMaybeFail("read", key);
    const auto it = m_values.constFind(key);
    if (it == m_values.cend()) {
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<> InMemorySecureStore::write(QString key, QString value) {
    co_await maybeYield();
    recordAndMaybeFail("write", key);
    m_values.insert(key, value);
}

QCoro::Task<> InMemorySecureStore::remove(QString key) {
    co_await maybeYield();
    recordAndMaybeFail("remove", key);
    if (!m_ignoreRemoves) {
        m_values.remove(key);
    }
}

} // namespace pewmark
