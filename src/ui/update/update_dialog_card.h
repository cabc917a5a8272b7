#pragma once

#include <QFrame>
#include <QList>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace pewmark {

// One modal dialog of the update listener: a title, a text, optional extra content and a row of
// actions. Whether a click beside it closes it is the card's own setting.
class UpdateDialogCard : public QFrame {
    Q_OBJECT

public:
    UpdateDialogCard(const QString& title, const QString& content, QWidget* parent = nullptr);

    QString title() const;
    QString content() const;
    bool isDismissible() const { return m_dismissible; }
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }

    // Adds a widget between the text and the actions.
    void addBody(QWidget* widget);
    // Adds an action button; the last one added is the default.
    QPushButton* addAction(const QString& text, bool primary = false);
    QList<QPushButton*> actions() const { return m_actions; }
    QPushButton* action(const QString& text) const;
    QStringList actionTexts() const;

private:
    QLabel* m_title;
    QLabel* m_content;
    QBoxLayout* m_body;
    QBoxLayout* m_actionRow;
    QList<QPushButton*> m_actions;
    bool m_dismissible = true;
};

} // namespace pewmark
