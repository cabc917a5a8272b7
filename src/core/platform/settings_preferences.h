#pragma once

#include "platform/preferences.h"

#include <QSettings>

#include <memory>

namespace pewmark {

// Preferences kept by QSettings: the registry on Windows, an INI file elsewhere. Each write is flushed
// at once so that a store that cannot be written reports it to the caller that waits for the write; a
// failed write is also taken back, so later reads do not show a value that was never saved.
class SettingsPreferences final : public Preferences {
public:
    // The platform's native store for the application's organisation and name.
    SettingsPreferences();
    // An INI file at the given path.
    explicit SettingsPreferences(const QString& iniFilePath);

    QCoro::Task<std::optional<qint64>> getInt(const QString& key) override;
    QCoro::Task<std::optional<QString>> getString(const QString& key) override;
    QCoro::Task<std::optional<bool>> getBool(const QString& key) override;

    QCoro::Task<> setInt(const QString& key, qint64 value) override;
    QCoro::Task<> setString(const QString& key, const QString& value) override;
    QCoro::Task<> setBool(const QString& key, bool value) override;
    QCoro::Task<> remove(const QString& key) override;

private:
    QVariant read(const QString& key);
    void write(const QString& key, const QVariant& value);
    void flush(const QString& key);
    void open();

    QString m_iniFilePath; // empty for the native store
    std::unique_ptr<QSettings> m_settings;
};

} // namespace pewmark
