/*
 * Keeps the chain of region, church and service that the user works in: loads each list, records
 * the choice and restores it after a sign-in. Lists come from the portal when online, which also
 * starts a refresh of the offline database, and from that database when offline. A choice changes
 * the members and notifies observers first, then saves its id in the preferences; choosing a
 * region or church then loads the list below it. After a sign-in, initializeFromUserType either
 * locks the levels assigned to the user or leaves them free, and loadSavedSelections fills in the
 * rest from the saved ids. The methods are coroutines on an object that may be destroyed while
 * they wait, so they check a QPointer to it before using members again.
 */
#include "services/app_state.h"

#include "models/json_fields.h"
#include "platform/preferences.h"
#include "platform/trace.h"
#include "services/offline_database.h"

#include <QDateTime>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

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
    // Without region_json the region carries just its id, or 0 when the row has none, and empty
    // texts.
    Region region = row.regionJson ? Region::fromJson(json_fields::parse(*row.regionJson))
                                   : Region(row.regionId.value_or(0), QString(), QString(), QString());
    return Church(row.id, textOrEmpty(row.name), std::move(region), row.status.value_or(1), textOrEmpty(row.createdAt),
                  textOrEmpty(row.updatedAt));
}

// A row without congregation_json belongs to `church`, the church whose services were read.
Service serviceFromRow(const CachedService& row, const Church& church) {
    // Broken JSON throws here, which ends the whole load in loadServices: the list is assigned
    // only after every row has been converted, so no partial list appears.
    Church congregation = row.congregationJson ? Church::fromJson(json_fields::parse(*row.congregationJson)) : church;
    return Service(row.id, textOrEmpty(row.serviceName), std::move(congregation), textOrEmpty(row.createdAt),
                   textOrEmpty(row.updatedAt));
}

// Compact JSON text for the *_json columns, which churchFromRow and serviceFromRow parse back into
// full objects.
QString jsonText(const nlohmann::ordered_json& json) {
    return QString::fromStdString(json.dump());
}

} // namespace

