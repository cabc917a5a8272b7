#pragma once

#include "state/door_station_settings.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>

class QWidget;

namespace pewmark {

class DoorPinDialog;
class Preferences;

// Door station mode of the main window, for a PC left at a door: the window fills the screen and
// keeps itself in front of other programs, and the main window shows the scanner alone (see
// MainApp). It is entered by an administrator, who sets the PIN the first time, and left only
// with that PIN; it is remembered, so the PC starts in it again.
class DoorStationMode : public QObject {
    Q_OBJECT
public:
    struct Options {
        // How long another program may hold the front before the window takes it back.
        std::chrono::milliseconds regainFront{500};
    };

    // `view` is the main window's content; its top-level window is the one held in front.
    DoorStationMode(Preferences& preferences, QWidget* view, Options options);
    DoorStationMode(Preferences& preferences, QWidget* view)
        : DoorStationMode(preferences, view, Options{}) {}
    ~DoorStationMode() override;

    bool isActive() const { return m_isActive; }
    // Takes the remembered mode; once read, the mode is on again if it was.
    QCoro::Task<> restore();
    // Enters the mode; without a stored PIN it first asks for one. Only for an administrator.
    void requestEnter();
    // Asks for the PIN and leaves on the right one; a wrong one stays, saying "Wrong PIN".
    void requestLeave();
    // The dialog asking for the PIN, while one is shown.
    DoorPinDialog* pinDialog() const;
    // Puts the window in the mode's shape again, e.g. once it is shown.
    void applyWindow();

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> enter(bool askForPin);
    QCoro::Task<> choosePin(QString pin);
    QCoro::Task<> tryLeave(QString pin);
    void setActive(bool active);
    bool isAsking() const;
    DoorPinDialog* openDialog(int purpose);

    DoorStationSettings m_settings;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
    Options m_options;
    QTimer m_regainFront;
    QPointer<DoorPinDialog> m_dialog;
    bool m_isActive = false;
};

} // namespace pewmark
