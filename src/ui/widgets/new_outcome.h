#pragma once

#include "state/app_state.h"

#include <cstdint>
#include <optional>

namespace pewmark {

// Tells a newly set scan outcome from one already seen (the hub re-tells its state on every
// change). The outcome showing when the watcher starts counts as seen, so a window that opens
// over an old result neither plays nor flashes it.
class NewOutcome {
public:
    bool take(const std::optional<ScanOutcome>& outcome) {
        const std::uint64_t serial = outcome ? outcome->serial : 0;
        if (!m_seenSerial) {
            m_seenSerial = serial;
            return false;
        }
        if (!outcome || serial == *m_seenSerial) {
            return false;
        }
        m_seenSerial = serial;
        return true;
    }

private:
    std::optional<std::uint64_t> m_seenSerial;
};

} // namespace pewmark
