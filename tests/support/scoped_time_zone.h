#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace pewmark::test {

// Pins the process's local zone for one test: sets TZ and re-reads it, then restores the previous
// value. Qt's local time follows the C library, so QDateTime sees the change at once.
// Zone strings need no zone database, and the form both C libraries read is "three letters, the hours
// west of UTC, three letters for summer time": "HKT-8" is UTC+8, "NST3:30" is UTC-3:30. glibc also reads a
// rule after it (",M3.2.0,M11.1.0"); Windows' C library ignores it and applies the US rule for that
// name pair, which is the same from 2007 on.
class ScopedTimeZone {
public:
    // nullptr: no TZ at all, so the C library follows the operating system's own zone (on Windows the
    // zone Windows is set to, with its daylight rule).
    explicit ScopedTimeZone(const char* zone)
        : m_hadZone(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ")) {
        if (zone) {
            qputenv("TZ", zone);
        } else {
            qunsetenv("TZ");
        }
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
