#pragma once

#include "models/church.h"
#include "models/service.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace pewmark {

// The selection slice of the state hub: the region, church and service lists, what is chosen of
// them, their loading flags and errors, the locks a church or region login sets, and the service
// creation's progress. Plain values: the hub's operations (selectRegion, loadServices, …) write
// them through the setters and end in publish(), which tells the screens once.
//
// "Did the service change" is decided here alone: publish() emits serviceChanged when the chosen
// service (by id) is not the one it last told, before changed().
class SelectionState final : public QObject {
    Q_OBJECT
public:
    explicit SelectionState(QObject* parent = nullptr)
        : QObject(parent) {}

    const QList<Region>& regions() const { return m_regions; }
    const std::optional<Region>& selectedRegion() const { return m_selectedRegion; }
    bool isLoadingRegions() const { return m_isLoadingRegions; }
    const std::optional<QString>& regionsError() const { return m_regionsError; }
    const QList<Church>& churches() const { return m_churches; }
    const std::optional<Church>& selectedChurch() const { return m_selectedChurch; }
    bool isLoadingChurches() const { return m_isLoadingChurches; }
    const std::optional<QString>& churchesError() const { return m_churchesError; }
    const QList<Service>& filteredServices() const { return m_filteredServices; }
    const QList<Service>& services() const { return m_services; }
    const std::optional<Service>& selectedService() const { return m_selectedService; }
    bool isLoadingServices() const { return m_isLoadingServices; }
    const std::optional<QString>& servicesError() const { return m_servicesError; }
    const QString& serviceSearchQuery() const { return m_serviceSearchQuery; }
    bool isCreatingService() const { return m_isCreatingService; }
    const std::optional<QString>& createServiceError() const { return m_createServiceError; }
    bool isRegionLocked() const { return m_isRegionLocked; }
    bool isChurchLocked() const { return m_isChurchLocked; }

    void setRegions(QList<Region> value) {
        m_regions = std::move(value);
        touch();
    }
    void setSelectedRegion(std::optional<Region> value) {
        m_selectedRegion = std::move(value);
        touch();
    }
    void setIsLoadingRegions(bool value) {
        m_isLoadingRegions = value;
        touch();
    }
    void setRegionsError(std::optional<QString> value) {
        m_regionsError = std::move(value);
        touch();
    }
    void setChurches(QList<Church> value) {
        m_churches = std::move(value);
        touch();
    }
    void setSelectedChurch(std::optional<Church> value) {
        m_selectedChurch = std::move(value);
        touch();
    }
    void setIsLoadingChurches(bool value) {
        m_isLoadingChurches = value;
        touch();
    }
    void setChurchesError(std::optional<QString> value) {
        m_churchesError = std::move(value);
        touch();
    }
    void setFilteredServices(QList<Service> value) {
        m_filteredServices = std::move(value);
        touch();
    }
    void setServices(QList<Service> value) {
        m_services = std::move(value);
        touch();
    }
    void setSelectedService(std::optional<Service> value) {
        m_selectedService = std::move(value);
        touch();
    }
    void setIsLoadingServices(bool value) {
        m_isLoadingServices = value;
        touch();
    }
    void setServicesError(std::optional<QString> value) {
        m_servicesError = std::move(value);
        touch();
    }
    void setServiceSearchQuery(QString value) {
        m_serviceSearchQuery = std::move(value);
        touch();
    }
    void setIsCreatingService(bool value) {
        m_isCreatingService = value;
        touch();
    }
    void setCreateServiceError(std::optional<QString> value) {
        m_createServiceError = std::move(value);
        touch();
    }
    void setIsRegionLocked(bool value) {
        m_isRegionLocked = value;
        touch();
    }
    void setIsChurchLocked(bool value) {
        m_isChurchLocked = value;
        touch();
    }

    // Chooses `church` and `service` at once, as a restored or locked selection leaves them.
    void choose(std::optional<Church> church, std::optional<Service> service) {
        m_selectedChurch = std::move(church);
        m_selectedService = std::move(service);
        touch();
    }
    // The services whose names hold `query` (letter case ignored), or all of them for a blank one.
    void filterServices(const QString& query);
    // The chosen service's id, if any.
    std::optional<std::int64_t> selectedServiceId() const {
        return m_selectedService ? std::optional<std::int64_t>(m_selectedService->id()) : std::nullopt;
    }

    // Tells what changed since the last publish: serviceChanged first when the chosen service
    // moved, then changed() when anything did.
    void publish();

Q_SIGNALS:
    void changed();
    // The chosen service is another one (or none): the listings of the old one no longer apply.
    void serviceChanged(const std::optional<Service>& service);

private:
    void touch() { m_dirty = true; }

    QList<Region> m_regions;
    std::optional<Region> m_selectedRegion;
    bool m_isLoadingRegions = false;
    std::optional<QString> m_regionsError;
    QList<Church> m_churches;
    std::optional<Church> m_selectedChurch;
    bool m_isLoadingChurches = false;
    std::optional<QString> m_churchesError;
    QList<Service> m_filteredServices;
    QList<Service> m_services;
    std::optional<Service> m_selectedService;
    bool m_isLoadingServices = false;
    std::optional<QString> m_servicesError;
    QString m_serviceSearchQuery;
    bool m_isCreatingService = false;
    std::optional<QString> m_createServiceError;
    bool m_isRegionLocked = false;
    bool m_isChurchLocked = false;

    bool m_dirty = false;
    std::optional<std::int64_t> m_toldServiceId;
};

} // namespace pewmark
