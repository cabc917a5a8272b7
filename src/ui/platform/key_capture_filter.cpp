#include "platform/key_capture_filter.h"

#include "input/key_positions.h"
#include "platform/windows_key_times.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <optional>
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

// A text field as it was right before a key was delivered to it.
struct DeliveredKey {
    qint64 timeMs = 0;
    QPointer<QWidget> field;
    QString text;
    int cursor = 0;
    int selectionStart = -1;
    int selectionLength = 0;
};

// The last keys delivered to text fields: as many as a slow reader's whole card number.
constexpr qsizetype kDeliveredKeysKept = 24;

QList<DeliveredKey>& deliveredKeys() {
    static QList<DeliveredKey> keys;
    return keys;
}

std::optional<DeliveredKey> stateOf(QWidget* widget, qint64 timeMs) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        if (line->isReadOnly()) {
            return std::nullopt;
        }
        return DeliveredKey{timeMs,
                            line,
                            line->text(),
                            line->cursorPosition(),
                            line->selectionStart(),
                            static_cast<int>(line->selectedText().size())};
    }
    auto ofDocument = [&](auto* edit) -> std::optional<DeliveredKey> {
        if (edit->isReadOnly()) {
            return std::nullopt;
        }
        const QTextCursor cursor = edit->textCursor();
        return DeliveredKey{timeMs,
                            edit,
                            edit->toPlainText(),
                            cursor.position(),
                            cursor.hasSelection() ? cursor.selectionStart() : -1,
                            cursor.selectionEnd() - cursor.selectionStart()};
    };
    if (auto* text = qobject_cast<QTextEdit*>(widget)) {
        return ofDocument(text);
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        return ofDocument(plain);
    }
    return std::nullopt;
}

// Sets the field's text as an edit (select everything, type over it), then its cursor and selection.
void restore(const DeliveredKey& state) {
    if (auto* line = qobject_cast<QLineEdit*>(state.field.data())) {
        if (line->text() != state.text) {
            line->selectAll();
            if (state.text.isEmpty()) {
                line->del();
            } else {
                line->insert(state.text);
            }
        }
        if (state.selectionStart >= 0) {
            line->setSelection(state.selectionStart, state.selectionLength);
        } else {
            line->setCursorPosition(state.cursor);
        }
        return;
    }
    auto restoreDocument = [&state](auto* edit) {
        QTextCursor cursor = edit->textCursor();
        if (edit->toPlainText() != state.text) {
            cursor.select(QTextCursor::Document);
            if (state.text.isEmpty()) {
                cursor.removeSelectedText();
            } else {
                cursor.insertText(state.text);
            }
        }
        const int length = static_cast<int>(state.text.size());
        if (state.selectionStart >= 0) {
            cursor.setPosition(std::min(state.selectionStart, length));
            cursor.setPosition(std::min(state.selectionStart + state.selectionLength, length), QTextCursor::KeepAnchor);
        } else {
            cursor.setPosition(std::min(state.cursor, length));
        }
        edit->setTextCursor(cursor);
    };
    if (auto* text = qobject_cast<QTextEdit*>(state.field.data())) {
        restoreDocument(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(state.field.data())) {
        restoreDocument(plain);
    }
}

// The Enter or Tab the service holds while it asks whether a slow run of keys was a card.
struct HeldTerminator {
    QPointer<QWidget> target;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

HeldTerminator& heldTerminator() {
    static HeldTerminator held;
    return held;
}

// Drops the input method events of the field it is installed on.
class InputMethodRefusal final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::InputMethod; }
};

// Set while the filter itself hands a key or input method event on, which must pass untouched.
bool& passingThrough() {
    static bool passing = false;
    return passing;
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
    service.setOnScanStart(&takeBackDeliveredKeys);
    service.setOnGiveBack(&giveBackToFocusedField);
    service.setOnTerminatorReleased(&releaseHeldTerminator);
    return filter;
}

void KeyCaptureFilter::refuseInputMethod(QLineEdit* field) {
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->installEventFilter(new InputMethodRefusal(field));
}

KeyCodeSystem KeyCaptureFilter::nativeKeyCodeSystem() {
#ifdef Q_OS_WIN
    return KeyCodeSystem::windows;
#else
    static const KeyCodeSystem system =
        QGuiApplication::platformName() == QLatin1String("xcb") ? KeyCodeSystem::x11 : KeyCodeSystem::none;
    return system;
#endif
}

