/*
 * Checks Ed25519 signatures through OpenSSL, over bytes in memory or over a file that is mapped
 * and passed to the same check.
 */
#include "platform/ed25519.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace pewmark {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

const unsigned char* bytes(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

} // namespace

bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature) {
    // The calls below pass the fixed sizes rather than the views' own, so a shorter view would be
    // read past its end.
    if (publicKey.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), kEd25519PublicKeyBytes));
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Ed25519 takes no separate digest: the whole message goes through in one call.
    const unsigned char empty = 0;
    return EVP_DigestVerify(ctx.get(), bytes(signature), kEd25519SignatureBytes,
                            message.isEmpty() ? &empty : bytes(message), static_cast<size_t>(message.size())) == 1;
}

FileSignature ed25519VerifyFile(QByteArrayView publicKey, const QString& path, QByteArrayView signature) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileSignature::Unreadable;
    }
    const qint64 size = file.size();
    // A range of zero bytes cannot be mapped, so an empty file is checked as an empty message.
    if (size == 0) {
        return ed25519Verify(publicKey, {}, signature) ? FileSignature::Valid : FileSignature::Invalid;
    }
    const uchar* mapped = file.map(0, size);
    if (!mapped) {
        return FileSignature::Unreadable;
    }
    // The view points into the mapping, so the check has to finish before the unmap.
    const bool valid = ed25519Verify(publicKey, QByteArrayView(reinterpret_cast<const char*>(mapped), size), signature);
    file.unmap(const_cast<uchar*>(mapped));
    return valid ? FileSignature::Valid : FileSignature::Invalid;
}

} // namespace pewmark
