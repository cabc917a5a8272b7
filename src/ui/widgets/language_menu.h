#pragma once

#include <QMenu>

class QActionGroup;

namespace pewmark {

// "Language": the interface's languages, each named in itself, the shown one checked. A choice is
// shown at once and kept for the next start (AppLanguage).
class LanguageMenu final : public QMenu {
    Q_OBJECT
public:
    explicit LanguageMenu(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void redraw();

    QActionGroup* m_group;
};

} // namespace pewmark