// Offline, a filled cache is enough; online, or with an empty cache, the portal is asked. Load
// failures do not reach the caller: they end up in m_regionsError, and m_regions keeps its earlier
// content.
QCoro::Task<> AppState::loadRegions() {
    // Becomes null when this AppState is destroyed during a wait. After each co_await it must be
    // tested before any member is touched, and a null means leaving at once.
    QPointer<AppState> self(this);
    m_isLoadingRegions = true;
    m_regionsError.reset();
    notify();
    // The exception is only stored in the catch block and handled further down, after `self` has
    // been tested, because it may arrive when the object is already gone. It also gives success
    // and failure one common exit that resets the loading flag.
    std::exception_ptr failure;
    try {
        bool fromCache = false;
        if (!isOnline()) {
            const std::vector<CachedRegion> rows = co_await m_database.getAllCachedRegions();
            if (!self) {
                co_return;
            }
            // An empty cache is not taken as "no regions": fromCache stays false and the portal is
            // tried even though the device counts as offline, so the user sees either regions or
            // an error.
            if (!rows.empty()) {
                QList<Region> regions;
                for (const CachedRegion& row : rows) {
                    regions.append(regionFromRow(row));
                }
                m_regions = std::move(regions);
                m_regionsError.reset();
                fromCache = true;
                trace(QStringLiteral("Loaded %1 regions from offline cache").arg(m_regions.size()));
            }
        }
        if (!fromCache) {
            QList<Region> regions = co_await m_apiService->getRegions();
            if (!self) {
                co_return;
            }
            m_regions = std::move(regions);
            m_regionsError.reset();
            trace(QStringLiteral("Loaded %1 regions from API").arg(m_regions.size()));
            // Started but not awaited: a QCoro task runs at once and carries on after its handle
            // is destroyed, so the loaded list is shown without waiting for the cache.
            // syncRegionsCache handles its own exceptions, since nobody is left here to receive
            // them.
            auto refresh = syncRegionsCache();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_regionsError = errorText(failure);
        trace(QStringLiteral("Error loading regions: %1").arg(*m_regionsError));
    }
    // Reached after success and failure alike. loadSavedSelections polls this flag, so leaving it
    // set would keep that method waiting for as long as m_regions is empty.
    m_isLoadingRegions = false;
    notify();
}

// Works like loadRegions, with the cache tried first when offline and the portal as fallback. On
// failure m_churches keeps what it held, so a caller that switches region has to empty the list
// beforehand, as selectRegion does.
QCoro::Task<> AppState::loadChurchesByRegion(std::int64_t regionId) {
    QPointer<AppState> self(this);
    m_isLoadingChurches = true;
    m_churchesError.reset();
    notify();
    std::exception_ptr failure;
    try {
        bool fromCache = false;
        if (!isOnline()) {
            const std::vector<CachedChurche> rows = co_await m_database.getCachedChurchesByRegion(regionId);
            if (!self) {
                co_return;
            }
            if (!rows.empty()) {
                QList<Church> churches;
                for (const CachedChurche& row : rows) {
                    churches.append(churchFromRow(row));
                }
                // Assigned only once all rows are converted: churchFromRow can throw on a bad
                // region_json, and the old list then stays whole.
                m_churches = std::move(churches);
                m_churchesError.reset();
                fromCache = true;
                trace(QStringLiteral("Loaded %1 churches for region %2 from offline cache")
                          .arg(m_churches.size())
                          .arg(regionId));
            }
        }
        if (!fromCache) {
            QList<Church> churches = co_await m_apiService->getChurchesByRegion(regionId);
            if (!self) {
                co_return;
            }
            m_churches = std::move(churches);
            m_churchesError.reset();
            trace(QStringLiteral("Loaded %1 churches for region %2 from API").arg(m_churches.size()).arg(regionId));
            // Refreshes the cached churches of this one region in the background, with a portal
            // request of its own.
            auto refresh = syncChurchesCache(regionId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_churchesError = errorText(failure);
        trace(QStringLiteral("Error loading churches for region: %1").arg(*m_churchesError));
    }
    m_isLoadingChurches = false;
    notify();
}

// Loads the services of the selected church and does nothing without one, so m_selectedChurch must
// be set before the call. Unlike the region and church loads it empties its lists first and does
// not turn to the portal when offline: an empty cache gives an empty list without an error.
QCoro::Task<> AppState::loadServices() {
    QPointer<AppState> self(this);
    if (!m_selectedChurch) {
        co_return;
    }
    // A copy, because m_selectedChurch can be changed or reset while the coroutine waits; the
    // query, the row conversion and the cache write must all refer to the same church.
    const Church church = *m_selectedChurch;
    m_isLoadingServices = true;
    m_servicesError.reset();
    // Services, search and selected service belong to the church shown before, so they go before
    // observers are notified. Because the selected service is reset here, a caller that restores
    // one must set it after this method has finished.
    m_services.clear();
    m_filteredServices.clear();
    m_selectedService.reset();
    m_serviceSearchQuery.clear();
    notify();
    std::exception_ptr failure;
    try {
        if (!isOnline()) {
            const std::vector<CachedService> rows = co_await m_database.getCachedServicesByCongregation(church.id());
            if (!self) {
                co_return;
            }
            QList<Service> services;
            for (const CachedService& row : rows) {
                services.append(serviceFromRow(row, church));
            }
            m_services = std::move(services);
            m_filteredServices = m_services;
            m_servicesError.reset();
            trace(QStringLiteral("Loaded %1 services from offline cache").arg(m_services.size()));
        } else {
            QList<Service> services = co_await m_apiService->getServices(church.id());
            if (!self) {
                co_return;
            }
            m_services = std::move(services);
            m_filteredServices = m_services;
            m_servicesError.reset();
            // Hands over the list just loaded, which spares a second request. The parameter is
            // taken by value, so the background task has its own copy and later changes to
            // m_services do not reach it.
            auto refresh = syncServicesCache(church.id(), m_services);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_servicesError = errorText(failure);
        trace(QStringLiteral("Error loading services: %1").arg(*m_servicesError));
    }
    m_isLoadingServices = false;
    notify();
}

// Fetches all regions, stores them, then does the same for the churches of each region, so that a
// device that later goes offline can offer regions nobody has opened yet. Exceptions are only
// traced, because loadRegions runs this without awaiting it.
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
        std::vector<CachedRegionsCompanion> rows;
        rows.reserve(static_cast<std::size_t>(regions.size()));
        for (const Region& region : regions) {
            rows.push_back(CachedRegionsCompanion{.id = region.id(),
                                                  .regionName = std::optional<QString>(region.regionName()),
                                                  .createdAt = std::optional<QString>(region.createdAt()),
                                                  .updatedAt = std::optional<QString>(region.updatedAt())});
        }
        co_await m_database.cacheRegions(std::move(rows));
        if (!self) {
            co_return;
        }
        trace(QStringLiteral("AppState: Cached %1 regions").arg(regions.size()));
        for (const Region& region : regions) {
            // One region at a time, so requests do not pile up. syncChurchesCache catches its own
            // errors, so a region that fails does not keep the following ones from being cached.
            co_await syncChurchesCache(region.id());
            if (!self) {
                co_return;
            }
        }
    } catch (const std::exception& error) {
        trace(QStringLiteral("AppState: Error syncing regions cache: %1").arg(errorText(error)));
    } catch (...) {
        trace(QStringLiteral("AppState: Error syncing regions cache: unknown error"));
    }
}

// Fetches and stores the churches of one region. It is called both unawaited from
// loadChurchesByRegion and in the loop of syncRegionsCache, and both rely on it to keep its
// exceptions to itself.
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
        std::vector<CachedChurchesCompanion> rows;
        rows.reserve(static_cast<std::size_t>(churches.size()));
        for (const Church& church : churches) {
            // The row's region id is the one that was asked for, the same key loadChurchesByRegion
            // uses when it reads the cache. The full region goes along as JSON, so churchFromRow
            // can rebuild its name and stamps without a second lookup.
            rows.push_back(
                CachedChurchesCompanion{.id = church.id(),
                                        .name = std::optional<QString>(church.congregationName()),
                                        .regionId = std::optional<std::int64_t>(regionId),
                                        .status = std::optional<std::int64_t>(church.status()),
                                        .createdAt = std::optional<QString>(church.createdAt()),
                                        .updatedAt = std::optional<QString>(church.updatedAt()),
                                        .regionJson = std::optional<QString>(jsonText(church.region().toJson()))});
        }
        co_await m_database.cacheChurchesForRegion(regionId, std::move(rows));
        if (!self) {
            co_return;
        }
        trace(QStringLiteral("AppState: Cached %1 churches for region %2").arg(churches.size()).arg(regionId));
    } catch (const std::exception& error) {
        trace(QStringLiteral("AppState: Error syncing churches cache: %1").arg(errorText(error)));
    } catch (...) {
        trace(QStringLiteral("AppState: Error syncing churches cache: unknown error"));
    }
}

