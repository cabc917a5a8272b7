/*
 * Loads the lists of regions, churches and services, keeps the choice made among them and restores
 * it later. Data runs down three levels: a chosen region loads its churches, a chosen church its
 * services, a chosen service the day's attendance, and each chosen id is saved as a preference.
 * The three lists go through loadList, which reads the offline copy or the portal. Results land in
 * m_selection, and notify() makes them known. The hub can go away during a co_await, so coroutines
 * that use it afterwards test a QPointer first. A region or church assigned by the login is locked
 * before saved selections are restored.
 */
#include "state/app_state.h"

#include "models/json_fields.h"
#include "platform/preferences.h"
#include "platform/trace.h"
#include "store/offline_database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <utility>

namespace pewmark {

namespace {

// The copy's text columns may be null while the models take plain strings: null reads as an empty
// string, so the difference is lost here.
QString textOrEmpty(const std::optional<QString>& text) {
    return text.value_or(QString());
}

Region regionFromRow(const CachedRegion& row) {
    return Region(row.id, textOrEmpty(row.regionName), textOrEmpty(row.createdAt), textOrEmpty(row.updatedAt));
}

// Throws when region_json is present but is not a region.
Church churchFromRow(const CachedChurche& row) {
    // Without region_json the region has an id but no name or stamps, and id 0 when the row has no
    // region id either.
    Region region = row.regionJson ? Region::fromJson(json_fields::parse(*row.regionJson))
                                   : Region(row.regionId.value_or(0), QString(), QString(), QString());
    // A row without a status counts as status 1, the value also given to a church made up from the
    // login further down.
    return Church(row.id, textOrEmpty(row.name), std::move(region), row.status.value_or(1), textOrEmpty(row.createdAt),
                  textOrEmpty(row.updatedAt));
}

// A row without congregation_json belongs to `church`, the church whose services were read.
Service serviceFromRow(const CachedService& row, const Church& church) {
    Church congregation = row.congregationJson ? Church::fromJson(json_fields::parse(*row.congregationJson)) : church;
    return Service(row.id, textOrEmpty(row.serviceName), std::move(congregation), textOrEmpty(row.createdAt),
                   textOrEmpty(row.updatedAt));
}

// Gives compact JSON on one line with the keys in insertion order. dump() throws on text that is
// not valid UTF-8; the sync methods build their rows inside their try blocks, so that ends in a
// trace.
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

// The region id is the one the churches were asked for, not the one inside the church, so
// loadChurchesByRegion finds the row again under the same id when offline. The church's own region
// travels whole in regionJson.
CachedChurchesCompanion churchRow(const Church& church, std::int64_t regionId) {
    return {.id = church.id(),
            .name = church.congregationName(),
            .regionId = regionId,
            .status = church.status(),
            .createdAt = church.createdAt(),
            .updatedAt = church.updatedAt(),
            .regionJson = jsonText(church.region().toJson())};
}

// Filed under the church id the services were asked for, as churchRow does with the region;
// serviceFromRow takes the congregation back from the JSON.
CachedServicesCompanion serviceRow(const Service& service, std::int64_t churchId) {
    return {.id = service.id(),
            .serviceName = service.serviceName(),
            .congregationId = churchId,
            .createdAt = service.createdAt(),
            .updatedAt = service.updatedAt(),
            .congregationJson = jsonText(service.congregation().toJson())};
}

template <typename Item, typename ToRow> auto rowsOf(const QList<Item>& items, ToRow toRow) {
    // items.front() is only named inside decltype and never run, so an empty list is fine here and
    // gives an empty vector.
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
    // Called only for an offline load, before the portal is thought of.
    std::function<QCoro::Task<std::vector<Row>>()> readCopy;
    // May throw on a row it cannot read, which fails the whole load.
    std::function<Item(const Row&)> fromRow;
    std::function<QCoro::Task<QList<Item>>()> fetch;
    // Starts the refresh and does not wait for it. A QCoro task runs on after its Task object is
    // dropped, so the list can be shown while the copy is still being written; the sync methods
    // catch their own errors, so a failed refresh does not fail the load.
    std::function<void(const QList<Item>&)> refreshCopy;
};

// The list when it could be read; the error text when not.
template <typename Item> struct ListLoad {
    // An empty list counts as read. Both members stay unset only when the hub went away during the
    // load.
    std::optional<QList<Item>> items;
    std::optional<QString> error;
};

// Reads `source`; returns whatever it has once the hub went away meanwhile, which the caller checks.
template <typename Item, typename Row>
QCoro::Task<ListLoad<Item>> loadList(QPointer<AppState> self, bool online, ListSource<Item, Row> source) {
    ListLoad<Item> load;
    // One try covers both sources: an offline copy that cannot be read ends the load with its
    // error, and the portal is not asked in its place.
    try {
        if (!online) {
            const std::vector<Row> rows = co_await source.readCopy();
            if (!self) {
                co_return load;
            }
            // With 0 rows copied, an offline load of regions goes on to fetch(), while one of
            // services, where portalWhenNotCopied is false, returns an empty list as its result.
            // With 5 rows either one stops here.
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
        // The callbacks in `source` hold a plain pointer to the hub, so refreshCopy must not be
        // called once the hub is gone.
        if (!self) {
            co_return load;
        }
        trace(QStringLiteral("Loaded %1 %2 from API").arg(fetched.size()).arg(source.what));
        // Comes before the move below, which empties `fetched`.
        source.refreshCopy(fetched);
        load.items = std::move(fetched);
    } catch (...) {
        load.error = errorText(std::current_exception());
        trace(QStringLiteral("Error loading %1: %2").arg(source.what, *load.error));
    }
    co_return load;
}

} // namespace

// The list already held stays in place while loading and also after a failure; only a load that
// succeeded replaces it. The loading flag is what loadSavedSelections watches, so it has to fall
// on failure too.
QCoro::Task<> AppState::loadRegions() {
    QPointer<AppState> self(this);
    m_selection.setIsLoadingRegions(true);
    m_selection.setRegionsError(std::nullopt);
    notify();
    // The callback ignores the list it is handed: syncRegionsCache asks the portal for the regions
    // itself and then copies the churches of each one.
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
        m_selection.setRegions(std::move(*load.items));
    }
    m_selection.setRegionsError(load.error);
    m_selection.setIsLoadingRegions(false);
    notify();
}

// Works as loadRegions does, for the churches of one region. Errors end up in the churches error
// and are not thrown, so callers that await this must look at the list or the error to learn how
// it went.
QCoro::Task<> AppState::loadChurchesByRegion(std::int64_t regionId) {
    QPointer<AppState> self(this);
    m_selection.setIsLoadingChurches(true);
    m_selection.setChurchesError(std::nullopt);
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
    // After a failure the former list is left alone, so selectRegion empties it beforehand to keep
    // churches of another region from staying on show.
    if (load.items) {
        m_selection.setChurches(std::move(*load.items));
    }
    m_selection.setChurchesError(load.error);
    m_selection.setIsLoadingChurches(false);
    notify();
}

// Unlike the two loads above, this empties the lists, the search text and the chosen service
// before it starts, so a failed load leaves no services at all. Whoever wants a service chosen
// must choose it after this returns. Without a selected church it does nothing.
QCoro::Task<> AppState::loadServices() {
    QPointer<AppState> self(this);
    if (!m_selection.selectedChurch()) {
        co_return;
    }
    // A copy, because the selected church may change while the load waits; the callbacks work with
    // this church throughout.
    const Church church = *m_selection.selectedChurch();
    m_selection.setIsLoadingServices(true);
    m_selection.setServicesError(std::nullopt);
    m_selection.setServices({});
    m_selection.setFilteredServices({});
    m_selection.setSelectedService(std::nullopt);
    m_selection.setServiceSearchQuery({});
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
        m_selection.setServices(std::move(*load.items));
        // The search text was emptied above, so the filtered list starts as the full one.
        m_selection.setFilteredServices(m_selection.services());
    }
    m_selection.setServicesError(load.error);
    m_selection.setIsLoadingServices(false);
    notify();
}

