#pragma once

#include <QCoroTask>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>
#include <optional>
#include <vector>

namespace pewmark {

class Preferences;

// The language of the interface: English (the source texts, the default), Traditional Chinese as
// written in Hong Kong or in Taiwan, or Simplified Chinese. It follows the system's UI language
// when that is one of them, unless the usher chose one in the app (kept in the preferences).
// Choosing installs the app's translator (compiled into the binary from translations/*.ts) and
// Qt's own one when the system has it; Qt then sends every widget a QEvent::LanguageChange.
//
// What reaches the portal or the support log stays English whatever the choice: support reads it.
class AppLanguage final : public QObject {
    Q_OBJECT
public:
    // The codes kept in the preferences; also the suffix of the .qm files.
    static constexpr const char* kEnglish = "en";
    static constexpr const char* kHongKong = "zh_HK";
    static constexpr const char* kTaiwan = "zh_TW";
    static constexpr const char* kSimplified = "zh_CN";
    static constexpr const char* kPreferenceKey = "ui/language";

    struct Choice {
        QString code;
        // Written in its own language, so an usher who reads only that one finds it.
        QString nativeName;
    };
    // In the order of the language menu.
    static const std::vector<Choice>& choices();

    // The language for the system's UI languages (QLocale::uiLanguages(), best first): the first
    // that is English or Chinese decides (zh-TW and zh-Hant → Taiwan, zh-HK and zh-MO → Hong Kong,
    // zh-CN, zh-SG, zh-Hans and plain zh → Simplified); without one, English.
    static QString forUiLanguages(const QStringList& uiLanguages);
    // The code for a stored or given text; unknown ones read as absent.
    static std::optional<QString> known(const QString& code);

    static AppLanguage& instance();

    // The language shown now.
    QString current() const { return m_current; }
    // Whether the shown language was chosen in the app rather than taken from the system.
    bool isChosen() const { return m_chosen; }
    // The locale of the shown language, for dates and numbers (English: en_US).
    static QLocale locale();

    // At start: the stored choice, else the system's language. A store that cannot be read counts as
    // no choice. Later choices are kept in the same store.
    QCoro::Task<> load(std::shared_ptr<Preferences> preferences);
    // The usher's choice: shown at once and kept for the next start (when a store was loaded).
    QCoro::Task<> choose(QString code);
    // Shows a language without storing it (start-up, tests).
    void apply(const QString& code);

Q_SIGNALS:
    // After the translators changed (the widgets have been sent LanguageChange by then).
    void changed();

private:
    AppLanguage() = default;
    void removeTranslators();

    QString m_current = QString::fromLatin1(kEnglish);
    bool m_chosen = false;
    std::shared_ptr<Preferences> m_preferences;
    std::vector<std::unique_ptr<QTranslator>> m_translators;
};

} // namespace pewmark
