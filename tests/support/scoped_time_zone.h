#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace pewmark::test {

// Pins the process's local zone for one test: sets TZ and re-reads it, then restores the previous
// value. Qt's local time follows the C library, so QDateTime sees the change at once.
// POSIX zone strings need no zone database: "<+08>-8" is UTC+8, "<-0330>3:30" is UTC-3:30.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : m_hadZone(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ")) {
        qputenv("TZ", zone);
        reload();
    }
    ~ScopedTimeZone() {
        if (m_hadZone) {
            qputenv("TZ", m_previous);
        } else {
            qunsetenv("TZ");
        }
        reload();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void reload() {
#ifdef _WIN32
        _tzset();
#else
        tzset();
#endif
    }

    bool m_hadZone;
    QByteArray m_previous;
};

} // namespace pewmark::test
