/*
 * Builds one checkable entry per available language and keeps the check mark and title in step
 * with the language in use. A click only asks AppLanguage to switch; the menu follows through its
 * changed signal or a language change event, both of which end in redraw.
 */
#include "widgets/language_menu.h"

#include "platform/app_language.h"

#include <QActionGroup>
#include <QEvent>

namespace pewmark {

LanguageMenu::LanguageMenu(QWidget* parent)
    : QMenu(parent)
    , m_group(new QActionGroup(this)) {
    setObjectName(QStringLiteral("languageMenu"));
    m_group->setExclusive(true);
    for (const AppLanguage::Choice& choice : AppLanguage::choices()) {
        QAction* action = addAction(choice.nativeName);
        action->setObjectName(QStringLiteral("language_") + choice.code);
        // redraw finds the current language by this code, not by the visible name.
        action->setData(choice.code);
        action->setCheckable(true);
        m_group->addAction(action);
        // The code is captured by value because the queued call runs after this handler has
        // returned.
        connect(action, &QAction::triggered, this, [code = choice.code] {
            // Queued: the switch rebuilds the screens, possibly this menu's owner among them.
            QMetaObject::invokeMethod(
                &AppLanguage::instance(), [code] { auto choose = AppLanguage::instance().choose(code); },
                Qt::QueuedConnection);
        });
    }
    connect(&AppLanguage::instance(), &AppLanguage::changed, this, &LanguageMenu::redraw);
    redraw();
}

void LanguageMenu::changeEvent(QEvent* event) {
    QMenu::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        redraw();
    }
}

void LanguageMenu::redraw() {
    // "Language" in the shown language, and in English for whoever cannot read that one.
    const QString title = tr("Language");
    // A title translated as "Sprache" becomes "Sprache · Language"; an untranslated one is not
    // doubled.
    setTitle(title == QLatin1String("Language") ? title : title + QStringLiteral(" · Language"));
    const QString current = AppLanguage::instance().current();
    for (QAction* action : m_group->actions()) {
        // setChecked does not emit triggered, so redrawing never starts another switch.
        action->setChecked(action->data().toString() == current);
    }
}

} // namespace pewmark