// Stores a list the caller already has, which is why there is no online check and no request here.
// The rows are filed under `churchId`, the id loadServices later reads them by, whatever
// congregation the service itself names; that one is kept in the JSON.
QCoro::Task<> AppState::syncServicesCache(std::int64_t churchId, QList<Service> services) {
    QPointer<AppState> self(this);
    try {
        std::vector<CachedServicesCompanion> rows;
        rows.reserve(static_cast<std::size_t>(services.size()));
        for (const Service& service : services) {
            rows.push_back(CachedServicesCompanion{
                .id = service.id(),
                .serviceName = std::optional<QString>(service.serviceName()),
                .congregationId = std::optional<std::int64_t>(churchId),
                .createdAt = std::optional<QString>(service.createdAt()),
                .updatedAt = std::optional<QString>(service.updatedAt()),
                .congregationJson = std::optional<QString>(jsonText(service.congregation().toJson()))});
        }
        co_await m_database.cacheServicesForCongregation(churchId, std::move(rows));
        if (!self) {
            co_return;
        }
        trace(QStringLiteral("AppState: Cached %1 services for congregation %2").arg(services.size()).arg(churchId));
    } catch (const std::exception& error) {
        trace(QStringLiteral("AppState: Error syncing services cache: %1").arg(errorText(error)));
    } catch (...) {
        trace(QStringLiteral("AppState: Error syncing services cache: unknown error"));
    }
}

