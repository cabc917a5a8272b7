/*
 * Keeps preferences in a QSettings store and turns its status codes into PreferencesException. The
 * getters go through read(), which checks the store before it looks up a key; the setters and
 * remove() change the store and then call flush(), which writes the change out and reports a
 * failure. The getters and setters are coroutines that await nothing themselves, so an exception
 * thrown inside one reaches the caller when the returned task is awaited.
 */
#include "platform/settings_preferences.h"

namespace pewmark {

SettingsPreferences::SettingsPreferences() {
    open();
}

SettingsPreferences::SettingsPreferences(const QString& iniFilePath)
    : m_iniFilePath(iniFilePath) {
    open();
}

void SettingsPreferences::open() {
    // The default QSettings constructor finds its store by the organisation and application names,
    // so these must be set before this runs.
    m_settings = m_iniFilePath.isEmpty() ? std::make_unique<QSettings>()
                                         : std::make_unique<QSettings>(m_iniFilePath, QSettings::IniFormat);
}

QVariant SettingsPreferences::read(const QString& key) {
    // Without this check, a key lost in a file that could not be parsed would look like one that
    // was never set.
    if (m_settings->status() == QSettings::FormatError) {
        throw PreferencesException(
            QStringLiteral("The preferences file %1 cannot be read").arg(m_settings->fileName()));
    }
    return m_settings->value(key);
}

void SettingsPreferences::write(const QString& key, const QVariant& value) {
    m_settings->setValue(key, value);
    flush(key);
}

void SettingsPreferences::flush(const QString& key) {
    m_settings->sync();
    // Status and file name are copied here because open() below replaces the object they come
    // from.
    const QSettings::Status status = m_settings->status();
    const QString fileName = m_settings->fileName();
    if (status == QSettings::NoError) {
        return;
    }
    // QSettings keeps the unsaved change in memory and its error status for good: start afresh from
    // what is really stored.
    open();
    switch (status) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw PreferencesException(
            QStringLiteral("Could not save preference %1: %2 is not writable").arg(key, fileName));
    case QSettings::FormatError:
        throw PreferencesException(
            QStringLiteral("Could not save preference %1: %2 is not a valid preferences file").arg(key, fileName));
    }
}

QCoro::Task<std::optional<qint64>> SettingsPreferences::getInt(const QString& key) {
    co_return toInt(read(key));
}

QCoro::Task<std::optional<QString>> SettingsPreferences::getString(const QString& key) {
    co_return toText(read(key));
}

QCoro::Task<std::optional<bool>> SettingsPreferences::getBool(const QString& key) {
    co_return toBool(read(key));
}

QCoro::Task<> SettingsPreferences::setInt(const QString& key, qint64 value) {
    write(key, value);
    co_return;
}

QCoro::Task<> SettingsPreferences::setString(const QString& key, const QString& value) {
    write(key, value);
    co_return;
}

QCoro::Task<> SettingsPreferences::setBool(const QString& key, bool value) {
    write(key, value);
    co_return;
}

QCoro::Task<> SettingsPreferences::remove(const QString& key) {
    // QSettings also removes the keys below this one, such as a/b when a is removed.
    m_settings->remove(key);
    flush(key);
    co_return;
}

} // namespace pewmark
