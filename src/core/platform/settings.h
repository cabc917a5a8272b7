#pragma once

#include "models/card_number_format.h"
#include "platform/ed25519.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace pewmark {

// The three site settings the program cannot run without. They have no built-in values: an installer
// writes settings.ini beside the executable for the whole site, and a user may keep one in the
// application's config directory. A value missing or malformed everywhere is a configuration error
// that the screens show; reading never throws, so the program still starts and can say what is wrong.
// Optional settings beside them name the keys the site's releases must be signed with and how the
// people directory writes card numbers.
class Settings {
public:
    static constexpr const char* kFileName = "settings.ini";
    static constexpr const char* kPortalBaseUrlKey = "portal/base_url";
    static constexpr const char* kUpdateIndexUrlKey = "update/index_url";
    static constexpr const char* kPeopleSearchAccessKeyKey = "portal/people_search_access_key";
    // Optional: "keyId:base64,…", raw Ed25519 public keys the site signs its releases with.
    static constexpr const char* kTrustedPublicKeysKey = "update/trusted_public_keys";
    // Optional: whole hours a people cache stays fresh enough for a start not to download it again.
    static constexpr const char* kPeopleDirectoryMaxAgeKey = "portal/people_directory_max_age_hours";
    static constexpr int kDefaultPeopleDirectoryMaxAgeHours = 6;
    // Optional: how the people directory writes card numbers, "hex" (the default), "decimal" or
    // "reversed_hex".
    static constexpr const char* kCardNumberFormatKey = "cards/directory_format";

    // Reads settings.ini from each directory in turn; for each key the first directory whose file
    // holds it wins.
    explicit Settings(const QStringList& searchDirectories);
    // Beside the executable first, then the user's application config directory.
    static QStringList defaultSearchDirectories();

    // Empty when the setting is missing or invalid (then errors() says why).
    const QUrl& portalBaseUrl() const { return m_portalBaseUrl; }
    const QUrl& updateIndexUrl() const { return m_updateIndexUrl; }
    // A secret: never write it to a trace or an error text.
    const QString& peopleSearchAccessKey() const { return m_peopleSearchAccessKey; }
    // Empty when the site trusts no release key: then releases are checked by length and SHA-256 only.
    const QList<TrustedPublicKey>& trustedPublicKeys() const { return m_trustedPublicKeys; }
    // 0 refreshes the people cache at every start.
    std::chrono::hours peopleDirectoryMaxAge() const { return m_peopleDirectoryMaxAge; }
    CardNumberFormat directoryCardFormat() const { return m_directoryCardFormat; }
    bool releasesAreSignatureChecked() const { return !m_trustedPublicKeys.isEmpty(); }
    // For diagnostics: "releases are signature-checked (keys: …)" or "releases are not signature-checked".
    QString releaseSignatureStatus() const { return releaseSignatureStatus(m_trustedPublicKeys); }
    static QString releaseSignatureStatus(const QList<TrustedPublicKey>& keys);

    const QStringList& errors() const { return m_errors; }
    // The names of every setting with a value in any of the files, sorted; for support, which must
    // see what a site configured without seeing the values.
    QStringList presentKeys() const;
    bool isValid() const { return m_errors.isEmpty(); }

    static bool isValidAccessKey(const QString& key);
    static bool isValidServerUrl(const QUrl& url);
    // Null when `text` is not a comma-separated list of distinct keyId:base64 entries, each a raw
    // 32-byte Ed25519 public key.
    static std::optional<QList<TrustedPublicKey>> parseTrustedPublicKeys(const QString& text);

private:
    struct Found {
        QString value;
        bool present = false;
    };
    Found find(const char* key) const;
    // Code and secrets travel over a secure address only: plain http is refused except for this computer.
    enum class Transport { HttpOrHttps, HttpsUnlessLoopback };
    QUrl readUrl(const char* key, Transport transport);

    QStringList m_files;
    QUrl m_portalBaseUrl;
    QUrl m_updateIndexUrl;
    QString m_peopleSearchAccessKey;
    QList<TrustedPublicKey> m_trustedPublicKeys;
    std::chrono::hours m_peopleDirectoryMaxAge{kDefaultPeopleDirectoryMaxAgeHours};
    CardNumberFormat m_directoryCardFormat = CardNumberFormat::hex;
    QStringList m_errors;
};

} // namespace pewmark
