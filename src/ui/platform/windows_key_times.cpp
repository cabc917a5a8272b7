#include "platform/windows_key_times.h"

#ifdef Q_OS_WIN

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <deque>
#include <iterator>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pewmark {

namespace {

struct KeyMessage {
    bool down = false;
    quint32 virtualKey = 0;
    qint64 timeMs = 0;
};

// Key messages that Qt never turns into an event (no window has the focus) must not pile up.
constexpr std::size_t kMaxNoted = 64;

class KeyMessageTimes final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // Every message to a Qt window passes here once, before Qt translates it; the dispatcher's
        // own type would see posted key messages a second time.
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        const bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
        const bool up = msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
        if (!down && !up) {
            return false;
        }
        if (m_noted.size() == kMaxNoted) {
            m_noted.pop_front();
        }
        m_noted.push_back({down, static_cast<quint32>(msg->wParam), unwrap(msg->time)});
        return false;
    }

    // The oldest noted message of this kind and key; the ones before it never became an event. An
    // event with no noted message (Qt makes some, such as an auto-repeat's release) takes nothing.
    std::optional<qint64> take(bool down, quint32 virtualKey) {
        const auto match = std::find_if(m_noted.begin(), m_noted.end(), [&](const KeyMessage& noted) {
            return noted.down == down && noted.virtualKey == virtualKey;
        });
        if (match == m_noted.end()) {
            return std::nullopt;
        }
        const qint64 timeMs = match->timeMs;
        m_noted.erase(m_noted.begin(), std::next(match));
        return timeMs;
    }

private:
    // MSG.time is a 32-bit millisecond tick that wraps after 49.7 days; only differences count.
    qint64 unwrap(DWORD tick) {
        if (!m_hasTick) {
            m_hasTick = true;
        } else {
            m_clock += static_cast<DWORD>(tick - m_lastTick);
        }
        m_lastTick = tick;
        return m_clock;
    }

    std::deque<KeyMessage> m_noted;
    bool m_hasTick = false;
    DWORD m_lastTick = 0;
    // The key capture reads 0 as "no earlier key".
    qint64 m_clock = 1;
};

KeyMessageTimes* g_times = nullptr;

} // namespace

void WindowsKeyTimes::install() {
    if (g_times) {
        return;
    }
    // Lives as long as the process, like the key filter that reads it.
    g_times = new KeyMessageTimes;
    QCoreApplication::instance()->installNativeEventFilter(g_times);
}

std::optional<qint64> WindowsKeyTimes::takeTimeOf(const QKeyEvent& event) {
    if (!g_times || event.nativeVirtualKey() == 0) {
        return std::nullopt;
    }
    return g_times->take(event.type() == QEvent::KeyPress, event.nativeVirtualKey());
}

} // namespace pewmark

#endif
