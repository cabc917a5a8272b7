#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace pewmark {

namespace {

QString fromVariant(const QVariant& value) {
    // QSettings splits an unquoted value at its commas.
    if (value.typeId() == QMetaType::QStringList) {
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
        if (!directory.isEmpty() && QFileInfo(path).isFile()) {
            QSettings file(path, QSettings::IniFormat);
            if (file.status() != QSettings::NoError) {
                m_errors << QStringLiteral("%1 cannot be read").arg(QDir::toNativeSeparators(path));
                continue;
            }
            m_files << path;
        }
    }

    m_portalBaseUrl = readUrl(kPortalBaseUrlKey);
    m_updateIndexUrl = readUrl(kUpdateIndexUrlKey);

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
}

QStringList Settings::defaultSearchDirectories() {
    return {QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
}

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

QUrl Settings::readUrl(const char* key) {
    const Found found = find(key);
    if (!found.present) {
        m_errors << missing(key);
        return {};
    }
    const QUrl url(found.value, QUrl::StrictMode);
    if (!isValidServerUrl(url)) {
        // The value is not echoed: an address may carry a user name and password.
        m_errors << QStringLiteral("Invalid setting %1 in %2: expected an http or https address with a host")
                        .arg(QLatin1String(key), QLatin1String(kFileName));
        return {};
    }
    return url;
}

bool Settings::isValidAccessKey(const QString& key) {
    if (key.size() != 24) {
        return false;
    }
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

bool Settings::isValidServerUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace pewmark