// A locked region ignores the call. Otherwise the screen changes at once, the id is saved, and the
// churches of the new region are loaded last.
QCoro::Task<> AppState::selectRegion(Region region) {
    QPointer<AppState> self(this);
    if (m_isRegionLocked) {
        co_return;
    }
    // Must be read before `region` is moved from on the next line.
    const std::int64_t regionId = region.id();
    m_selectedRegion = std::move(region);
    // Church and service belong to the former region. The church list is emptied too, because
    // loadChurchesByRegion would leave the old churches in place if it failed.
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

// Ignored while the church is locked. After saving the id it loads the services, and a church with
// a single service gets that one selected without a further step by the user.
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
        // The saved service id belongs to the former church; left in place, it would outlive the
        // selection that was reset above.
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
    // After a failed load the list is empty and nothing is selected; with two or more services the
    // choice is left to the user.
    if (m_filteredServices.size() == 1) {
        // selectService takes its argument by value, so the service stays valid even if the list
        // is replaced while the call is waiting.
        co_await selectService(m_filteredServices.front());
    }
}

QCoro::Task<> AppState::selectService(Service service) {
    QPointer<AppState> self(this);
    const std::int64_t serviceId = service.id();
    m_selectedService = std::move(service);
    // These records belong to the service selected before and must be gone before observers
    // redraw.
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

// Filters m_services into m_filteredServices by a case-insensitive part of the name, so "SUN"
// finds "Sunday Service". The full list is left untouched, which lets each new query start from
// all services rather than from the last result.
void AppState::searchServices(const QString& query) {
    m_serviceSearchQuery = query;
    // Trimming only decides whether the query is blank, in which case all services are shown; the
    // comparison uses the text as typed, inner and outer blanks included.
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

// Removes the keys one after the other and stops at the first that fails, so later keys then stay
// saved. The failure is traced under the caller's text and not thrown. Both parameters are taken
// by value because the coroutine needs them beyond its first wait.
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
    // The last statement, with no member used after the wait, so no QPointer is needed in this
    // method.
    co_await removeSelectionIds(keys, failureTrace);
}

// Steps back to choosing a church: m_churches stays, so the list of the current region is still on
// offer. A locked church keeps both its selection and its saved id.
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

// Each lock is honoured on its own. With the region locked and the church free, for instance, the
// region stays while church, service and their lists go; loadSavedSelections loads the churches
// again when it finds that list empty.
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

// Restores from the top down, since each level is looked up in the list loaded for the level
// above. A saved id that is missing from its list is passed over without an error. Members are set
// directly instead of through selectRegion or selectChurch, which would write the preferences
// again and, for a church, remove the saved service id.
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

        // Another call may still be loading the regions, and the lookup below would find nothing
        // in an empty list. The wait ends when regions arrive or when the load finishes without
        // any, because loadRegions resets the flag in both cases.
        while (m_regions.isEmpty() && m_isLoadingRegions) {
            co_await QCoro::sleepFor(m_options.savedSelectionPoll);
            if (!self) {
                co_return;
            }
        }

        // A locked region was already set from the login, and its churches have been requested, so
        // the saved id is not consulted.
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

        // m_selectedRegion is either the one restored above or the locked one. Without it the
        // saved church is skipped, as its id means nothing without a list to look it up in.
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
                // Must be set before loadServices, which reads the church from this member and
                // returns at once when it is empty.
                m_selectedChurch = *found;
                co_await loadServices();
                if (!self) {
                    co_return;
                }
            }
        }

        if (serviceId && m_selectedChurch) {
            // Usually loaded by the step above or, for a locked church, by the login path. Loading
            // again only when both lists are empty avoids a repeat request.
            if (m_filteredServices.isEmpty() && m_services.isEmpty()) {
                co_await loadServices();
                if (!self) {
                    co_return;
                }
            }
            const auto found = std::find_if(m_services.cbegin(), m_services.cend(),
                                            [&](const Service& service) { return service.id() == *serviceId; });
            if (found != m_services.cend()) {
                // Set after the last loadServices call, because that method resets the selected
                // service.
                m_selectedService = *found;
            }
        }
        notify();
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error loading saved selections: %1").arg(errorText(error)));
    }
}