KeyboardEvent KeyCaptureFilter::toKeyboardEvent(const QKeyEvent& event, qint64 timeMs, KeyCodeSystem system) {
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
        // A line feed key (xdotool types "\n" as one) ends a number as Enter does.
        result.key = event.text() == QLatin1String("\n") || event.text() == QLatin1String("\r")
                         ? KeyboardEvent::Key::Enter
                         : KeyboardEvent::Key::Other;
        break;
    }
    result.text = event.text();
    result.timeMs = timeMs;
    // Ctrl, Alt and AltGr (Ctrl+Alt on Windows) make a key a command or another character.
    if (!(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        result.positionText = usPositionText(system, event.nativeScanCode(), event.nativeVirtualKey(),
                                             event.modifiers().testFlag(Qt::ShiftModifier));
    }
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
    if (passingThrough()) {
        return false;
    }
    if (type == QEvent::InputMethod) {
        return filterInputMethod(watched, event);
    }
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
    auto* widget = static_cast<QWidget*>(watched);
    m_last = Seen{keyEvent, keyEvent->type(), keyEvent->key(), keyEvent->text(), keyEvent->timestamp(), widget};
    ++m_keySerial;
    const qint64 timeMs = m_timeSource(*keyEvent);
    m_lastKeyTimeMs = timeMs;
    m_lastKeyMonotonicMs = monotonicMs(*keyEvent);
    const KeyboardEvent keyboardEvent = toKeyboardEvent(*keyEvent, timeMs, nativeKeyCodeSystem());
    // Noted before the service sees the key: a scan start it causes may take this very key back.
    const std::optional<DeliveredKey> before = keyboardEvent.kind == KeyboardEvent::Kind::Down &&
                                                       keyboardEvent.key == KeyboardEvent::Key::Other &&
                                                       !keyboardEvent.text.isEmpty()
                                                   ? stateOf(widget, timeMs)
                                                   : std::nullopt;
    const bool isTerminatorPress = type == QEvent::KeyPress && (keyboardEvent.key == KeyboardEvent::Key::Enter ||
                                                                keyboardEvent.key == KeyboardEvent::Key::KeypadEnter ||
                                                                keyboardEvent.key == KeyboardEvent::Key::Tab);
    // Noted first: the service may release the key it holds before it returns.
    if (isTerminatorPress) {
        heldTerminator() = HeldTerminator{widget, keyEvent->key(), keyEvent->modifiers(), keyEvent->text()};
    }
    const bool handled = m_service.handleKeyboardEvent(keyboardEvent);
    if (before && !handled) {
        QList<DeliveredKey>& delivered = deliveredKeys();
        if (!delivered.isEmpty() && delivered.last().timeMs > timeMs) {
            // The key clock started again (another filter, a new test): what was noted is of no use.
            delivered.clear();
        }
        delivered.append(*before);
        if (delivered.size() > kDeliveredKeysKept) {
            delivered.removeFirst();
        }
    }
    if (isTerminatorPress && !handled) {
        heldTerminator() = HeldTerminator{};
    }
    armQuietTimer();
    return handled;
}

bool KeyCaptureFilter::filterInputMethod(QObject* watched, QEvent* event) {
    if (m_cancellingComposition) {
        // What the input method hands over while its composition is cancelled belongs to the burst.
        return true;
    }
    auto* inputMethodEvent = static_cast<QInputMethodEvent*>(event);
    const QString preedit = inputMethodEvent->preeditString();
    if (!watched->isWidgetType() || !m_service.isCapturing()) {
        m_preedit = preedit;
        return false;
    }
    // A composing input method (a Chinese one turns letters into candidates) takes a reader's keys
    // before they are key events: the letters that joined the composition are the keys. A commit is
    // keys only when nothing was being composed (the input method passing letters straight on).
    // Each key is an event of its own; several letters at once are the input method's own doing.
    QString keys = preedit.startsWith(m_preedit) ? preedit.mid(m_preedit.size()) : QString();
    if (m_preedit.isEmpty() && preedit.isEmpty()) {
        keys = inputMethodEvent->commitString();
    }
    m_preedit = preedit;
    if (keys.size() != 1 || keys.front().unicode() > 0x7f) {
        keys.clear();
    }
    // Input method events carry no time of their own: they count on the key clock from the last key.
    const qint64 timeMs =
        m_lastKeyTimeMs + (monotonicMs(QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier)) - m_lastKeyMonotonicMs);
    bool taken = false;
    for (const QChar c : keys) {
        KeyboardEvent key;
        key.text = QString(c);
        key.timeMs = timeMs;
        taken = m_service.handleKeyboardEvent(key) || taken;
    }
    if (!taken && !m_service.isBurstPending()) {
        return false;
    }
    // The burst owns the composition: it is cancelled, so nothing of it reaches the field.
    m_cancellingComposition = true;
    QGuiApplication::inputMethod()->reset();
    m_cancellingComposition = false;
    // An empty event ends the preedit the field shows.
    QInputMethodEvent cancel;
    passingThrough() = true;
    QApplication::sendEvent(watched, &cancel);
    passingThrough() = false;
    m_preedit.clear();
    armQuietTimer();
    return true;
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

void KeyCaptureFilter::takeBackDeliveredKeys(qint64 fromKeyTimeMs) {
    QList<DeliveredKey>& delivered = deliveredKeys();
    // The keys from that time on are the last ones noted.
    auto first = delivered.cend();
    while (first != delivered.cbegin() && std::prev(first)->timeMs >= fromKeyTimeMs) {
        --first;
    }
    // A field closed since (a dialog's) has nothing to put back.
    while (first != delivered.cend() && !first->field) {
        ++first;
    }
    FieldSnapshot& snapshot = fieldSnapshot();
    snapshot = FieldSnapshot{};
    if (first == delivered.cend()) {
        return;
    }
    const DeliveredKey before = *first;
    delivered.erase(first, delivered.cend());
    if (const std::optional<DeliveredKey> now = stateOf(before.field, 0)) {
        snapshot = FieldSnapshot{before.field, now->text, now->cursor};
    }
    restore(before);
}

void KeyCaptureFilter::releaseHeldTerminator() {
    const HeldTerminator held = std::exchange(heldTerminator(), HeldTerminator{});
    if (!held.target) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, held.key, held.modifiers, held.text);
    passingThrough() = true;
    QApplication::sendEvent(held.target, &press);
    passingThrough() = false;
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
