#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

namespace pewmark {

// Asks before a hand check-in of someone already checked in today: "Check in again" goes on,
// "Cancel" (the default, so a card reader's Enter cannot confirm) records nothing.
class CheckInAgainDialog : public QDialog {
    Q_OBJECT
public:
    // `name` and `time` ("10:03") of the person's first record today. `onConfirm` runs once, on
    // "Check in again".
    CheckInAgainDialog(const QString& name, const QString& time, std::function<void()> onConfirm,
                       QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

} // namespace pewmark
