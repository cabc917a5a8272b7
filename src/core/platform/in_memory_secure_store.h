#pragma once

#include "platform/secure_store.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pewmark {

// A secure store held in memory, for tests. It can be told to fail its next call (or the next call
// on one key) with a given error, and it records the calls it served.
class InMemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // The next call (on `key` only, when one is given) raises `error` instead of doing its work.
    void failNextCall(SecureStoreException error, std::optional<QString> key = std::nullopt);
    // Removals after this report success but keep the value, like a backend that fails silently.
    void setIgnoreRemoves(bool ignore) { m_ignoreRemoves = ignore; }
    // Each call first lets the event loop run once, as a real backend does, so calls can interleave.
    void setYieldOnEveryCall(bool yield) { m_yield = yield; }

    const QMap<QString, QString>& values() const { return m_values; }
    void set(const QString& key, const QString& value) { m_values.insert(key, value); }
    // "read:key", "write:key", "remove:key" in call order; values are never recorded.
    const QStringList& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

private:
    void recordAndMaybeFail(const char* operation, const QString& key);
    QCoro::Task<> maybeYield();

    QMap<QString, QString> m_values;
    QStringList m_calls;
    std::optional<SecureStoreException> m_nextError;
    std::optional<QString> m_nextErrorKey;
    bool m_ignoreRemoves = false;
    bool m_yield = false;
};

} // namespace pewmark