// Chooses the start-up path by role, testing church admin first, then region admin, then super
// admin; a user with none of these roles gets no selection. Only the super admin needs the region
// list, since the other two receive their region with the login.
QCoro::Task<> AppState::initializeFromUserType(AuthUser user) {
    QPointer<AppState> self(this);
    if (user.isChurchAdmin()) {
        co_await autoSelectAssignedRegionAndChurchFromLoginData(std::move(user));
    } else if (user.isRegionAdmin()) {
        co_await autoSelectAssignedRegionFromLoginData(std::move(user));
    } else if (user.isSuperAdmin()) {
        // Has to finish first: loadSavedSelections looks up the saved region in the list this
        // fills.
        co_await loadRegions();
        if (!self) {
            co_return;
        }
        co_await loadSavedSelections();
    }
}

// Builds the region from the login data, selects and locks it, then loads its churches. None tells
// the caller to stop: either the login lacks the region's id or name, with the given text put in
// m_regionsError, or the object is gone or the load threw.
QCoro::Task<std::optional<Region>> AppState::lockRegionFromLogin(AuthUser user, QString missingRegionError) {
    QPointer<AppState> self(this);
    if (!user.regionId() || !user.regionName()) {
        m_regionsError = missingRegionError;
        notify();
        co_return std::nullopt;
    }
    // The region is made from an id and a name only, so the current local time fills both its
    // created and updated stamps.
    const QString stamp = m_clock.now().toLocal().toQDateTime().toString(Qt::ISODateWithMs);
    const Region region(*user.regionId(), *user.regionName(), stamp, stamp);
    m_selectedRegion = region;
    // Locked before the first wait, so a selectRegion call that arrives while the churches load is
    // ignored.
    m_isRegionLocked = true;
    notify();
    try {
        // loadChurchesByRegion records a failed load in m_churchesError instead of throwing it, so
        // the region is still returned then. This lets the church admin path go on with the church
        // named in the login.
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
    // With the region locked, this restores only the church and the service.
    co_await loadSavedSelections();
}

// Locks the region, then the church, then loads its services. The church comes from the loaded
// list when its id is there; otherwise it is built from the name in the login, which also works
// when the list could not be loaded. With neither, an error is set and the church stays unlocked.
QCoro::Task<> AppState::autoSelectAssignedRegionAndChurchFromLoginData(AuthUser user) {
    QPointer<AppState> self(this);
    const QString missingRegionError = QStringLiteral("Configuration error: Region assignment missing");
    // `user` is copied here, not moved, because the church fields are read from it further down.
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
    // Region and church are both locked by now, so only the saved service id has an effect.
    co_await loadSavedSelections();
}

// Drops the message only; the list and the selection stay as they are, and no new load is started.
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
