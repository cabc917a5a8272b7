/*
 * Narrows the service list by name and folds a batch of state writes into at most one signal of
 * each kind.
 */
#include "state/selection_state.h"

namespace pewmark {

void SelectionState::filterServices(const QString& query) {
    m_serviceSearchQuery = query;
    if (!query.trimmed().isEmpty()) {
        // Spaces stay in the needle, so "north " does not match "North"; trimming only decides
        // blankness.
        const QString needle = query.toLower();
        QList<Service> filtered;
        for (const Service& service : std::as_const(m_services)) {
            if (service.serviceName().toLower().contains(needle)) {
                filtered.append(service);
            }
        }
        m_filteredServices = std::move(filtered);
    } else {
        m_filteredServices = m_services;
    }
    touch();
}

void SelectionState::publish() {
    const std::optional<std::int64_t> id = selectedServiceId();
    if (id != m_toldServiceId) {
        // Recorded before emitting, so a slot that calls publish() again does not repeat
        // serviceChanged.
        m_toldServiceId = id;
        Q_EMIT serviceChanged(m_selectedService);
    }
    if (std::exchange(m_dirty, false)) {
        Q_EMIT changed();
    }
}

} // namespace pewmark
