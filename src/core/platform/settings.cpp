/*
 * Reads the program's settings from INI files in a list of directories, where earlier directories
 * win key by key. The constructor first gathers the readable files, then looks up each setting
 * through find and checks it. Problems are collected as messages in m_errors instead of being
 * thrown, so one pass reports them together and a bad value is not taken over. presentKeys uses
 * the same lookup, so it lists the keys that find can supply.
 */
#include "platform/settings.h"

#include "platform/http_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace pewmark {

namespace {

QString fromVariant(const QVariant& value) {
    // QSettings splits an unquoted value at its commas.
    if (value.typeId() == QMetaType::QStringList) {
        // Joining restores the text: an unquoted "a:xx,b:yy" arrives as two strings and leaves as
        // one, ready for parseTrustedPublicKeys to split itself.
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString().trimmed();
}

QString missing(const char* key) {
    return QStringLiteral("Missing setting %1 in %2").arg(QLatin1String(key), QLatin1String(Settings::kFileName));
}

} // namespace

Settings::Settings(const QStringList& searchDirectories) {
    for (const QString& directory : searchDirectories) {
        const QString path = QDir(directory).filePath(QLatin1String(kFileName));
        // An empty directory name would make QDir mean the current working directory, so settings
        // could come from wherever the program was started.
        if (!directory.isEmpty() && QFileInfo(path).isFile()) {
            QSettings file(path, QSettings::IniFormat);
            if (file.status() != QSettings::NoError) {
                m_errors << QStringLiteral("%1 cannot be read").arg(QDir::toNativeSeparators(path));
                continue;
            }
            // The order of m_files is the priority find follows, and the list must be complete
            // before the first lookup below.
            m_files << path;
        }
    }

    // The portal gets the password and the bearer token: plain http would hand them to anyone on the way.
    m_portalBaseUrl = readUrl(kPortalBaseUrlKey, Transport::HttpsUnlessLoopback);
    m_updateIndexUrl = readUrl(kUpdateIndexUrlKey, Transport::HttpsUnlessLoopback);

    const Found key = find(kPeopleSearchAccessKeyKey);
    if (!key.present) {
        m_errors << missing(kPeopleSearchAccessKeyKey);
    } else if (!isValidAccessKey(key.value)) {
        // The value itself stays out of the message: it is a secret.
        m_errors << QStringLiteral("Invalid setting %1 in %2: expected 24 letters and digits")
                        .arg(QLatin1String(kPeopleSearchAccessKeyKey), QLatin1String(kFileName));
    } else {
        m_peopleSearchAccessKey = key.value;
    }

    // Absent or empty: releases are trusted on their feed's SHA-256 alone, as before keys existed.
    if (const Found keys = find(kTrustedPublicKeysKey); keys.present) {
        // The list is taken whole or not at all: one bad entry rejects the others too.
        if (const auto parsed = parseTrustedPublicKeys(keys.value)) {
            m_trustedPublicKeys = *parsed;
        } else {
            m_errors << QStringLiteral("Invalid setting %1 in %2: expected keyId:base64 entries separated by commas, "
                                       "each a 32-byte Ed25519 public key")
                            .arg(QLatin1String(kTrustedPublicKeysKey), QLatin1String(kFileName));
        }
    }

    if (const Found maxAge = find(kPeopleDirectoryMaxAgeKey); maxAge.present) {
        bool ok = false;
        const int hours = maxAge.value.trimmed().toInt(&ok);
        // 0 is accepted, while "-1", "1.5" and "2h" give the message and leave
        // m_peopleDirectoryMaxAge as it was.
        if (ok && hours >= 0) {
            m_peopleDirectoryMaxAge = std::chrono::hours(hours);
        } else {
            m_errors << QStringLiteral("Invalid setting %1 in %2: expected a whole number of hours, 0 or more")
                            .arg(QLatin1String(kPeopleDirectoryMaxAgeKey), QLatin1String(kFileName));
        }
    }

    if (const Found format = find(kCardNumberFormatKey); format.present && !format.value.isEmpty()) {
        if (const std::optional<CardNumberFormat> parsed = cardNumberFormatFromName(format.value)) {
            m_directoryCardFormat = *parsed;
        } else {
            m_errors << QStringLiteral("Invalid setting %1 in %2: expected hex, decimal or reversed_hex")
                            .arg(QLatin1String(kCardNumberFormatKey), QLatin1String(kFileName));
        }
    }
}

QString Settings::releaseSignatureStatus(const QList<TrustedPublicKey>& keys) {
    if (keys.isEmpty()) {
        return QStringLiteral("releases are not signature-checked");
    }
    QStringList ids;
    for (const TrustedPublicKey& key : keys) {
        ids << key.id;
    }
    return QStringLiteral("releases are signature-checked (keys: %1)").arg(ids.join(QStringLiteral(", ")));
}

// Neither separator occurs in base64, so splitting at commas and then at the first colon cannot
// cut a key. An empty entry fails as well, so a trailing comma makes the whole text invalid.
std::optional<QList<TrustedPublicKey>> Settings::parseTrustedPublicKeys(const QString& text) {
    QList<TrustedPublicKey> keys;
    for (const QString& entry : text.split(QLatin1Char(','))) {
        const QString trimmed = entry.trimmed();
        const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            return std::nullopt;
        }
        TrustedPublicKey key;
        key.id = trimmed.left(colon).trimmed();
        const auto decoded = QByteArray::fromBase64Encoding(trimmed.mid(colon + 1).trimmed().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        const bool idIsPlain = std::all_of(key.id.cbegin(), key.id.cend(), [](QChar c) {
            return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.');
        });
        // The length is tested on the decoded bytes: a 32-byte key is 44 base64 characters with
        // its padding, and valid base64 of another length is still refused.
        if (key.id.isEmpty() || !idIsPlain || !decoded || decoded.decoded.size() != kEd25519PublicKeyBytes) {
            return std::nullopt;
        }
        key.key = decoded.decoded;
        for (const TrustedPublicKey& earlier : keys) {
            if (earlier.id == key.id) {
                return std::nullopt; // which of the two would a signature name?
            }
        }
        keys.append(key);
    }
    return keys;
}

QStringList Settings::defaultSearchDirectories() {
    return {QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
}

QStringList Settings::presentKeys() const {
    QStringList keys;
    for (const QString& path : m_files) {
        QSettings file(path, QSettings::IniFormat);
        for (const QString& key : file.allKeys()) {
            // find decides, so a key whose entries are empty in every file is left out, and the
            // contains test keeps a key set in two files from appearing twice.
            if (!keys.contains(key) && find(key.toUtf8().constData()).present) {
                keys << key;
            }
        }
    }
    keys.sort();
    return keys;
}

// Files are tried in priority order and the first non-empty entry wins whole; values are not
// merged. If the first file has an empty entry and the second has "48", the result is "48".
Settings::Found Settings::find(const char* key) const {
    for (const QString& path : m_files) {
        QSettings file(path, QSettings::IniFormat);
        const QVariant value = file.value(QLatin1String(key));
        if (value.isValid()) {
            const QString text = fromVariant(value);
            // An empty entry is as good as none; a lower-priority file may still supply it.
            if (!text.isEmpty()) {
                return {text, true};
            }
        }
    }
    return {};
}

// Each failure adds one message and returns an empty QUrl. The checks run from general to narrow,
// so an ftp address gets the message about the scheme and an http address of another computer gets
// the one about https.
QUrl Settings::readUrl(const char* key, Transport transport) {
    const Found found = find(key);
    if (!found.present) {
        m_errors << missing(key);
        return {};
    }
    // StrictMode refuses a malformed address that the default mode would try to repair.
    const QUrl url(found.value, QUrl::StrictMode);
    if (!isValidServerUrl(url)) {
        // The value is not echoed: an address may carry a user name and password.
        m_errors << QStringLiteral("Invalid setting %1 in %2: expected an http or https address with a host")
                        .arg(QLatin1String(key), QLatin1String(kFileName));
        return {};
    }
    if (transport == Transport::HttpsUnlessLoopback && !isHttpsOrLoopback(url)) {
        m_errors << QStringLiteral("Invalid setting %1 in %2: an http address is allowed only for this computer "
                                   "(localhost, 127.0.0.1, ::1); use https")
                        .arg(QLatin1String(key), QLatin1String(kFileName));
        return {};
    }
    return url;
}

bool Settings::isValidAccessKey(const QString& key) {
    if (key.size() != 24) {
        return false;
    }
    // The ASCII ranges are spelled out because QChar::isLetterOrNumber would also accept letters
    // and digits of other scripts.
    for (const QChar c : key) {
        const bool alphanumeric = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                  (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                                  (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

// A bare host name without a scheme parses as a relative path, so the scheme test refuses it.
bool Settings::isValidServerUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace pewmark
