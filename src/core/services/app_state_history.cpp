#include "services/app_state.h"

namespace pewmark {

// The attendance listing of the selected service and day, its cached copy and the device's own
// queued records. To be completed: the operations are declared so that the screens can be built
// against them.

QCoro::Task<> AppState::loadFirstPage(std::optional<DateTime>, std::optional<QString>) {
    co_return;
}

QCoro::Task<> AppState::fetchAttendancePage(std::optional<DateTime>, std::optional<QString>) {
    co_return;
}

QCoro::Task<> AppState::loadNextPage() {
    co_return;
}

QCoro::Task<> AppState::saveAttendanceToCache() {
    co_return;
}

QCoro::Task<> AppState::loadCachedAttendance() {
    co_return;
}

QCoro::Task<> AppState::selectDate(DateTime) {
    co_return;
}

QCoro::Task<> AppState::searchAttendanceRecords(QString) {
    co_return;
}

QCoro::Task<> AppState::clearAttendanceSearch() {
    co_return;
}

void AppState::clearTodayAttendance() {}

void AppState::clearFetchedAttendance() {}

QCoro::Task<> AppState::rehydrateTodayAttendanceFromQueue() {
    co_return;
}

QList<AttendanceRecord> AppState::allAttendance() const {
    return {};
}

QCoro::Task<bool> AppState::deleteAttendance(std::int64_t) {
    co_return false;
}

void AppState::clearDeleteAttendanceError() {}

void AppState::clearAttendanceError() {}

} // namespace pewmark
