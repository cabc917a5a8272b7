#pragma once

#include "input/card_reader_setup.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QPushButton;

namespace pewmark {

class AppState;
class HardwareKeyboardService;
class Preferences;

// "Test card reader": times one tap of the attached reader and shows the number as read, the gap
// between its keys and how it ends. A reader slower than this PC's gap limit gets a limit that fits
// it saved as a preference and applied at once, so it works on every screen from then on; "Reset to
// default" goes back to 30 ms. While the dialog is open the reader's keys go to it, not to a scan.
class CardReaderTestDialog : public QDialog {
    Q_OBJECT
public:
    // With a state hub, a tap of a known card also sets this PC's card number format (hex, decimal
    // or byte-reversed hex): the one in which the number read is a card of the people directory.
    CardReaderTestDialog(HardwareKeyboardService& keyboard, std::shared_ptr<Preferences> preferences,
                         QWidget* parent = nullptr, AppState* state = nullptr);
    ~CardReaderTestDialog() override;

    QCoro::Task<> handleReading(CardReaderReading reading);
    QCoro::Task<> handleReset();
    QCoro::Task<> learnNumberFormat(QString cardNumber);

    static QString terminatorText(CardReaderReading::Terminator terminator);

protected:
    void done(int result) override;

private:
    void showLimit();
    void releaseKeyboard();

    HardwareKeyboardService& m_keyboard;
    std::shared_ptr<Preferences> m_preferences;
    QPointer<AppState> m_state;
    CardReaderMeasurement m_measurement;
    QTimer m_quietTimer;
    bool m_hasKeyboard = false;
    QLabel* m_prompt;
    QLabel* m_number;
    QLabel* m_gap;
    QLabel* m_terminator;
    QLabel* m_verdict;
    QLabel* m_limit;
    QLabel* m_format;
    QPushButton* m_resetButton;
    QPushButton* m_closeButton;
};

} // namespace pewmark
