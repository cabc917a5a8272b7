/*
 * Builds an X.509 certificate around a new P-256 key, signs it with that same key and writes both
 * as PEM files; a separate scope object adds a certificate to Qt's default TLS configuration and
 * later puts the old configuration back. OpenSSL objects sit in unique_ptr wrappers and failed
 * checks throw through require, so an exception midway still frees them. The key, names, dates and
 * extensions must all be set before signing, since the signature covers them.
 */
#include "support/self_signed_certificate.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace pewmark::test {

namespace {

// Puts the OpenSSL free function into the deleter's type, so each pointer alias releases its
// object with the matching call and stores no function pointer.
template <typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

// The certificate is passed as both issuer and subject because it signs itself. The "hash" value
// is computed from the subject's public key, so the key must already be set. X509_add_ext stores a
// copy, which leaves the local extension to be freed here.
void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    const ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension && X509_add_ext(cert, extension.get(), -1) == 1, "extension");
}

QByteArray pemOf(const std::function<int(BIO*)>& write) {
    const BioPtr bio(BIO_new(BIO_s_mem()));
    require(bio && write(bio.get()) == 1, "PEM encoding");
    char* data = nullptr;
    // data points into memory that the BIO owns; the QByteArray copies it before bio is freed on
    // return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(), "write");
}

} // namespace

SelfSignedCertificate::SelfSignedCertificate(const QString& directory) {
    const KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    const CertPtr cert(X509_new());
    require(cert != nullptr, "certificate");
    // X.509 versions are numbered from zero: 2 means version 3, the one that allows extensions.
    require(X509_set_version(cert.get(), 2) == 1, "version");
    // The upper bound is exclusive, so the serial lies between 1 and 2^30 - 1: never zero, and
    // small enough for a 32-bit long.
    const long serial = static_cast<long>(QRandomGenerator::global()->bounded(1, 1 << 30));
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity starts an hour in the past, so a certificate used at once is already valid even if
    // clocks differ slightly, and it ends 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    require(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    // This pointer belongs to the certificate: entries added through it change the subject in
    // place, and it must not be freed separately.
    X509_NAME* name = X509_get_subject_name(cert.get());
    // A name of its own: a verifier finds an issuer by name, so two test certificates named alike
    // would be taken for one another.
    const QByteArray organisation = "Pewmark tests " + QByteArray::number(static_cast<qlonglong>(serial));
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(organisation.constData()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    require(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    // Its own authority, so that trusting it is all a client needs; the names are those a loopback
    // server is reached by.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // X509_sign returns the signature's length, or 0 on failure, hence the test for more than 0
    // rather than for 1.
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    m_pem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
    const QByteArray keyPem = pemOf(
        [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    // The file names are fixed, so a second certificate made in the same directory overwrites the
    // first.
    const QDir dir(directory);
    m_certificateFile = dir.filePath(QStringLiteral("server-cert.pem"));
    m_keyFile = dir.filePath(QStringLiteral("server-key.pem"));
    writeFile(m_certificateFile, m_pem);
    writeFile(m_keyFile, keyPem);
    QFile::setPermissions(m_keyFile, QFile::ReadOwner | QFile::WriteOwner);
}

ScopedTrustedCertificate::ScopedTrustedCertificate(const QSslCertificate& certificate)
    : m_previous(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration trusting = m_previous;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

// Puts back the whole saved configuration, so other changes made to the default in the meantime
// are lost too. Nested scopes must end in reverse order.
ScopedTrustedCertificate::~ScopedTrustedCertificate() {
    QSslConfiguration::setDefaultConfiguration(m_previous);
}

} // namespace pewmark::test
