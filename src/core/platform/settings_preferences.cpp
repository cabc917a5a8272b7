#include "platform/settings_preferences.h"

namespace pewmark {

SettingsPreferences::SettingsPreferences() = default;

SettingsPreferences::SettingsPreferences(const QString& iniFilePath)
    : m_settings(iniFilePath, QSettings::IniFormat) {}

QVariant SettingsPreferences::read(const QString& key) {
    if (m_settings.status() == QSettings::FormatError) {
        throw PreferencesException(QStringLiteral("The preferences file %1 cannot be read").arg(m_settings.fileName()));
    }
    return m_settings.value(key);
}

void SettingsPreferences::write(const QString& key, const QVariant& value) {
    m_settings.setValue(key, value);
    flush(key);
}

void SettingsPreferences::flush(const QString& key) {
    m_settings.sync();
    switch (m_settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw PreferencesException(
            QStringLiteral("Could not save preference %1: %2 is not writable").arg(key, m_settings.fileName()));
    case QSettings::FormatError:
        throw PreferencesException(QStringLiteral("Could not save preference %1: %2 is not a valid preferences file")
                                       .arg(key, m_settings.fileName()));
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
    m_settings.remove(key);
    flush(key);
    co_return;
}

} // namespace pewmark
