#pragma once

#include <QWidget>

#include <functional>

class QBoxLayout;
class QLineEdit;
class QPushButton;

namespace pewmark {

class AppState;

// "Register New Person": a first-time visitor's Chinese name and optional phone, recorded as
// attending at once. Shared by the scanner and record tabs; the tab decides the time recorded.
class RegisterPersonCard : public QWidget {
    Q_OBJECT
public:
    RegisterPersonCard(AppState& state, int buttonHeight,
                       std::function<void(const QString& name, const QString& phone)> onSubmit,
                       QWidget* parent = nullptr);

    void refresh();

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QPushButton* registerButton() const { return m_button; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void submit();
    void placeFields();

    AppState& m_state;
    std::function<void(const QString&, const QString&)> m_onSubmit;
    QLineEdit* m_name;
    QLineEdit* m_phone;
    QPushButton* m_button;
    // Side by side, or one above the other when their hints would not fit beside each other.
    QBoxLayout* m_fields;
    bool m_placeQueued = false;
};

} // namespace pewmark
