#include "services/app_state.h"

namespace pewmark {

// People directory, people search, manual check-in, new-person registration and service creation.
// To be completed: only the operations other slices already call are here, as no-ops.

QCoro::Task<> AppState::syncPeopleCache() {
    co_return;
}

} // namespace pewmark
