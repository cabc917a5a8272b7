/*
 * Lays out a dialog card from top to bottom: title, text, body widgets, buttons. The constructor
 * puts in empty body and button layouts, which addBody and addAction fill later. Buttons are kept
 * in the order they were added, and callers connect the returned button themselves.
 */
#include "update/update_dialog_card.h"

#include "update/update_dialog_style.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pewmark {

UpdateDialogCard::UpdateDialogCard(const QString& title, const QString& content, QWidget* parent)
    : QFrame(parent)
    , m_title(new QLabel(title, this))
    , m_content(new QLabel(content, this)) {
    setObjectName(QStringLiteral("updateCard"));
    setAttribute(Qt::WA_StyledBackground);
    m_title->setObjectName(QStringLiteral("title"));
    m_content->setObjectName(QStringLiteral("content"));
    m_content->setWordWrap(true);
    m_content->setTextFormat(Qt::PlainText); // feed texts are shown, never interpreted
    m_title->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(UpdateDialogStyle::cardMargin, UpdateDialogStyle::cardMargin,
                               UpdateDialogStyle::cardMargin, UpdateDialogStyle::cardMargin / 2);
    layout->setSpacing(12);
    layout->addWidget(m_title);
    layout->addWidget(m_content);
    // Placed before the button row while still empty, so widgets added at any later time land
    // between the text and the buttons.
    m_body = new QVBoxLayout;
    layout->addLayout(m_body);
    m_actionRow = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right edge.
    m_actionRow->addStretch(1);
    layout->addLayout(m_actionRow);
}

QString UpdateDialogCard::title() const {
    return m_title->text();
}

QString UpdateDialogCard::content() const {
    return m_content->text();
}

void UpdateDialogCard::addBody(QWidget* widget) {
    m_body->addWidget(widget);
}

QPushButton* UpdateDialogCard::addAction(const QString& text, bool primary) {
    auto* button = new QPushButton(text, this);
    // One name for every action: tests and tools that find widgets by name tell them by their text.
    button->setObjectName(QStringLiteral("updateAction"));
    button->setProperty("primary", primary);
    button->setAutoDefault(false);
    // Clears the earlier defaults so that one button at a time has the mark.
    for (QPushButton* other : std::as_const(m_actions)) {
        other->setDefault(false);
    }
    button->setDefault(true);
    m_actionRow->addWidget(button);
    m_actions.append(button);
    return button;
}

// Compares the exact, translated text. With duplicates the first one added is returned, and with
// no match null.
QPushButton* UpdateDialogCard::action(const QString& text) const {
    for (QPushButton* button : m_actions) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QStringList UpdateDialogCard::actionTexts() const {
    QStringList texts;
    for (QPushButton* button : m_actions) {
        texts << button->text();
    }
    return texts;
}

} // namespace pewmark