// Copies the regions and then, one after another, the churches of each, so that a region never
// opened on this station can still be browsed offline. Services are not part of this; they are
// copied when loadServices fetches them.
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
            // syncChurchesCache keeps its errors to itself, so one region that fails does not stop
            // the rest: with regions 1, 2 and 3 and a failure at 2, region 3 is still copied.
            co_await syncChurchesCache(region.id());
            if (!self) {
                co_return;
            }
        }
    } catch (...) {
        trace(QStringLiteral("AppState: Error syncing regions cache: %1").arg(errorText(std::current_exception())));
    }
}

// Reached both from the walk over all regions and after a single region's churches were fetched;
// it asks the portal itself in either case.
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

// Takes the list by value: loadList moves its own list away right after starting this, while the
// write may still be waiting. The services just fetched are stored, with no second request.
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
    if (m_selection.isRegionLocked()) {
        co_return;
    }
    // Read before the region is moved from; the id is needed twice further down.
    const std::int64_t regionId = region.id();
    m_selection.setSelectedRegion(std::move(region));
    // The church, the service and the church list belong to the region being left, so they go
    // before the first wait and no screen sees them under the new region.
    m_selection.setSelectedChurch(std::nullopt);
    m_selection.setSelectedService(std::nullopt);
    m_selection.setChurches(QList<Church>());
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

