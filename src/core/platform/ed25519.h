#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pewmark {

// Sizes of raw Ed25519 material, as the settings and the release feed carry it (base64).
constexpr qsizetype kEd25519PublicKeyBytes = 32;
constexpr qsizetype kEd25519SignatureBytes = 64;

// A public key a site trusts to sign its releases, under the name the feed refers to it by.
struct TrustedPublicKey {
    QString id;
    QByteArray key; // raw, kEd25519PublicKeyBytes long
};

// True only when `signature` is a valid Ed25519 signature of exactly `message` by `publicKey`
// (both raw). Anything malformed is simply not valid.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

enum class FileSignature { Valid, Invalid, Unreadable };

// The same over a file's whole contents. Ed25519 signs the message itself rather than a digest, so
// the file is mapped, not read into memory.
FileSignature ed25519VerifyFile(QByteArrayView publicKey, const QString& path, QByteArrayView signature);

} // namespace pewmark
