#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pewmark {

// Asks for the door station PIN: twice when an administrator sets it ("choose"), once to leave
// the mode ("unlock"). It only collects the digits; its owner checks them and either closes it
// or shows why not with showError.
class DoorPinDialog : public QDialog {
    Q_OBJECT
public:
    enum class Purpose { choose, unlock };

    explicit DoorPinDialog(Purpose purpose, QWidget* parent = nullptr);

    Purpose purpose() const { return m_purpose; }
    QLineEdit* pinField() const { return m_pin; }
    QLineEdit* repeatField() const { return m_repeat; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* errorLabel() const { return m_error; }

    // Shows `text`, empties the fields and lets the user try again.
    void showError(const QString& text);
    // While the owner checks a PIN the buttons wait.
    void setBusy(bool busy);

Q_SIGNALS:
    // The digits typed (the two fields agree when choosing).
    void submitted(const QString& pin);

private:
    void submit();

    Purpose m_purpose;
    QLineEdit* m_pin;
    QLineEdit* m_repeat = nullptr;
    QLabel* m_error;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

} // namespace pewmark
