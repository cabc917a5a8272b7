#pragma once

#include "platform/preferences.h"

#include <QHash>

#include <optional>

namespace pewmark {

// Preferences held in memory, for tests. It can be told to fail, so that the paths that handle an
// unwritable store can be exercised: the next few calls, or every call of one kind (optionally for
// one key) until the failures are cleared.
class InMemoryPreferences final : public Preferences {
public:
    enum class Operation { Get, Set, Remove };

    QCoro::Task<std::optional<qint64>> getInt(const QString& key) override;
    QCoro::Task<std::optional<QString>> getString(const QString& key) override;
    QCoro::Task<std::optional<bool>> getBool(const QString& key) override;

    QCoro::Task<> setInt(const QString& key, qint64 value) override;
    QCoro::Task<> setString(const QString& key, const QString& value) override;
    QCoro::Task<> setBool(const QString& key, bool value) override;
    QCoro::Task<> remove(const QString& key) override;

    // The next `count` calls, of any kind, throw PreferencesException with `message`.
    void failNextCalls(int count = 1, const QString& message = defaultFailureMessage());
    // Every call of `operation` (only for `key` when given) throws until clearFailures().
    void failOperation(Operation operation, const std::optional<QString>& key = std::nullopt,
                       const QString& message = defaultFailureMessage());
    void clearFailures();

    // What is stored, without going through the failure rules.
    bool contains(const QString& key) const { return m_values.contains(key); }
    QVariant value(const QString& key) const { return m_values.value(key); }
    const QHash<QString, QVariant>& values() const { return m_values; }
    // Calls made so far, failed ones included.
    int callCount() const { return m_callCount; }

    static QString defaultFailureMessage() { return QStringLiteral("Simulated preferences failure"); }

private:
    struct Failure {
        Operation operation;
        std::optional<QString> key;
        QString message;
    };

    void enter(Operation operation, const QString& key);

    QHash<QString, QVariant> m_values;
    int m_failNextCount = 0;
    QString m_failNextMessage;
    QList<Failure> m_failures;
    int m_callCount = 0;
};

} // namespace pewmark