// Ends with a service already chosen when the church has exactly one. A locked church makes this
// return without any change.
QCoro::Task<> AppState::selectChurch(Church church) {
    QPointer<AppState> self(this);
    if (m_selection.isChurchLocked()) {
        co_return;
    }
    const std::int64_t churchId = church.id();
    m_selection.setSelectedChurch(std::move(church));
    m_selection.setSelectedService(std::nullopt);
    notify();
    try {
        co_await m_preferences.setInt(QString::fromLatin1(selectedChurchIdKey), churchId);
        if (!self) {
            co_return;
        }
        // The saved service belongs to the former church. Were it kept, the next restore would
        // look for it among the new church's services.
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
    // Two or more services leave the choice to the user. A failed load leaves 0, because
    // loadServices emptied the list first, so nothing is chosen then either.
    if (m_selection.filteredServices().size() == 1) {
        co_await selectService(m_selection.filteredServices().front());
    }
}

QCoro::Task<> AppState::selectService(Service service) {
    QPointer<AppState> self(this);
    const std::int64_t serviceId = service.id();
    m_selection.setSelectedService(std::move(service));
    // The listing still shows the former service's attendance; it is emptied before the wait so
    // that it is not shown under the new one.
    m_listing.setTodayAttendance({});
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
    // The cached listing comes first and this station's queued records after it, the same order as
    // in loadSavedSelections.
    co_await loadCachedAttendance();
    if (!self) {
        co_return;
    }
    co_await rehydrateTodayAttendanceFromQueue();
}

void AppState::searchServices(const QString& query) {
    m_selection.filterServices(query);
    notify();
}

// Text and filtered list are reset together; otherwise the list would go on showing matches for a
// search that is no longer there.
void AppState::clearServiceSearch() {
    m_selection.setServiceSearchQuery({});
    m_selection.setFilteredServices(m_selection.services());
    notify();
}

// Removes saved ids one by one. The first failure ends the loop, so later keys stay stored, and
// the error is only traced. Callers have already changed the selection and told the screens, so a
// failure here shows at the next restore, not now.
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

// Keeps the church's service list so that another can be picked at once. No QPointer is needed,
// because nothing of the hub is used after the wait; the same holds for the two methods below.
QCoro::Task<> AppState::clearServiceSelection() {
    m_selection.setSelectedService(std::nullopt);
    m_selection.setServiceSearchQuery({});
    m_selection.setFilteredServices(m_selection.services());
    notify();
    const QString failureTrace = QStringLiteral("Error clearing service selection");
    QStringList keys;
    keys.append(QString::fromLatin1(selectedServiceIdKey));
    co_await removeSelectionIds(keys, failureTrace);
}

// A locked church stays, both in the selection and in the preferences, but its service list is
// emptied in either case, so loadServices has to run before a service can be picked.
QCoro::Task<> AppState::clearChurchAndServiceSelection() {
    if (!m_selection.isChurchLocked()) {
        m_selection.setSelectedChurch(std::nullopt);
    }
    m_selection.setSelectedService(std::nullopt);
    m_selection.setServices(QList<Service>());
    m_selection.setFilteredServices(QList<Service>());
    m_selection.setServiceSearchQuery({});
    notify();
    QStringList keys;
    if (!m_selection.isChurchLocked()) {
        keys.append(QString::fromLatin1(selectedChurchIdKey));
    }
    keys.append(QString::fromLatin1(selectedServiceIdKey));
    const QString failureTrace = QStringLiteral("Error clearing church and service selections");
    co_await removeSelectionIds(keys, failureTrace);
}

// The two locks are tested separately. With the region locked and the church free, the region
// stays while the church, the church list and the service go. The list of regions itself is kept.
QCoro::Task<> AppState::clearAllSelections() {
    if (!m_selection.isRegionLocked()) {
        m_selection.setSelectedRegion(std::nullopt);
    }
    if (!m_selection.isChurchLocked()) {
        m_selection.setSelectedChurch(std::nullopt);
        m_selection.setChurches(QList<Church>());
    }
    m_selection.setSelectedService(std::nullopt);
    m_selection.setServices(QList<Service>());
    m_selection.setFilteredServices(QList<Service>());
    m_selection.setServiceSearchQuery({});
    notify();
    QStringList keys;
    // The same lock tests as above, so that what is forgotten in the preferences matches what was
    // cleared in the selection.
    if (!m_selection.isRegionLocked()) {
        keys.append(QString::fromLatin1(selectedRegionIdKey));
    }
    if (!m_selection.isChurchLocked()) {
        keys.append(QString::fromLatin1(selectedChurchIdKey));
    }
    keys.append(QString::fromLatin1(selectedServiceIdKey));
    const QString failureTrace = QStringLiteral("Error clearing selections");
    co_await removeSelectionIds(keys, failureTrace);
}

// Restores region, church and service in that order, since each level's list can be loaded only
// once the level above is set. A saved id that is not in its list is passed over without an error,
// and the levels below it then have nothing to build on unless a lock supplied them.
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

        // Waits for a region load started elsewhere, giving the event loop its turn between looks.
        // It ends when regions arrive or when the loading flag falls, so a failed load does not
        // hold it up; with no load running it does not wait at all.
        while (m_selection.regions().isEmpty() && m_selection.isLoadingRegions()) {
            co_await QCoro::sleepFor(m_options.savedSelectionPoll);
            if (!self) {
                co_return;
            }
        }

        if (!m_selection.isRegionLocked() && regionId) {
            const auto found = std::find_if(m_selection.regions().cbegin(), m_selection.regions().cend(),
                                            [&](const Region& region) { return region.id() == *regionId; });
            if (found != m_selection.regions().cend()) {
                // Set directly rather than through selectRegion, which would save the same id
                // again. The region is copied out of the list before the next wait.
                m_selection.setSelectedRegion(*found);
                co_await loadChurchesByRegion(*regionId);
                if (!self) {
                    co_return;
                }
            }
        }

        // The region may be the one restored just now or one locked from the login, whose churches
        // are usually loaded by then; the load below is for a list that is still empty.
        if (!m_selection.isChurchLocked() && churchId && m_selection.selectedRegion()) {
            if (m_selection.churches().isEmpty()) {
                co_await loadChurchesByRegion(m_selection.selectedRegion()->id());
                if (!self) {
                    co_return;
                }
            }
            const auto found = std::find_if(m_selection.churches().cbegin(), m_selection.churches().cend(),
                                            [&](const Church& church) { return church.id() == *churchId; });
            if (found != m_selection.churches().cend()) {
                // Not through selectChurch, which would remove the saved service id from the
                // preferences and might choose a sole service by itself.
                m_selection.setSelectedChurch(*found);
                co_await loadServices();
                if (!self) {
                    co_return;
                }
            }
        }

        // A service already chosen is lost if loadServices runs, so the list is loaded only when
        // empty, and the service is set last.
        if (serviceId && m_selection.selectedChurch()) {
            if (m_selection.filteredServices().isEmpty() && m_selection.services().isEmpty()) {
                co_await loadServices();
                if (!self) {
                    co_return;
                }
            }
            const auto found = std::find_if(m_selection.services().cbegin(), m_selection.services().cend(),
                                            [&](const Service& service) { return service.id() == *serviceId; });
            if (found != m_selection.services().cend()) {
                m_selection.setSelectedService(*found);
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
    // The church test comes first, so a user for whom both tests hold is treated as a church
    // administrator and gets both levels locked.
    if (user.isChurchAdmin()) {
        co_await autoSelectAssignedRegionAndChurchFromLoginData(std::move(user));
    } else if (user.isRegionAdmin()) {
        // Neither administrator branch loads the list of regions: the region is built from the
        // login instead.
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

// Builds the region from the login, selects and locks it, then loads its churches. Gives nothing
// when the login lacks the region's id or name, after setting the caller's error text, or when the
// hub went away.
QCoro::Task<std::optional<Region>> AppState::lockRegionFromLogin(AuthUser user, QString missingRegionError) {
    QPointer<AppState> self(this);
    if (!user.regionId() || !user.regionName()) {
        m_selection.setRegionsError(missingRegionError);
        notify();
        co_return std::nullopt;
    }
    // The region's id and name come from the login; its created and updated stamps are both filled
    // with the present local time.
    const QString stamp = m_clock.now().toLocal().toQDateTime().toString(Qt::ISODateWithMs);
    const Region region(*user.regionId(), *user.regionName(), stamp, stamp);
    m_selection.setSelectedRegion(region);
    // Locked before the churches are loaded, so selectRegion cannot change it during the wait, and
    // it stays locked if that load fails.
    m_selection.setIsRegionLocked(true);
    notify();
    try {
        co_await loadChurchesByRegion(region.id());
    } catch (const std::exception& error) {
        if (!self) {
            co_return std::nullopt;
        }
        m_selection.setChurchesError(
            QCoreApplication::translate("AppState", "Failed to load churches: %1").arg(errorText(error)));
        notify();
        co_return std::nullopt;
    }
    if (!self) {
        co_return std::nullopt;
    }
    // Also reached when the portal or the copy failed, since loadChurchesByRegion reports that in
    // the churches error instead of throwing. The church list may therefore be empty here.
    co_return region;
}

QCoro::Task<> AppState::autoSelectAssignedRegionFromLoginData(AuthUser user) {
    QPointer<AppState> self(this);
    const QString missingRegionError =
        QCoreApplication::translate("AppState", "Configuration error: Region assignment missing in login data");
    auto locking = lockRegionFromLogin(std::move(user), missingRegionError);
    if (const std::optional<Region> region = co_await locking; !region || !self) {
        co_return;
    }
    // The region step is skipped because of the lock; a saved church and service are still
    // restored.
    co_await loadSavedSelections();
}

QCoro::Task<> AppState::autoSelectAssignedRegionAndChurchFromLoginData(AuthUser user) {
    QPointer<AppState> self(this);
    const QString missingRegionError =
        QCoreApplication::translate("AppState", "Configuration error: Region assignment missing");
    // The user is copied here, not moved as in the method above, because the church's id and name
    // are read from it after the wait.
    auto locking = lockRegionFromLogin(user, missingRegionError);
    const std::optional<Region> region = co_await locking;
    if (!region || !self) {
        co_return;
    }
    if (!user.congregationId()) {
        m_selection.setChurchesError(
            QCoreApplication::translate("AppState", "Configuration error: Church assignment missing"));
        notify();
        co_return;
    }
    const std::int64_t churchId = *user.congregationId();
    const auto found = std::find_if(m_selection.churches().cbegin(), m_selection.churches().cend(),
                                    [&](const Church& church) { return church.id() == churchId; });
    // The church from the loaded list wins over the login's data. For example, with id 12 assigned
    // and only 10 and 11 in the list, church 12 is made up if the login has its name; without a
    // name this ends in an error and no church is locked.
    std::optional<Church> church;
    if (found != m_selection.churches().cend()) {
        church = *found;
    } else if (!user.congregationName()) {
        m_selection.setChurchesError(
            QCoreApplication::translate("AppState", "Assigned church not found in available churches"));
        notify();
        co_return;
    } else {
        // Made up from the login like the region, with the region's stamps.
        church = Church(churchId, *user.congregationName(), *region, 1, region->createdAt(), region->createdAt());
    }
    m_selection.setSelectedChurch(std::move(church));
    m_selection.setIsChurchLocked(true);
    notify();
    try {
        // Has to come before loadSavedSelections, because it clears the selected service. With
        // both levels locked, the saved service is all that is left to restore, and the list
        // filled here spares a second load.
        co_await loadServices();
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        m_selection.setServicesError(
            QCoreApplication::translate("AppState", "Failed to load services: %1").arg(errorText(error)));
        notify();
        co_return;
    }
    if (!self) {
        co_return;
    }
    co_await loadSavedSelections();
}

// Takes down the message only, as do the two methods below: nothing is loaded again, and the list,
// the selection and the locks stay as they are.
void AppState::clearRegionError() {
    m_selection.setRegionsError(std::nullopt);
    notify();
}

void AppState::clearChurchError() {
    m_selection.setChurchesError(std::nullopt);
    notify();
}

void AppState::clearServiceError() {
    m_selection.setServicesError(std::nullopt);
    notify();
}

} // namespace pewmark
