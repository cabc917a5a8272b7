#include "platform/app_language.h"

#include "platform/preferences.h"
#include "platform/trace.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace pewmark {

const std::vector<AppLanguage::Choice>& AppLanguage::choices() {
    static const std::vector<Choice> kChoices{
        {QString::fromLatin1(kEnglish), QStringLiteral("English")},
        {QString::fromLatin1(kHongKong), QStringLiteral("繁體中文（香港）")},
        {QString::fromLatin1(kTaiwan), QStringLiteral("繁體中文（台灣）")},
        {QString::fromLatin1(kSimplified), QStringLiteral("简体中文")},
    };
    return kChoices;
}

QString AppLanguage::forUiLanguages(const QStringList& uiLanguages) {
    for (const QString& tag : uiLanguages) {
        // "zh-Hant-TW", "zh_HK", "zh-hans": compare the parts, whatever the separator and case.
        const QStringList parts = tag.toLower().replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
        if (parts.first() == QLatin1String("en")) {
            break;
        }
        // A language the app does not have: the next one the user reads may be.
        if (parts.first() != QLatin1String("zh")) {
            continue;
        }
        const auto has = [&parts](const char* part) { return parts.contains(QLatin1String(part)); };
        if (has("hk") || has("mo")) {
            return QString::fromLatin1(kHongKong);
        }
        if (has("tw") || has("hant")) {
            return QString::fromLatin1(kTaiwan);
        }
        return QString::fromLatin1(kSimplified);
    }
    return QString::fromLatin1(kEnglish);
}

std::optional<QString> AppLanguage::known(const QString& code) {
    for (const Choice& choice : choices()) {
        if (choice.code == code) {
            return choice.code;
        }
    }
    return std::nullopt;
}

AppLanguage& AppLanguage::instance() {
    static AppLanguage language;
    return language;
}

QLocale AppLanguage::locale() {
    const QString code = instance().current();
    if (code == QLatin1String(kEnglish)) {
        return QLocale(QLocale::English, QLocale::UnitedStates);
    }
    return QLocale(code);
}

QCoro::Task<> AppLanguage::load(std::shared_ptr<Preferences> preferences) {
    m_preferences = std::move(preferences);
    std::optional<QString> stored;
    try {
        stored = co_await m_preferences->getString(QString::fromLatin1(kPreferenceKey));
    } catch (const PreferencesException& e) {
        trace(QStringLiteral("Language choice not read: %1").arg(e.message()));
    }
    const std::optional<QString> chosen = stored ? known(*stored) : std::nullopt;
    // Set first: whoever hears changed() may ask.
    m_chosen = chosen.has_value();
    apply(chosen ? *chosen : forUiLanguages(QLocale::system().uiLanguages()));
}

QCoro::Task<> AppLanguage::choose(QString code) {
    const std::optional<QString> language = known(code);
    if (!language) {
        co_return;
    }
    m_chosen = true;
    apply(*language);
    if (!m_preferences) {
        co_return;
    }
    // The store outlives this write even if the next load replaces it.
    const std::shared_ptr<Preferences> preferences = m_preferences;
    try {
        co_await preferences->setString(QString::fromLatin1(kPreferenceKey), *language);
    } catch (const PreferencesException& e) {
        // Shown now all the same; only the next start will not remember it.
        trace(QStringLiteral("Language choice not saved: %1").arg(e.message()));
    }
}

void AppLanguage::removeTranslators() {
    for (const std::unique_ptr<QTranslator>& translator : m_translators) {
        QCoreApplication::removeTranslator(translator.get());
    }
    m_translators.clear();
}

void AppLanguage::apply(const QString& code) {
    const QString language = known(code).value_or(QString::fromLatin1(kEnglish));
    removeTranslators();
    m_current = language;
    QLocale::setDefault(locale());
    if (language != QLatin1String(kEnglish)) {
        auto own = std::make_unique<QTranslator>();
        if (own->load(QStringLiteral(":/i18n/pewmark_%1.qm").arg(language))) {
            QCoreApplication::installTranslator(own.get());
            m_translators.push_back(std::move(own));
        } else {
            trace(QStringLiteral("No translation compiled in for %1").arg(language));
        }
        // Qt's own texts (a line edit's context menu, standard buttons) where the system has them;
        // Hong Kong takes Taiwan's, which Qt ships as its Traditional Chinese.
        const QString qtLanguage = language == QLatin1String(kHongKong) ? QString::fromLatin1(kTaiwan) : language;
        auto qtOwn = std::make_unique<QTranslator>();
        if (qtOwn->load(QStringLiteral("qtbase_%1").arg(qtLanguage),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qtOwn.get());
            m_translators.push_back(std::move(qtOwn));
        }
    }
    trace(QStringLiteral("Interface language: %1").arg(language));
    // English after a translation: removing translators sends LanguageChange too.
    Q_EMIT changed();
}

} // namespace pewmark
