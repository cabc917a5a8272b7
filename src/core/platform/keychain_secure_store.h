#pragma once

#include "platform/secure_store.h"

#include <QString>

#include <optional>

namespace pewmark {

// The secure store over the operating system's credential store through QtKeychain (Credential
// Manager on Windows, Keychain on macOS, the Secret Service on Linux). Every entry lives under one
// service name; nothing ever falls back to an unencrypted file.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString serviceName = QStringLiteral("Pewmark Scanner"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // The first negative number in a backend's error text; the macOS backend ends its texts with
    // "(OSStatus -34018)" and the like.
    static std::optional<int> platformCodeFrom(const QString& errorText);

private:
    QString m_serviceName;
};

} // namespace pewmark
