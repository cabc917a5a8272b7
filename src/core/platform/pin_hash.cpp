/*
 * Turns a PIN into one self-describing text and checks a PIN against such a text. Both directions
 * go through derive, and matches takes the iteration count and salt from the stored text, so a
 * changed default count leaves earlier hashes usable. A failure inside OpenSSL raises
 * runtime_error, while malformed stored text gives false.
 */
#include "platform/pin_hash.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace pewmark::pin_hash {

namespace {

constexpr int saltBytes = 16;
constexpr int hashBytes = 32;
// A stored count outside these bounds is not one we wrote: refuse it rather than spin for minutes.
constexpr int minIterations = 1'000;
constexpr int maxIterations = 10'000'000;

QByteArray derive(const QByteArray& pin, const QByteArray& salt, int iterations) {
    QByteArray out(hashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pin.constData(), static_cast<int>(pin.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), hashBytes, reinterpret_cast<unsigned char*>(out.data())) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

} // namespace

// The count is not checked here, yet matches refuses a text whose count is below 1,000 or above
// 10,000,000, so callers must stay within that range.
QString make(const QString& pin, int iterations) {
    QByteArray salt(saltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), saltBytes) != 1) {
        throw std::runtime_error("No random bytes for the PIN's salt");
    }
    const QByteArray hash = derive(pin.toUtf8(), salt, iterations);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool matches(const QString& pin, const QString& stored) {
    // Base64 has no dollar sign, so a text from make splits into exactly four parts: name, count,
    // salt and hash.
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256")) {
        return false;
    }
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < minIterations || iterations > maxIterations) {
        return false;
    }
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The size test must come before the comparison, because CRYPTO_memcmp reads 32 bytes from
    // each side.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != hashBytes) {
        return false;
    }
    const QByteArray candidate = derive(pin.toUtf8(), salt.decoded, iterations);
    return CRYPTO_memcmp(candidate.constData(), hash.decoded.constData(), hashBytes) == 0;
}

} // namespace pewmark::pin_hash
