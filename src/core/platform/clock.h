#pragma once

#include "models/date_time.h"

namespace pewmark {

// Where "now" comes from. The app uses SystemClock; tests pin and advance a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    DateTime now() const override { return DateTime::currentLocal(); }
    // The process-wide instance for code that is not handed one.
    static SystemClock& instance() {
        static SystemClock clock;
        return clock;
    }
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(DateTime start = DateTime::local(2025, 3, 9, 10, 0)) : m_now(start) {}
    DateTime now() const override { return m_now; }
    void set(DateTime t) { m_now = t; }
    void advanceMilliseconds(std::int64_t ms) { m_now = m_now.addMicroseconds(ms * 1000); }

private:
    DateTime m_now;
};

} // namespace pewmark
