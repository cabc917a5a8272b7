#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace pewmark::test {

// A throwaway self-signed certificate for 127.0.0.1 and localhost with its private key, written as
// PEM files into a directory the caller owns. Each one is made afresh, so no test can end up
// trusting another test's server.
class SelfSignedCertificate {
public:
    // Throws std::runtime_error when the key or certificate cannot be made or written.
    explicit SelfSignedCertificate(const QString& directory);

    const QString& certificateFile() const { return m_certificateFile; }
    const QString& keyFile() const { return m_keyFile; }
    QSslCertificate certificate() const { return QSslCertificate(m_pem); }

private:
    QString m_certificateFile;
    QString m_keyFile;
    QByteArray m_pem;
};

// Trusts a certificate for every connection the process opens from now until it goes out of scope,
// the way a site trusts its own authority through the system's store.
class ScopedTrustedCertificate {
public:
    explicit ScopedTrustedCertificate(const QSslCertificate& certificate);
    ~ScopedTrustedCertificate();
    ScopedTrustedCertificate(const ScopedTrustedCertificate&) = delete;
    ScopedTrustedCertificate& operator=(const ScopedTrustedCertificate&) = delete;

private:
    QSslConfiguration m_previous;
};

} // namespace pewmark::test
