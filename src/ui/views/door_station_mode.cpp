/*
 * Turns door station mode on and off for one window and keeps that window in front while the mode
 * is on. Entering runs from requestEnter through enter, with choosePin in between when no PIN is
 * stored; leaving runs from requestLeave through tryLeave. Both ways write the stored setting
 * first and then call setActive, which flips the flag, reshapes the window and emits changed. The
 * coroutines keep a QPointer to this object and test it after waiting, since the object may be
 * destroyed meanwhile.
 */
#include "views/door_station_mode.h"

#include "platform/trace.h"
#include "views/door_pin_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace pewmark {

DoorStationMode::DoorStationMode(Preferences& preferences, QWidget* view, Options options)
    : QObject(view)
    , m_settings(preferences)
    , m_view(view)
    , m_options(options) {
    m_regainFront.setSingleShot(true);
    // With the default of 500 ms, a window that gets the front back within half a second is left
    // alone, because eventFilter stops the timer.
    m_regainFront.setInterval(m_options.regainFront);
    connect(&m_regainFront, &QTimer::timeout, this, [this] {
        // Only when another program took the front: this program's own dialogs stay usable.
        if (m_isActive && m_window && !QApplication::activeWindow()) {
            m_window->raise();
            m_window->activateWindow();
        }
    });
}

DoorStationMode::~DoorStationMode() {
    m_regainFront.stop();
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

DoorPinDialog* DoorStationMode::pinDialog() const {
    return isAsking() ? m_dialog.data() : nullptr;
}

bool DoorStationMode::isAsking() const {
    // A closed dialog lingers until the event loop deletes it.
    return m_dialog && m_dialog->isVisible();
}

QCoro::Task<> DoorStationMode::restore() {
    QPointer<DoorStationMode> self(this);
    try {
        const bool enabled = co_await m_settings.isEnabled();
        if (self && enabled) {
            setActive(true);
        }
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error reading door station mode: %1").arg(QString::fromUtf8(error.what())));
    }
}

void DoorStationMode::requestEnter() {
    if (!m_isActive && !isAsking()) {
        // The coroutine starts with the call and runs on after this local task object is gone, so
        // nothing here waits for it.
        auto entering = enter(true);
    }
}

// askForPin is true from requestEnter and false from choosePin, which has just stored a PIN; the
// false keeps a second dialog from opening after the first.
QCoro::Task<> DoorStationMode::enter(bool askForPin) {
    QPointer<DoorStationMode> self(this);
    try {
        const bool hasPin = co_await m_settings.hasPin();
        if (!self) {
            co_return;
        }
        if (!hasPin && askForPin) {
            DoorPinDialog* dialog = openDialog(static_cast<int>(DoorPinDialog::Purpose::choose));
            connect(dialog, &DoorPinDialog::submitted, this, [this](const QString& pin) { auto c = choosePin(pin); });
            co_return;
        }
        // Stored before the window changes: if writing throws, the mode stays off both on screen
        // and in isActive.
        co_await m_settings.setEnabled(true);
        if (self) {
            setActive(true);
        }
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error entering door station mode: %1").arg(QString::fromUtf8(error.what())));
    }
}

// The PIN is taken by value because the coroutine outlives the signal that delivered it; a
// reference could dangle after the first co_await.
QCoro::Task<> DoorStationMode::choosePin(QString pin) {
    QPointer<DoorStationMode> self(this);
    if (m_dialog) {
        m_dialog->setBusy(true);
    }
    try {
        co_await m_settings.setPin(pin);
        if (!self) {
            co_return;
        }
        if (m_dialog) {
            m_dialog->accept();
        }
        co_await enter(false);
    } catch (const std::exception& error) {
        if (self && m_dialog) {
            // A failure inside enter is caught and traced there, so the text shown here comes from
            // storing the PIN, while the dialog is still open.
            m_dialog->showError(QString::fromUtf8(error.what()));
        }
    }
}

void DoorStationMode::requestLeave() {
    if (!m_isActive || isAsking()) {
        return;
    }
    DoorPinDialog* dialog = openDialog(static_cast<int>(DoorPinDialog::Purpose::unlock));
    connect(dialog, &DoorPinDialog::submitted, this, [this](const QString& pin) { auto t = tryLeave(pin); });
}

QCoro::Task<> DoorStationMode::tryLeave(QString pin) {
    QPointer<DoorStationMode> self(this);
    if (m_dialog) {
        m_dialog->setBusy(true);
    }
    try {
        const bool right = co_await m_settings.checkPin(pin);
        if (!self) {
            co_return;
        }
        if (!right) {
            if (m_dialog) {
                m_dialog->showError(tr("Wrong PIN"));
            }
            co_return;
        }
        // Written before the dialog is closed, so that a failed write can still be shown in it and
        // the mode stays on.
        co_await m_settings.setEnabled(false);
        if (!self) {
            co_return;
        }
        if (m_dialog) {
            m_dialog->accept();
        }
        setActive(false);
    } catch (const std::exception& error) {
        if (self && m_dialog) {
            m_dialog->showError(QString::fromUtf8(error.what()));
        }
    }
}

// The header only forward-declares DoorPinDialog, so its nested Purpose cannot be named there;
// callers pass it as an int and it is cast back here.
DoorPinDialog* DoorStationMode::openDialog(int purpose) {
    auto* dialog = new DoorPinDialog(static_cast<DoorPinDialog::Purpose>(purpose), m_view);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    dialog->open();
    return dialog;
}

void DoorStationMode::setActive(bool active) {
    if (active == m_isActive) {
        return;
    }
    m_isActive = active;
    applyWindow();
    Q_EMIT changed();
}

void DoorStationMode::applyWindow() {
    QWidget* window = m_view ? m_view->window() : nullptr;
    // The view may have moved to another top-level window since the last call; the event filter
    // then moves along with it.
    if (window != m_window) {
        if (m_window) {
            m_window->removeEventFilter(this);
        }
        m_window = window;
        if (m_window) {
            m_window->installEventFilter(this);
        }
    }
    // A mode restored before the window is up changes nothing yet, so applyWindow has to be called
    // again once the window is shown.
    if (!m_window || !m_window->isVisible()) {
        return;
    }
    const bool onTop = m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (m_isActive) {
        if (!onTop) {
            // Changing the flags hides the window; it is shown again, full screen.
            m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        }
        // onTop still holds the value read before the flag was set, so a full-screen window that
        // the flag change has just hidden is shown again too.
        if (!m_window->isFullScreen() || !onTop) {
            m_window->showFullScreen();
        }
    } else if (onTop || m_window->isFullScreen()) {
        m_regainFront.stop();
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        m_window->showMaximized();
    }
}

bool DoorStationMode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && m_isActive) {
        if (event->type() == QEvent::WindowDeactivate) {
            m_regainFront.start();
        } else if (event->type() == QEvent::WindowActivate) {
            m_regainFront.stop();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pewmark
