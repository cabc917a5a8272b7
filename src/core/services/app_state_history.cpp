#include "services/app_state.h"

namespace pewmark {

// The attendance listing of the selected service and day, its cached copy and the device's own
// queued records. To be completed: only the operations other slices already call are here, as no-ops.

QCoro::Task<> AppState::loadCachedAttendance() {
    co_return;
}

QCoro::Task<> AppState::rehydrateTodayAttendanceFromQueue() {
    co_return;
}

} // namespace pewmark
