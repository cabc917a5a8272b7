#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace pewmark {

// The three site settings the program cannot run without. They have no built-in values: an installer
// writes settings.ini beside the executable for the whole site, and a user may keep one in the
// application's config directory. A value missing or malformed everywhere is a configuration error
// that the screens show; reading never throws, so the program still starts and can say what is wrong.
class Settings {
public:
    static constexpr const char* kFileName = "settings.ini";
    static constexpr const char* kPortalBaseUrlKey = "portal/base_url";
    static constexpr const char* kUpdateIndexUrlKey = "update/index_url";
    static constexpr const char* kPeopleSearchAccessKeyKey = "portal/people_search_access_key";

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

    const QStringList& errors() const { return m_errors; }
    bool isValid() const { return m_errors.isEmpty(); }

    static bool isValidAccessKey(const QString& key);
    static bool isValidServerUrl(const QUrl& url);

private:
    struct Found {
        QString value;
        bool present = false;
    };
    Found find(const char* key) const;
    QUrl readUrl(const char* key);

    QStringList m_files;
    QUrl m_portalBaseUrl;
    QUrl m_updateIndexUrl;
    QString m_peopleSearchAccessKey;
    QStringList m_errors;
};

} // namespace pewmark
