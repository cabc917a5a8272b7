#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace pewmark {

// A failure reported by the secure store's backend. platformCode carries the backend's own error
// number when it gave one (a keychain status such as -34018), so callers can single out a case.
class SecureStoreException : public std::exception {
public:
    explicit SecureStoreException(QString message, std::optional<int> platformCode = std::nullopt);

    const QString& message() const { return m_message; }
    std::optional<int> platformCode() const { return m_platformCode; }
    // "SecureStoreException: {message}".
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<int> m_platformCode;
    QByteArray m_what;
};

// The key-value store the operating system protects for the signed-in OS user. Reading a missing
// key gives none; removing a missing key succeeds.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace pewmark
