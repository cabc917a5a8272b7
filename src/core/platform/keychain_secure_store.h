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
    // How an entry is named in the backend.
    enum class EntryNaming {
        // The key alone: the backend keeps services apart itself (Keychain, the Secret Service).
        key,
        // "Pewmark Scanner/access_token": QtKeychain's Windows backend names a credential by its key
        // alone and ignores the service, so another program's "access_token" would be ours. An entry an
        // earlier version left under the bare key is moved on its first read.
        serviceAndKey,
    };
    // serviceAndKey on Windows, key elsewhere.
    static EntryNaming platformNaming();

    explicit KeychainSecureStore(QString serviceName = QStringLiteral("Pewmark Scanner"),
                                 EntryNaming naming = platformNaming());

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    // Under serviceAndKey an entry still under the bare key goes too, so it cannot come back on a read.
    QCoro::Task<> remove(QString key) override;

    // The first negative number in a backend's error text; the macOS backend ends its texts with
    // "(OSStatus -34018)" and the like.
    static std::optional<int> platformCodeFrom(const QString& errorText);

private:
    QString entryName(const QString& key) const;
    QCoro::Task<std::optional<QString>> readEntry(QString name);
    QCoro::Task<> writeEntry(QString name, QString value);
    QCoro::Task<> removeEntry(QString name);

    QString m_serviceName;
    EntryNaming m_naming;
};

} // namespace pewmark
