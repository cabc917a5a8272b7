#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pewmark {

class AppState;
class CircularProgress;
class ErrorBox;

// Asks for the name of a new service of the selected church and creates it through the state hub.
// It stays open on a failure, showing the state hub's error, and closes once the service exists.
class CreateServiceDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateServiceDialog(AppState& state, QWidget* parent = nullptr);

    // "Create" and Enter in the field.
    QCoro::Task<> handleCreate();
    // The field's message for `text`, or an empty text when it is acceptable.
    static QString validate(const QString& text);

public Q_SLOTS:
    // "Cancel" and Escape: forgets the last creation error.
    void reject() override;

private:
    void redraw();

    AppState& m_state;
    QLineEdit* m_nameField;
    QLabel* m_nameError;
    ErrorBox* m_errorBox;
    QPushButton* m_cancelButton;
    QPushButton* m_createButton;
    CircularProgress* m_createRing;
};

} // namespace pewmark
