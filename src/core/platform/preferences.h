#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace pewmark {

// A failure of the preferences store (unwritable file or registry key, a simulated failure in tests).
class PreferencesException : public std::runtime_error {
public:
    explicit PreferencesException(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The small key-value store that keeps the user's selection and the last attendance listing across
// restarts. Every operation is awaitable because callers wait for a write before their next step and
// must see its failure. A value that cannot be read as the type asked for reads as absent, the same
// as a missing key: a hand-edited or stale entry must not stop the program from starting.
class Preferences {
public:
    virtual ~Preferences() = default;

    virtual QCoro::Task<std::optional<qint64>> getInt(const QString& key) = 0;
    virtual QCoro::Task<std::optional<QString>> getString(const QString& key) = 0;
    virtual QCoro::Task<std::optional<bool>> getBool(const QString& key) = 0;

    virtual QCoro::Task<> setInt(const QString& key, qint64 value) = 0;
    virtual QCoro::Task<> setString(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> setBool(const QString& key, bool value) = 0;

    // Removing a key that is not there succeeds.
    virtual QCoro::Task<> remove(const QString& key) = 0;

protected:
    // The conversions both implementations share, so that a value reads back the same whether it
    // came from memory or from a file where everything is text.
    static std::optional<qint64> toInt(const QVariant& value);
    static std::optional<QString> toText(const QVariant& value);
    static std::optional<bool> toBool(const QVariant& value);
};

} // namespace pewmark
