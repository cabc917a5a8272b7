#include "state/app_state.h"

#include "models/json_fields.h"
#include "platform/preferences.h"
#include "platform/trace.h"
#include "store/offline_database.h"

#include <QDateTime>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <utility>

namespace pewmark {

namespace {

QString textOrEmpty(const std::optional<QString>& text) {
    return text.value_or(QString());
}

Region regionFromRow(const CachedRegion& row) {
    return Region(row.id, textOrEmpty(row.regionName), textOrEmpty(row.createdAt), textOrEmpty(row.updatedAt));
}

// Throws when region_json is present but is not a region.
Church churchFromRow(const CachedChurche& row) {
    Region region = row.regionJson ? Region::fromJson(json_fields::parse(*row.regionJson))
                                   : Region(row.regionId.value_or(0), QString(), QString(), QString());
    return Church(row.id, textOrEmpty(row.name), std::move(region), row.status.value_or(1), textOrEmpty(row.createdAt),
                  textOrEmpty(row.updatedAt));
}

// A row without congregation_json belongs to `church`, the church whose services were read.
Service serviceFromRow(const CachedService& row, const Church& church) {
    Church congregation = row.congregationJson ? Church::fromJson(json_fields::parse(*row.congregationJson)) : church;
    return Service(row.id, textOrEmpty(row.serviceName), std::move(congregation), textOrEmpty(row.createdAt),
                   textOrEmpty(row.updatedAt));
}

QString jsonText(const nlohmann::ordered_json& json) {
    return QString::fromStdString(json.dump());
}

// The cached copies' rows: what the offline selection reads back through the *FromRow above.
CachedRegionsCompanion regionRow(const Region& region) {
    return {.id = region.id(),
            .regionName = region.regionName(),
            .createdAt = region.createdAt(),
            .updatedAt = region.updatedAt()};
}

CachedChurchesCompanion churchRow(const Church& church, std::int64_t regionId) {
    return {.id = church.id(),
            .name = church.congregationName(),
            .regionId = regionId,
            .status = church.status(),
            .createdAt = church.createdAt(),
            .updatedAt = church.updatedAt(),
            .regionJson = jsonText(church.region().toJson())};
}

CachedServicesCompanion serviceRow(const Service& service, std::int64_t churchId) {
    return {.id = service.id(),
            .serviceName = service.serviceName(),
            .congregationId = churchId,
            .createdAt = service.createdAt(),
            .updatedAt = service.updatedAt(),
            .congregationJson = jsonText(service.congregation().toJson())};
}

template <typename Item, typename ToRow> auto rowsOf(const QList<Item>& items, ToRow toRow) {
    std::vector<decltype(toRow(items.front()))> rows;
    rows.reserve(static_cast<std::size_t>(items.size()));
    for (const Item& item : items) {
        rows.push_back(toRow(item));
    }
    return rows;
}

// Where a selection list comes from: the offline copy while offline, the portal otherwise, after
// which the copy is refreshed. `portalWhenNotCopied` sends an offline load whose copy is empty to the
// portal too, since offline is only a guess until a request fails.
template <typename Item, typename Row> struct ListSource {
    QString what; // "regions", "churches for region 3": for the trace
    bool portalWhenNotCopied = true;
    std::function<QCoro::Task<std::vector<Row>>()> readCopy;
    // May throw on a row it cannot read, which fails the whole load.
    std::function<Item(const Row&)> fromRow;
    std::function<QCoro::Task<QList<Item>>()> fetch;
    std::function<void(const QList<Item>&)> refreshCopy;
};

// The list when it could be read; the error text when not.
template <typename Item> struct ListLoad {
    std::optional<QList<Item>> items;
    std::optional<QString> error;
};

// Reads `source`; returns whatever it has once the hub went away meanwhile, which the caller checks.
template <typename Item, typename Row>
QCoro::Task<ListLoad<Item>> loadList(QPointer<AppState> self, bool online, ListSource<Item, Row> source) {
    ListLoad<Item> load;
    try {
        if (!online) {
            const std::vector<Row> rows = co_await source.readCopy();
            if (!self) {
                co_return load;
            }
            if (!rows.empty() || !source.portalWhenNotCopied) {
                QList<Item> copied;
                copied.reserve(static_cast<qsizetype>(rows.size()));
                for (const Row& row : rows) {
                    copied.append(source.fromRow(row));
                }
                trace(QStringLiteral("Loaded %1 %2 from offline cache").arg(copied.size()).arg(source.what));
                load.items = std::move(copied);
                co_return load;
            }
        }
        QList<Item> fetched = co_await source.fetch();
        if (!self) {
            co_return load;
        }
        trace(QStringLiteral("Loaded %1 %2 from API").arg(fetched.size()).arg(source.what));
        source.refreshCopy(fetched);
        load.items = std::move(fetched);
    } catch (...) {
        load.error = errorText(std::current_exception());
        trace(QStringLiteral("Error loading %1: %2").arg(source.what, *load.error));
    }
    co_return load;
}

} // namespace

QCoro::Task<> AppState::loadRegions() {
    QPointer<AppState> self(this);
    m_isLoadingRegions = true;
    m_regionsError.reset();
    notify();
    ListSource<Region, CachedRegion> source{
        .what = QStringLiteral("regions"),
        .portalWhenNotCopied = true,
        .readCopy = [this] { return m_database.getAllCachedRegions(); },
        .fromRow = regionFromRow,
        .fetch = [this] { return m_apiService->getRegions(); },
        .refreshCopy = [this](const QList<Region>&) { auto refresh = syncRegionsCache(); },
    };
    ListLoad<Region> load = co_await loadList(self, isOnline(), std::move(source));
    if (!self) {
        co_return;
    }
    if (load.items) {
        m_regions = std::move(*load.items);
    }
    m_regionsError = load.error;
    m_isLoadingRegions = false;
    notify();
}

QCoro::Task<> AppState::loadChurchesByRegion(std::int64_t regionId) {
    QPointer<AppState> self(this);
    m_isLoadingChurches = true;
    m_churchesError.reset();
    notify();
    ListSource<Church, CachedChurche> source{
        .what = QStringLiteral("churches for region %1").arg(regionId),
        .portalWhenNotCopied = true,
        .readCopy = [this, regionId] { return m_database.getCachedChurchesByRegion(regionId); },
        .fromRow = churchFromRow,
        .fetch = [this, regionId] { return m_apiService->getChurchesByRegion(regionId); },
        .refreshCopy = [this, regionId](const QList<Church>&) { auto refresh = syncChurchesCache(regionId); },
    };
    ListLoad<Church> load = co_await loadList(self, isOnline(), std::move(source));
    if (!self) {
        co_return;
    }
    if (load.items) {
        m_churches = std::move(*load.items);
    }
    m_churchesError = load.error;
    m_isLoadingChurches = false;
    notify();
}

QCoro::Task<> AppState::loadServices() {
    QPointer<AppState> self(this);
    if (!m_selectedChurch) {
        co_return;
    }
    const Church church = *m_selectedChurch;
    m_isLoadingServices = true;
    m_servicesError.reset();
    m_services.clear();
    m_filteredServices.clear();
    m_selectedService.reset();
    m_serviceSearchQuery.clear();
    notify();
    // A church's services are copied with the church, so an empty copy means it has none.
    ListSource<Service, CachedService> source{
        .what = QStringLiteral("services"),
        .portalWhenNotCopied = false,
        .readCopy = [this, id = church.id()] { return m_database.getCachedServicesByCongregation(id); },
        .fromRow = [church](const CachedService& row) { return serviceFromRow(row, church); },
        .fetch = [this, id = church.id()] { return m_apiService->getServices(id); },
        .refreshCopy = [this, id = church.id()](
                           const QList<Service>& services) { auto refresh = syncServicesCache(id, services); },
    };
    ListLoad<Service> load = co_await loadList(self, isOnline(), std::move(source));
    if (!self) {
        co_return;
    }
    if (load.items) {
        m_services = std::move(*load.items);
        m_filteredServices = m_services;
    }
    m_servicesError = load.error;
    m_isLoadingServices = false;
    notify();
}

QCoro::Task<> AppState::syncRegionsCache() {
    QPointer<AppState> self(this);
    try {
        if (!isOnline()) {
            co_return;
        }
        const QList<Region> regions = co_await m_apiService->getRegions();
        if (!self) {
            co_return;
        }
        co_await m_database.cacheRegions(rowsOf(regions, regionRow));
        if (!self) {
            co_return;
        }
        trace(QStringLiteral("AppState: Cached %1 regions").arg(regions.size()));
        for (const Region& region : regions) {
            co_await syncChurchesCache(region.id());
            if (!self) {
                co_return;
            }
        }
    } catch (...) {
        trace(QStringLiteral("AppState: Error syncing regions cache: %1").arg(errorText(std::current_exception())));
    }
}

QCoro::Task<> AppState::syncChurchesCache(std::int64_t regionId) {
    QPointer<AppState> self(this);
    try {
        if (!isOnline()) {
            co_return;
        }
        const QList<Church> churches = co_await m_apiService->getChurchesByRegion(regionId);
        if (!self) {
            co_return;
        }
        co_await m_database.cacheChurchesForRegion(
            regionId, rowsOf(churches, [regionId](const Church& church) { return churchRow(church, regionId); }));
        if (!self) {
            co_return;
        }
        trace(QStringLiteral("AppState: Cached %1 churches for region %2").arg(churches.size()).arg(regionId));
    } catch (...) {
        trace(QStringLiteral("AppState: Error syncing churches cache: %1").arg(errorText(std::current_exception())));
    }
}

QCoro::Task<> AppState::syncServicesCache(std::int64_t churchId, QList<Service> services) {
    QPointer<AppState> self(this);
    try {
        co_await m_database.cacheServicesForCongregation(
            churchId, rowsOf(services, [churchId](const Service& service) { return serviceRow(service, churchId); }));
        if (!self) {
            co_return;
        }
        trace(QStringLiteral("AppState: Cached %1 services for congregation %2").arg(services.size()).arg(churchId));
    } catch (...) {
        trace(QStringLiteral("AppState: Error syncing services cache: %1").arg(errorText(std::current_exception())));
    }
}

QCoro::Task<> AppState::selectRegion(Region region) {
    QPointer<AppState> self(this);
    if (m_isRegionLocked) {
        co_return;
    }
    const std::int64_t regionId = region.id();
    m_selectedRegion = std::move(region);
    m_selectedChurch.reset();
    m_selectedService.reset();
    m_churches = QList<Church>();
    notify();
    try {
        co_await m_preferences.setInt(QString::fromLatin1(selectedRegionIdKey), regionId);
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error saving region preference: %1").arg(errorText(error)));
        co_return;
    }
    if (!self) {
        co_return;
    }
    co_await loadChurchesByRegion(regionId);
}

QCoro::Task<> AppState::selectChurch(Church church) {
    QPointer<AppState> self(this);
    if (m_isChurchLocked) {
        co_return;
    }
    const std::int64_t churchId = church.id();
    m_selectedChurch = std::move(church);
    m_selectedService.reset();
    notify();
    try {
        co_await m_preferences.setInt(QString::fromLatin1(selectedChurchIdKey), churchId);
        if (!self) {
            co_return;
        }
        co_await m_preferences.remove(QString::fromLatin1(selectedServiceIdKey));
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error saving church preference: %1").arg(errorText(error)));
        co_return;
    }
    if (!self) {
        co_return;
    }
    co_await loadServices();
    if (!self) {
        co_return;
    }
    if (m_filteredServices.size() == 1) {
        co_await selectService(m_filteredServices.front());
    }
}

QCoro::Task<> AppState::selectService(Service service) {
    QPointer<AppState> self(this);
    const std::int64_t serviceId = service.id();
    m_selectedService = std::move(service);
    m_todayAttendance.clear();
    notify();
    try {
        co_await m_preferences.setInt(QString::fromLatin1(selectedServiceIdKey), serviceId);
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error saving service preference: %1").arg(errorText(error)));
        co_return;
    }
    if (!self) {
        co_return;
    }
    co_await loadCachedAttendance();
    if (!self) {
        co_return;
    }
    co_await rehydrateTodayAttendanceFromQueue();
}

void AppState::searchServices(const QString& query) {
    m_serviceSearchQuery = query;
    if (!query.trimmed().isEmpty()) {
        const QString needle = query.toLower();
        QList<Service> filtered;
        for (const Service& service : m_services) {
            if (service.serviceName().toLower().contains(needle)) {
                filtered.append(service);
            }
        }
        m_filteredServices = std::move(filtered);
    } else {
        m_filteredServices = m_services;
    }
    notify();
}

void AppState::clearServiceSearch() {
    m_serviceSearchQuery.clear();
    m_filteredServices = m_services;
    notify();
}

QCoro::Task<> AppState::removeSelectionIds(QStringList keys, QString failureTrace) {
    QPointer<AppState> self(this);
    try {
        for (const QString& key : keys) {
            co_await m_preferences.remove(key);
            if (!self) {
                co_return;
            }
        }
    } catch (const std::exception& error) {
        trace(QStringLiteral("%1: %2").arg(failureTrace, errorText(error)));
    }
}

QCoro::Task<> AppState::clearServiceSelection() {
    m_selectedService.reset();
    m_serviceSearchQuery.clear();
    m_filteredServices = m_services;
    notify();
    const QString failureTrace = QStringLiteral("Error clearing service selection");
    QStringList keys;
    keys.append(QString::fromLatin1(selectedServiceIdKey));
    co_await removeSelectionIds(keys, failureTrace);
}

QCoro::Task<> AppState::clearChurchAndServiceSelection() {
    if (!m_isChurchLocked) {
        m_selectedChurch.reset();
    }
    m_selectedService.reset();
    m_services = QList<Service>();
    m_filteredServices = QList<Service>();
    m_serviceSearchQuery.clear();
    notify();
    QStringList keys;
    if (!m_isChurchLocked) {
        keys.append(QString::fromLatin1(selectedChurchIdKey));
    }
    keys.append(QString::fromLatin1(selectedServiceIdKey));
    const QString failureTrace = QStringLiteral("Error clearing church and service selections");
    co_await removeSelectionIds(keys, failureTrace);
}

QCoro::Task<> AppState::clearAllSelections() {
    if (!m_isRegionLocked) {
        m_selectedRegion.reset();
    }
    if (!m_isChurchLocked) {
        m_selectedChurch.reset();
        m_churches = QList<Church>();
    }
    m_selectedService.reset();
    m_services = QList<Service>();
    m_filteredServices = QList<Service>();
    m_serviceSearchQuery.clear();
    notify();
    QStringList keys;
    if (!m_isRegionLocked) {
        keys.append(QString::fromLatin1(selectedRegionIdKey));
    }
    if (!m_isChurchLocked) {
        keys.append(QString::fromLatin1(selectedChurchIdKey));
    }
    keys.append(QString::fromLatin1(selectedServiceIdKey));
    const QString failureTrace = QStringLiteral("Error clearing selections");
    co_await removeSelectionIds(keys, failureTrace);
}

QCoro::Task<> AppState::loadSavedSelections() {
    QPointer<AppState> self(this);
    try {
        const std::optional<qint64> regionId = co_await m_preferences.getInt(QString::fromLatin1(selectedRegionIdKey));
        if (!self) {
            co_return;
        }
        const std::optional<qint64> churchId = co_await m_preferences.getInt(QString::fromLatin1(selectedChurchIdKey));
        if (!self) {
            co_return;
        }
        const std::optional<qint64> serviceId =
            co_await m_preferences.getInt(QString::fromLatin1(selectedServiceIdKey));
        if (!self) {
            co_return;
        }

        while (m_regions.isEmpty() && m_isLoadingRegions) {
            co_await QCoro::sleepFor(m_options.savedSelectionPoll);
            if (!self) {
                co_return;
            }
        }

        if (!m_isRegionLocked && regionId) {
            const auto found = std::find_if(m_regions.cbegin(), m_regions.cend(),
                                            [&](const Region& region) { return region.id() == *regionId; });
            if (found != m_regions.cend()) {
                m_selectedRegion = *found;
                co_await loadChurchesByRegion(*regionId);
                if (!self) {
                    co_return;
                }
            }
        }

        if (!m_isChurchLocked && churchId && m_selectedRegion) {
            if (m_churches.isEmpty()) {
                co_await loadChurchesByRegion(m_selectedRegion->id());
                if (!self) {
                    co_return;
                }
            }
            const auto found = std::find_if(m_churches.cbegin(), m_churches.cend(),
                                            [&](const Church& church) { return church.id() == *churchId; });
            if (found != m_churches.cend()) {
                m_selectedChurch = *found;
                co_await loadServices();
                if (!self) {
                    co_return;
                }
            }
        }

        if (serviceId && m_selectedChurch) {
            if (m_filteredServices.isEmpty() && m_services.isEmpty()) {
                co_await loadServices();
                if (!self) {
                    co_return;
                }
            }
            const auto found = std::find_if(m_services.cbegin(), m_services.cend(),
                                            [&](const Service& service) { return service.id() == *serviceId; });
            if (found != m_services.cend()) {
                m_selectedService = *found;
                notify();
                // As a choice made now: the day's cached listing and this station's queued records.
                co_await loadCachedAttendance();
                if (!self) {
                    co_return;
                }
                co_await rehydrateTodayAttendanceFromQueue();
                if (!self) {
                    co_return;
                }
            }
        }
        notify();
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error loading saved selections: %1").arg(errorText(error)));
    }
}

QCoro::Task<> AppState::initializeFromUserType(AuthUser user) {
    QPointer<AppState> self(this);
    if (user.isChurchAdmin()) {
        co_await autoSelectAssignedRegionAndChurchFromLoginData(std::move(user));
    } else if (user.isRegionAdmin()) {
        co_await autoSelectAssignedRegionFromLoginData(std::move(user));
    } else {
        // A super administrator and an usher both choose the region; either starts where they were.
        co_await loadRegions();
        if (!self) {
            co_return;
        }
        co_await loadSavedSelections();
    }
}

QCoro::Task<std::optional<Region>> AppState::lockRegionFromLogin(AuthUser user, QString missingRegionError) {
    QPointer<AppState> self(this);
    if (!user.regionId() || !user.regionName()) {
        m_regionsError = missingRegionError;
        notify();
        co_return std::nullopt;
    }
    const QString stamp = m_clock.now().toLocal().toQDateTime().toString(Qt::ISODateWithMs);
    const Region region(*user.regionId(), *user.regionName(), stamp, stamp);
    m_selectedRegion = region;
    m_isRegionLocked = true;
    notify();
    try {
        co_await loadChurchesByRegion(region.id());
    } catch (const std::exception& error) {
        if (!self) {
            co_return std::nullopt;
        }
        m_churchesError = QStringLiteral("Failed to load churches: %1").arg(errorText(error));
        notify();
        co_return std::nullopt;
    }
    if (!self) {
        co_return std::nullopt;
    }
    co_return region;
}

QCoro::Task<> AppState::autoSelectAssignedRegionFromLoginData(AuthUser user) {
    QPointer<AppState> self(this);
    const QString missingRegionError = QStringLiteral("Configuration error: Region assignment missing in login data");
    auto locking = lockRegionFromLogin(std::move(user), missingRegionError);
    if (const std::optional<Region> region = co_await locking; !region || !self) {
        co_return;
    }
    co_await loadSavedSelections();
}

QCoro::Task<> AppState::autoSelectAssignedRegionAndChurchFromLoginData(AuthUser user) {
    QPointer<AppState> self(this);
    const QString missingRegionError = QStringLiteral("Configuration error: Region assignment missing");
    auto locking = lockRegionFromLogin(user, missingRegionError);
    const std::optional<Region> region = co_await locking;
    if (!region || !self) {
        co_return;
    }
    if (!user.congregationId()) {
        m_churchesError = QStringLiteral("Configuration error: Church assignment missing");
        notify();
        co_return;
    }
    const std::int64_t churchId = *user.congregationId();
    const auto found = std::find_if(m_churches.cbegin(), m_churches.cend(),
                                    [&](const Church& church) { return church.id() == churchId; });
    std::optional<Church> church;
    if (found != m_churches.cend()) {
        church = *found;
    } else if (!user.congregationName()) {
        m_churchesError = QStringLiteral("Assigned church not found in available churches");
        notify();
        co_return;
    } else {
        // Made up from the login like the region, with the region's stamps.
        church = Church(churchId, *user.congregationName(), *region, 1, region->createdAt(), region->createdAt());
    }
    m_selectedChurch = std::move(church);
    m_isChurchLocked = true;
    notify();
    try {
        co_await loadServices();
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        m_servicesError = QStringLiteral("Failed to load services: %1").arg(errorText(error));
        notify();
        co_return;
    }
    if (!self) {
        co_return;
    }
    co_await loadSavedSelections();
}

void AppState::clearRegionError() {
    m_regionsError.reset();
    notify();
}

void AppState::clearChurchError() {
    m_churchesError.reset();
    notify();
}

void AppState::clearServiceError() {
    m_servicesError.reset();
    notify();
}

} // namespace pewmark
