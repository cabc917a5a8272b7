#include "platform/key_capture_filter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace pewmark {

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
    const quint64 stamp = event.timestamp();
    // Synthesised events carry no time; real ones carry the window system's millisecond clock.
    return stamp != 0 ? static_cast<qint64>(stamp) : monotonicMs(event);
}

KeyCaptureFilter::KeyCaptureFilter(HardwareKeyboardService& service, TimeSource timeSource, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_timeSource(timeSource ? std::move(timeSource) : TimeSource(&monotonicMs)) {}

KeyCaptureFilter* KeyCaptureFilter::install(HardwareKeyboardService& service) {
    auto* filter = new KeyCaptureFilter(service, &eventTimeMs, qApp);
    qApp->installEventFilter(filter);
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
    return m_service.handleKeyboardEvent(toKeyboardEvent(*keyEvent, m_timeSource(*keyEvent)));
}

void KeyCaptureFilter::clearFocusedTextField() {
    QWidget* focused = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focused)) {
        // Select-and-delete, unlike clear(), goes through the edit path: textEdited fires and the
        // deletion can be undone like any other.
        if (!line->isReadOnly() && !line->text().isEmpty()) {
            line->selectAll();
            line->del();
        }
        return;
    }
    auto clearDocument = [](auto* edit) {
        if (edit->isReadOnly()) {
            return;
        }
        QTextCursor cursor = edit->textCursor();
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

} // namespace pewmark
