#include "services/app_state.h"

namespace pewmark {

// People directory, people search, manual check-in, new-person registration and service creation.
// To be completed: the operations are declared so that the screens can be built against them.

QCoro::Task<> AppState::syncPeopleCache() {
    co_return;
}

QCoro::Task<> AppState::searchPeople(QString) {
    co_return;
}

QCoro::Task<QList<Person>> AppState::findPeople(QString) {
    co_return QList<Person>{};
}

void AppState::clearSearchResults() {}

Person AppState::cachedPersonToModel(const CachedPeopleData& row) {
    return Person({.id = row.id});
}

QCoro::Task<> AppState::submitManualAttendance(Person, std::optional<DateTime>) {
    co_return;
}

QCoro::Task<> AppState::submitNewPersonAttendance(QString, QString, std::optional<DateTime>) {
    co_return;
}

QCoro::Task<std::optional<Service>> AppState::createService(QString) {
    co_return std::nullopt;
}

void AppState::clearCreateServiceError() {}

} // namespace pewmark
