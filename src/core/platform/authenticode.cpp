#include "platform/authenticode.h"

#ifdef _WIN32

#include <QByteArray>
#include <QDir>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>

namespace pewmark {

namespace {

constexpr DWORD kSha256Bytes = 32;

// WinVerifyTrust keeps state between the verify and close calls; closing must happen on every path.
struct TrustCheck {
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file{};
    WINTRUST_DATA data{};

    ~TrustCheck() {
        if (data.hWVTStateData) {
            data.dwStateAction = WTD_STATEACTION_CLOSE;
            WinVerifyTrust(nullptr, &action, &data);
        }
    }
};

} // namespace

QString authenticodeProblem(const QString& file, const QStringList& sha256Thumbprints) {
    const std::wstring path = QDir::toNativeSeparators(file).toStdWString();
    TrustCheck check;
    check.file.cbStruct = sizeof(check.file);
    check.file.pcwszFilePath = path.c_str();
    check.data.cbStruct = sizeof(check.data);
    check.data.dwUIChoice = WTD_UI_NONE;
    // No revocation lookup: a door PC may reach the feed but not the certificate authority. The pinned
    // thumbprint below and the site's own release signature are what tie the installer to the site.
    check.data.fdwRevocationChecks = WTD_REVOKE_NONE;
    check.data.dwUnionChoice = WTD_CHOICE_FILE;
    check.data.pFile = &check.file;
    check.data.dwStateAction = WTD_STATEACTION_VERIFY;

    const LONG status = WinVerifyTrust(nullptr, &check.action, &check.data);
    if (status == TRUST_E_NOSIGNATURE) {
        return QStringLiteral("The installer has no Authenticode signature.");
    }
    if (status != ERROR_SUCCESS) {
        return QStringLiteral("The installer's Authenticode signature is not valid (0x%1).")
            .arg(static_cast<quint32>(status), 8, 16, QLatin1Char('0'));
    }

    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(check.data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    BYTE hash[kSha256Bytes];
    DWORD size = sizeof(hash);
    if (!leaf || !leaf->pCert ||
        !CertGetCertificateContextProperty(leaf->pCert, CERT_SHA256_HASH_PROP_ID, hash, &size) ||
        size != kSha256Bytes) {
        return QStringLiteral("The installer's signing certificate cannot be read.");
    }
    const QString thumbprint =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash), kSha256Bytes).toHex());
    for (const QString& allowed : sha256Thumbprints) {
        if (allowed.compare(thumbprint, Qt::CaseInsensitive) == 0) {
            return {};
        }
    }
    return QStringLiteral("The installer is signed by a certificate the release does not name (SHA-256 %1).")
        .arg(thumbprint);
}

} // namespace pewmark

#endif
