#include "platform/key_capture_filter.h"

#include "platform/windows_key_times.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <utility>

namespace pewmark {

namespace {

// The focused field as a burst found it, kept until the burst turns out to be typing.
struct FieldSnapshot {
    QPointer<QWidget> field;
    QString text;
    int cursor = 0;
};

FieldSnapshot& fieldSnapshot() {
    static FieldSnapshot snapshot;
    return snapshot;
}

} // namespace

qint64 KeyCaptureFilter::monotonicMs(const QKeyEvent&) {
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // The service reads 0 as "no earlier key", so the clock starts at 1.
    return started.elapsed() + 1;
}

qint64 KeyCaptureFilter::eventTimeMs(const QKeyEvent& event) {
#ifdef Q_OS_WIN
    if (const std::optional<qint64> messageTime = WindowsKeyTimes::takeTimeOf(event)) {
        return *messageTime;
    }
    return monotonicMs(event);
#else
    const quint64 stamp = event.timestamp();
    // Synthesised events carry no time; real ones carry the window system's millisecond clock.
    return stamp != 0 ? static_cast<qint64>(stamp) : monotonicMs(event);
#endif
}

KeyCaptureFilter::KeyCaptureFilter(HardwareKeyboardService& service, TimeSource timeSource, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_timeSource(timeSource ? std::move(timeSource) : TimeSource(&monotonicMs)) {
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, [this] { endBurstIfStillQuiet(m_keySerial, 2); });
}

KeyCaptureFilter* KeyCaptureFilter::install(HardwareKeyboardService& service) {
    WindowsKeyTimes::install();
    auto* filter = new KeyCaptureFilter(service, &eventTimeMs, qApp);
    qApp->installEventFilter(filter);
    // Process-wide, like the filter: they touch only the focused field, so typing on the login
    // screen gets its quick pairs back too.
    service.setOnScanStart(&clearFocusedTextField);
    service.setOnGiveBack(&giveBackToFocusedField);
    return filter;
}

KeyboardEvent KeyCaptureFilter::toKeyboardEvent(const QKeyEvent& event, qint64 timeMs) {
    KeyboardEvent result;
    if (event.type() == QEvent::KeyRelease) {
        result.kind = KeyboardEvent::Kind::Up;
    } else {
        result.kind = event.isAutoRepeat() ? KeyboardEvent::Kind::Repeat : KeyboardEvent::Kind::Down;
    }
    switch (event.key()) {
    case Qt::Key_Return:
        result.key = KeyboardEvent::Key::Enter;
        break;
    case Qt::Key_Enter:
        result.key = KeyboardEvent::Key::KeypadEnter;
        break;
    case Qt::Key_Tab:
        result.key = KeyboardEvent::Key::Tab;
        break;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        result.key = KeyboardEvent::Key::Modifier;
        break;
    default:
        result.key = KeyboardEvent::Key::Other;
        break;
    }
    result.text = event.text();
    result.timeMs = timeMs;
    return result;
}

bool KeyCaptureFilter::isRepeatDelivery(QObject* watched, const QKeyEvent* event) const {
    // The same event arriving at an ancestor of the widget that had it first is Qt passing an ignored
    // key up the parent chain, not a new key press.
    if (event != m_last.event || !m_last.target || event->type() != m_last.type || event->key() != m_last.key ||
        event->text() != m_last.text || event->timestamp() != m_last.timestamp) {
        return false;
    }
    return static_cast<QWidget*>(watched)->isAncestorOf(m_last.target);
}

bool KeyCaptureFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        return false;
    }
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    // A key from the window system reaches the filter twice: at the window, then at the focused
    // widget. Only the widget delivery counts; the window delivery marks the start of a new key.
    if (!watched->isWidgetType()) {
        m_last = Seen{};
        return false;
    }
    if (isRepeatDelivery(watched, keyEvent)) {
        return false;
    }
    m_last = Seen{keyEvent,         keyEvent->type(),      keyEvent->key(),
                  keyEvent->text(), keyEvent->timestamp(), static_cast<QWidget*>(watched)};
    ++m_keySerial;
    const bool handled = m_service.handleKeyboardEvent(toKeyboardEvent(*keyEvent, m_timeSource(*keyEvent)));
    armQuietTimer();
    return handled;
}

void KeyCaptureFilter::endBurstIfStillQuiet(quint64 serial, int turnsLeft) {
    // The timer runs on this machine's clock, keys on the window system's: on a busy machine the
    // rest of a burst can already be waiting in the event queue when the timer fires. A turn or two
    // of the event loop lets it arrive first.
    if (serial != m_keySerial || !m_service.isBurstPending()) {
        return;
    }
    if (turnsLeft > 0) {
        QTimer::singleShot(0, this, [this, serial, turnsLeft] { endBurstIfStillQuiet(serial, turnsLeft - 1); });
        return;
    }
    m_service.endBurstAfterQuiet();
}

void KeyCaptureFilter::armQuietTimer() {
    if (m_service.isBurstPending()) {
        m_quietTimer.start(static_cast<int>(m_service.quietTimeMs()));
    } else {
        m_quietTimer.stop();
    }
}

void KeyCaptureFilter::clearFocusedTextField() {
    QWidget* focused = QApplication::focusWidget();
    FieldSnapshot& snapshot = fieldSnapshot();
    snapshot = FieldSnapshot{};
    if (auto* line = qobject_cast<QLineEdit*>(focused)) {
        if (line->isReadOnly()) {
            return;
        }
        snapshot = FieldSnapshot{line, line->text(), line->cursorPosition()};
        // Select-and-delete, unlike clear(), goes through the edit path: textEdited fires and the
        // deletion can be undone like any other.
        if (!line->text().isEmpty()) {
            line->selectAll();
            line->del();
        }
        return;
    }
    auto clearDocument = [&snapshot](auto* edit) {
        if (edit->isReadOnly()) {
            return;
        }
        QTextCursor cursor = edit->textCursor();
        snapshot = FieldSnapshot{edit, edit->toPlainText(), cursor.position()};
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        edit->setTextCursor(cursor);
    };
    if (auto* text = qobject_cast<QTextEdit*>(focused)) {
        clearDocument(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
        clearDocument(plain);
    }
}

void KeyCaptureFilter::giveBackToFocusedField(const QString& withheldText) {
    const FieldSnapshot snapshot = std::exchange(fieldSnapshot(), FieldSnapshot{});
    // The field the burst emptied, even if the focus has moved on since; a field that was not
    // emptied (nothing had the focus, or no scan start was set) gets the withheld text where it is.
    QWidget* target = snapshot.field ? snapshot.field.data() : QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        if (line->isReadOnly()) {
            return;
        }
        if (snapshot.field) {
            line->selectAll();
            line->insert(snapshot.text);
            line->setCursorPosition(snapshot.cursor);
        }
        line->insert(withheldText);
        return;
    }
    auto restoreDocument = [&](auto* edit) {
        if (edit->isReadOnly()) {
            return;
        }
        QTextCursor cursor = edit->textCursor();
        if (snapshot.field) {
            cursor.select(QTextCursor::Document);
            cursor.insertText(snapshot.text);
            cursor.setPosition(std::min(snapshot.cursor, static_cast<int>(snapshot.text.size())));
        }
        cursor.insertText(withheldText);
        edit->setTextCursor(cursor);
    };
    if (auto* text = qobject_cast<QTextEdit*>(target)) {
        restoreDocument(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
        restoreDocument(plain);
    }
}

} // namespace pewmark
