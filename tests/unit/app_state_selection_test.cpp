/*
 * Checks how the choice of region, church and service is loaded, stored, restored, locked and
 * cleared without a network. The tests plant rows in the harness database and walk down the
 * levels: selecting a region loads its churches, selecting a church loads its services, and the
 * chosen ids go to the preferences. A list must be loaded before a test picks from it by index.
 * The restore at start-up runs in the background, so those tests set the stored ids first and then
 * wait for the state to settle instead of awaiting one call.
 */
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/offline_store_fixture.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace pewmark {
namespace {

using test::AppStateHarness;
using test::await;

// The JSON comes from the model's own toJson, so the cached text has the form the model writes.
// QString::fromStdString reads the dumped text as UTF-8.
QString regionJson(std::int64_t id, const char* name) {
    return QString::fromStdString(
        Region(id, QString::fromUtf8(name), QStringLiteral("c"), QStringLiteral("u")).toJson().dump());
}

// The nested region gets the filler name R, while its id is the one that the caller gives.
QString churchJson(std::int64_t id, const char* name, std::int64_t regionId) {
    return QString::fromStdString(Church(id, QString::fromUtf8(name),
                                         Region(regionId, QStringLiteral("R"), QString(), QString()), 1, QString(),
                                         QString())
                                      .toJson()
                                      .dump());
}

// An assignment that is left out stands for one missing from the login data. For example,
// user("region_admin", 1) has a region id but no region name.
AuthUser user(const char* type, std::optional<std::int64_t> regionId = std::nullopt,
              std::optional<QString> regionName = std::nullopt, std::optional<std::int64_t> churchId = std::nullopt,
              std::optional<QString> churchName = std::nullopt) {
    return AuthUser(QStringLiteral("someone"), QString::fromLatin1(type), QStringLiteral("a"), QStringLiteral("r"),
                    regionId, std::move(regionName), churchId, std::move(churchName));
}

// Offline throughout: the portal address has nobody listening, so every list comes from the caches.
class AppStateOfflineSelectionTest : public ::testing::Test {
public:
    void SetUp() override { fillCaches(h); }

    // Static and public, so tests outside this fixture, or with a second harness, can plant the
    // same rows. Region 1 gets churches 11 and 12, church 11 gets three services and church 12
    // gets one. Region 2 is left without churches.
    static void fillCaches(AppStateHarness& harness) {
        auto& db = harness.database();
        // South is stored before North and has the higher id, so a list that starts with North
        // shows the order of names, not that of insertion.
        await(db.cacheRegions({CachedRegionsCompanion{.id = 2, .regionName = std::optional<QString>("South")},
                               CachedRegionsCompanion{.id = 1, .regionName = std::optional<QString>("North")}}));
        await(db.cacheChurchesForRegion(
            1, {CachedChurchesCompanion{.id = 11,
                                        .name = std::optional<QString>("Grace"),
                                        .regionId = std::optional<std::int64_t>(1),
                                        .regionJson = std::optional<QString>(regionJson(1, "North"))},
                CachedChurchesCompanion{.id = 12,
                                        .name = std::optional<QString>("Hope"),
                                        .regionId = std::optional<std::int64_t>(1),
                                        .regionJson = std::optional<QString>(regionJson(1, "North"))}}));
        // Ids and names sort differently here: Sunday Evening is 102 and Sunday Morning is 101, so
        // sorting by name gives 102, 101, 103.
        await(db.cacheServicesForCongregation(
            11, {CachedServicesCompanion{.id = 101,
                                         .serviceName = std::optional<QString>("Sunday Morning"),
                                         .congregationId = std::optional<std::int64_t>(11),
                                         .congregationJson = std::optional<QString>(churchJson(11, "Grace", 1))},
                 CachedServicesCompanion{.id = 102,
                                         .serviceName = std::optional<QString>("Sunday Evening"),
                                         .congregationId = std::optional<std::int64_t>(11),
                                         .congregationJson = std::optional<QString>(churchJson(11, "Grace", 1))},
                 CachedServicesCompanion{.id = 103,
                                         .serviceName = std::optional<QString>("Youth Night"),
                                         .congregationId = std::optional<std::int64_t>(11),
                                         .congregationJson = std::optional<QString>(churchJson(11, "Grace", 1))}}));
        // A church with a single service, needed for the test in which that service is selected
        // without being asked for.
        await(db.cacheServicesForCongregation(
            12, {CachedServicesCompanion{.id = 201,
                                         .serviceName = std::optional<QString>("Only Service"),
                                         .congregationId = std::optional<std::int64_t>(12),
                                         .congregationJson = std::optional<QString>(churchJson(12, "Hope", 1))}}));
    }

    // A key that is not stored gives an invalid QVariant, which becomes nullopt. That keeps a
    // missing id apart from a stored 0.
    std::optional<qint64> stored(const char* key) {
        const QVariant value = h.preferences.value(QString::fromLatin1(key));
        return value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
    }

    AppStateHarness h;
};

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::int64_t> ids(const auto& list) {
    std::vector<std::int64_t> out;
    for (const auto& item : list) {
        out.push_back(item.id());
    }
    return out;
}

TEST_F(AppStateOfflineSelectionTest, ListsComeFromTheCachesInNameOrder) {
    await(h.state().loadRegions());
    EXPECT_EQ(ids(h.state().regions()), (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(h.state().regionsError().has_value());
    EXPECT_FALSE(h.state().isLoadingRegions());

    // Selecting a region also loads its churches and stores its id, so no separate load call is
    // needed before the checks below.
    await(h.state().selectRegion(h.state().regions()[0]));
    EXPECT_EQ(ids(h.state().churches()), (std::vector<std::int64_t>{11, 12}));
    EXPECT_EQ(h.state().churches()[0].region().regionName(), QStringLiteral("North"));
    EXPECT_EQ(stored(AppState::selectedRegionIdKey), 1);

    await(h.state().selectChurch(h.state().churches()[0]));
    EXPECT_EQ(ids(h.state().services()), (std::vector<std::int64_t>{102, 101, 103}));
    // With no search text the filtered list must equal the full list, order included.
    EXPECT_EQ(ids(h.state().filteredServices()), ids(h.state().services()));
    // Church 11 has three services, so none is picked automatically. The user has to choose.
    EXPECT_FALSE(h.state().selectedService().has_value());
    EXPECT_EQ(stored(AppState::selectedChurchIdKey), 11);

    await(h.state().selectService(h.state().services()[1]));
    EXPECT_EQ(h.state().selectedService()->id(), 101);
    EXPECT_EQ(stored(AppState::selectedServiceIdKey), 101);

    // A new church forgets the stored service.
    await(h.state().selectChurch(h.state().churches()[0]));
    // The church chosen again is the same one, 11, and the stored service id is removed all the
    // same.
    EXPECT_FALSE(stored(AppState::selectedServiceIdKey).has_value());
}

TEST_F(AppStateOfflineSelectionTest, ChurchWithOneServiceSelectsItAtOnce) {
    await(h.state().loadRegions());
    await(h.state().selectRegion(h.state().regions()[0]));
    // Index 1 is church 12, as Hope sorts after Grace.
    await(h.state().selectChurch(h.state().churches()[1]));
    ASSERT_TRUE(h.state().selectedService().has_value());
    EXPECT_EQ(h.state().selectedService()->id(), 201);
    // The automatic choice is stored just like one made by hand, so a restart can bring it back.
    EXPECT_EQ(stored(AppState::selectedServiceIdKey), 201);
}

// An empty cache is treated differently at the two levels. For regions the portal is tried and its
// failure is reported, while for services an empty list is a valid answer and leaves no error.
TEST(AppStateOfflineEmptyCacheTest, EmptyRegionCacheTriesThePortalAndEmptyServiceCacheIsNoError) {
    AppStateHarness h;
    await(h.state().loadRegions());
    ASSERT_TRUE(h.state().regionsError().has_value());
    EXPECT_TRUE(h.state().regionsError()->startsWith(QStringLiteral("ApiException: ")))
        << h.state().regionsError()->toStdString();
    EXPECT_TRUE(h.state().regions().isEmpty());
    EXPECT_FALSE(h.state().isLoadingRegions());

    // This church was never cached and neither were services for it, so the selection works from
    // the object alone.
    await(h.state().selectChurch(
        Church(5, QStringLiteral("New"), Region(1, QString(), QString(), QString()), 1, QString(), QString())));
    EXPECT_TRUE(h.state().services().isEmpty());
    EXPECT_FALSE(h.state().servicesError().has_value());
    EXPECT_FALSE(h.state().isLoadingServices());
}

TEST(AppStateOfflineRowsTest, RowsWithoutJsonAreCompletedFromWhatIsKnown) {
    AppStateHarness h;
    await(h.database().cacheChurchesForRegion(
        3, {CachedChurchesCompanion{
               .id = 31, .name = std::optional<QString>("Bare"), .regionId = std::optional<std::int64_t>(3)}}));
    await(h.database().cacheServicesForCongregation(
        31, {CachedServicesCompanion{.id = 301,
                                     .serviceName = std::optional<QString>("Plain"),
                                     .congregationId = std::optional<std::int64_t>(31)}}));

    // The row has no region JSON and no status. The region is built from the id that was asked
    // for, with an empty name because none is known, and the status becomes 1.
    await(h.state().loadChurchesByRegion(3));
    ASSERT_EQ(h.state().churches().size(), 1);
    EXPECT_EQ(h.state().churches()[0].region().id(), 3);
    EXPECT_TRUE(h.state().churches()[0].region().regionName().isEmpty());
    EXPECT_EQ(h.state().churches()[0].status(), 1);

    await(h.state().selectChurch(h.state().churches()[0]));
    ASSERT_EQ(h.state().services().size(), 1);
    // The service row knows its church only by the id 31. The name Bare comes from the church
    // selected just before.
    EXPECT_EQ(h.state().services()[0].congregation().id(), 31);
    EXPECT_EQ(h.state().services()[0].congregation().congregationName(), QStringLiteral("Bare"));
}

TEST(AppStateOfflineRowsTest, UndecodableJsonFailsTheWholeRead) {
    AppStateHarness h;
    // A readable row is loaded first, so that there is a list to keep when the next read fails.
    await(h.database().cacheChurchesForRegion(
        4, {CachedChurchesCompanion{.id = 41,
                                    .name = std::optional<QString>("Good"),
                                    .regionId = std::optional<std::int64_t>(4),
                                    .regionJson = std::optional<QString>(regionJson(4, "East"))}}));
    await(h.state().loadChurchesByRegion(4));
    ASSERT_EQ(h.state().churches().size(), 1);

    // Row 42 holds text that is not JSON at all, and it makes the whole church read fail instead
    // of being skipped.
    await(h.database().cacheChurchesForRegion(
        4, {CachedChurchesCompanion{.id = 42,
                                    .name = std::optional<QString>("Bad"),
                                    .regionId = std::optional<std::int64_t>(4),
                                    .regionJson = std::optional<QString>("{not json")}}));
    // This text does parse, but its id is a string where a number belongs. Wrong types must fail
    // the read just like broken syntax.
    await(h.database().cacheServicesForCongregation(
        41, {CachedServicesCompanion{.id = 401,
                                     .serviceName = std::optional<QString>("S"),
                                     .congregationId = std::optional<std::int64_t>(41),
                                     .congregationJson = std::optional<QString>("{\"id\": \"x\"}")}}));
    await(h.state().loadChurchesByRegion(4));
    EXPECT_TRUE(h.state().churchesError().has_value());
    EXPECT_EQ(ids(h.state().churches()), (std::vector<std::int64_t>{41})) << "the previous list stays";

    // The church comes from the list kept after the failed load. No services were loaded before,
    // so here an error goes with an empty list.
    await(h.state().selectChurch(h.state().churches()[0]));
    EXPECT_TRUE(h.state().servicesError().has_value());
    EXPECT_TRUE(h.state().services().isEmpty());
    EXPECT_TRUE(h.state().filteredServices().isEmpty());
}

TEST_F(AppStateOfflineSelectionTest, ServiceSearchFiltersByContainedTextIgnoringCase) {
    await(h.state().loadRegions());
    await(h.state().selectRegion(h.state().regions()[0]));
    await(h.state().selectChurch(h.state().churches()[0]));
    // A query of blanks alone shows the full list, but otherwise blanks count as typed. The query
    // " night" matches inside Youth Night, while " sunday" matches nothing, because the names
    // start with Sunday and have no space before it.
    const struct {
        const char* query;
        std::vector<std::int64_t> shown;
    } cases[] = {
        {"sunday", {102, 101}}, {"EVENING", {102}}, {"   ", {102, 101, 103}}, {"", {102, 101, 103}}, {" night", {103}},
        {" sunday", {}},        {"xyz", {}},
    };
    for (const auto& c : cases) {
        // Filtering works on the loaded list and is done when the call returns, so there is
        // nothing to await. The query is kept exactly as typed, and the full list stays intact for
        // the next query.
        h.state().searchServices(QString::fromLatin1(c.query));
        EXPECT_EQ(ids(h.state().filteredServices()), c.shown) << '"' << c.query << '"';
        EXPECT_EQ(h.state().serviceSearchQuery(), QString::fromLatin1(c.query));
        EXPECT_EQ(h.state().services().size(), 3);
    }
    h.state().clearServiceSearch();
    EXPECT_EQ(h.state().filteredServices().size(), 3);
    EXPECT_TRUE(h.state().serviceSearchQuery().isEmpty());
}

// What a restart restores from the three stored ids, with the store's caches as the only source.
TEST(AppStateRestoreTest, StoredIdsRestoreEachLevelThatStillExists) {
    // The first three values are the stored ids, with nullopt for a key that is not set, and the
    // other three are what must come back. Ids 999, 99 and 7 are not in the caches. With 1, 99,
    // 102 the region returns but not the church, and service 102 is dropped with it although it
    // exists. Without a stored region nothing is restored.
    const struct {
        std::optional<qint64> region, church, service;
        std::optional<std::int64_t> wantRegion, wantChurch, wantService;
    } cases[] = {
        {1, 11, 102, 1, 11, 102},
        {1, 11, 999, 1, 11, std::nullopt},
        {1, 99, 102, 1, std::nullopt, std::nullopt},
        {7, 11, 102, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, 11, 102, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // A missing id appears as -1 in the trace, so a failure names its case, for example
        // 1/99/102.
        SCOPED_TRACE(testing::Message() << c.region.value_or(-1) << '/' << c.church.value_or(-1) << '/'
                                        << c.service.value_or(-1));
        // A new harness for each case keeps the ids and selections of one case out of the next.
        // The caches and the preferences must both be filled before initialize, which starts from
        // them.
        AppStateHarness h;
        AppStateOfflineSelectionTest::fillCaches(h);
        if (c.region)
            await(h.preferences.setInt(QString::fromLatin1(AppState::selectedRegionIdKey), *c.region));
        if (c.church)
            await(h.preferences.setInt(QString::fromLatin1(AppState::selectedChurchIdKey), *c.church));
        if (c.service)
            await(h.preferences.setInt(QString::fromLatin1(AppState::selectedServiceIdKey), *c.service));

        // This call returns before the restore has finished, which is why waiting follows instead
        // of an await.
        h.state().initialize(std::nullopt);
        // The restore waits while the region list loads, then walks down level by level, one store
        // read a level, and stops at the first stored id that no longer exists.
        ASSERT_TRUE(test::waitUntil([&] {
            return !h.state().isLoadingRegions() && !h.state().isLoadingChurches() && !h.state().isLoadingServices();
        }));
        // Turns a selection into its id, or nullopt when nothing is selected, so a level can be
        // compared with its wanted value in one step.
        const auto idOf = [](const auto& selected) {
            return selected ? std::optional<std::int64_t>(selected->id()) : std::nullopt;
        };
        // The result of this wait is ignored on purpose. If the ids never match, the expectations
        // below fail and show which level is wrong.
        test::waitUntil([&] {
            const auto& s = h.state();
            return idOf(s.selectedRegion()) == c.wantRegion && idOf(s.selectedChurch()) == c.wantChurch &&
                   idOf(s.selectedService()) == c.wantService;
        });
        test::waitForStore(h.database()); // a level walked down too far would show now
        // The restore looks at the region list every 100 ms: once past that poll it has ended, so a
        // level it restored late shows here and no restore is left asleep when the hub goes.
        test::letTimePass(150);
        // A store read that began during the pause has to finish before the final checks look at
        // the state.
        test::waitForStore(h.database());

        const auto& s = h.state();
        EXPECT_EQ(s.selectedRegion() ? std::optional(s.selectedRegion()->id()) : std::nullopt, c.wantRegion);
        EXPECT_EQ(s.selectedChurch() ? std::optional(s.selectedChurch()->id()) : std::nullopt, c.wantChurch);
        EXPECT_EQ(s.selectedService() ? std::optional(s.selectedService()->id()) : std::nullopt, c.wantService);
        // The region list is loaded in every case, even when no stored id can be restored, so the
        // user can start choosing.
        EXPECT_EQ(s.regions().size(), 2);
    }
}

TEST_F(AppStateOfflineSelectionTest, ChurchAdministratorGetsRegionAndChurchLocked) {
    // The service is not part of the login data. It is stored beforehand to show that the start
    // brings it back under the assigned church.
    await(h.preferences.setInt(QString::fromLatin1(AppState::selectedServiceIdKey), 103));
    // The role is in capitals here and in small letters in the other tests, and both must be
    // recognised.
    await(h.state().initializeFromUserType(
        user("CHURCH_ADMIN", 1, QStringLiteral("North"), 11, QStringLiteral("Grace"))));
    // The lines below dereference these three, so a missing one has to end the test here.
    ASSERT_TRUE(h.state().selectedRegion() && h.state().selectedChurch() && h.state().selectedService());
    EXPECT_EQ(h.state().selectedRegion()->id(), 1);
    EXPECT_EQ(h.state().selectedChurch()->id(), 11);
    EXPECT_EQ(h.state().selectedService()->id(), 103);
    EXPECT_TRUE(h.state().isRegionLocked());
    EXPECT_TRUE(h.state().isChurchLocked());

    // Locked levels ignore choices and survive clearing, with their stored ids.
    await(h.preferences.setInt(QString::fromLatin1(AppState::selectedRegionIdKey), 1));
    // The ids are written by hand, so the checks after clearing show that they are kept, whatever
    // the start itself has stored.
    await(h.preferences.setInt(QString::fromLatin1(AppState::selectedChurchIdKey), 11));
    await(h.state().selectRegion(Region(2, QStringLiteral("South"), QString(), QString())));
    // Index 1 is church 12, a real alternative to the locked church 11, so an unchanged id means
    // that the choice was ignored.
    await(h.state().selectChurch(h.state().churches()[1]));
    EXPECT_EQ(h.state().selectedRegion()->id(), 1);
    EXPECT_EQ(h.state().selectedChurch()->id(), 11);
    // Clearing empties just the level that is not locked, the service, both in memory and in the
    // preferences.
    await(h.state().clearAllSelections());
    EXPECT_EQ(h.state().selectedRegion()->id(), 1);
    EXPECT_EQ(h.state().selectedChurch()->id(), 11);
    EXPECT_FALSE(h.state().selectedService().has_value());
    EXPECT_EQ(stored(AppState::selectedRegionIdKey), 1);
    EXPECT_EQ(stored(AppState::selectedChurchIdKey), 11);
    EXPECT_FALSE(stored(AppState::selectedServiceIdKey).has_value());

    // Logout's reset frees both levels again.
    await(h.state().resetToInitialState());
    EXPECT_FALSE(h.state().isRegionLocked() || h.state().isChurchLocked());
    EXPECT_FALSE(h.state().selectedRegion() || h.state().selectedChurch());
    // Unlike clearing, the reset removes the stored ids of locked levels as well, so the
    // preferences end up empty.
    EXPECT_TRUE(h.preferences.values().isEmpty());
    // The same choice was ignored while the region was locked. Now it must take effect, which
    // tests the unlocking beyond the flags.
    await(h.state().selectRegion(Region(2, QStringLiteral("South"), QString(), QString())));
    EXPECT_EQ(h.state().selectedRegion()->id(), 2);
}

TEST_F(AppStateOfflineSelectionTest, ChurchAdministratorWhoseChurchIsNotListed) {
    // Church 77 is not among the cached churches 11 and 12. Since the login data also gives its
    // name, a church is built from that data with the assigned region, then selected and locked.
    await(
        h.state().initializeFromUserType(user("church_admin", 1, QStringLiteral("North"), 77, QStringLiteral("Far"))));
    ASSERT_TRUE(h.state().selectedChurch().has_value());
    EXPECT_EQ(h.state().selectedChurch()->id(), 77);
    EXPECT_EQ(h.state().selectedChurch()->congregationName(), QStringLiteral("Far"));
    EXPECT_EQ(h.state().selectedChurch()->region().id(), 1);
    EXPECT_TRUE(h.state().isChurchLocked());

    // The first harness already has a locked church, so the variant without a name needs a state
    // of its own.
    AppStateHarness other;
    fillCaches(other);
    // Without a name there is nothing to build the missing church from. The start reports an error
    // and leaves the level unlocked.
    await(other.state().initializeFromUserType(user("church_admin", 1, QStringLiteral("North"), 77)));
    EXPECT_EQ(other.state().churchesError(), QStringLiteral("Assigned church not found in available churches"));
    EXPECT_FALSE(other.state().selectedChurch().has_value());
    EXPECT_FALSE(other.state().isChurchLocked());
    // The churches of the region were loaded despite the error, so the administrator can still
    // choose one by hand.
    await(other.state().selectChurch(other.state().churches()[0]));
    EXPECT_EQ(other.state().selectedChurch()->id(), 11);
}

TEST_F(AppStateOfflineSelectionTest, RoleStartsAndMissingAssignments) {
    // A region id without its name counts as a missing assignment. A church administrator's region
    // is checked first, so without it no church is looked at and no list is loaded. If just the
    // church is missing, the region is still locked and its two churches are listed. The usher has
    // a full assignment, but it is not used for that role.
    const struct {
        AuthUser who;
        std::optional<std::int64_t> region;
        bool regionLocked;
        int churches;
        std::optional<QString> regionsError;
        std::optional<QString> churchesError;
    } cases[] = {
        {user("region_admin", 1, QStringLiteral("North")), 1, true, 2, std::nullopt, std::nullopt},
        {user("region_admin", 1), std::nullopt, false, 0,
         QStringLiteral("Configuration error: Region assignment missing in login data"), std::nullopt},
        {user("church_admin", std::nullopt, QStringLiteral("North"), 11, QStringLiteral("Grace")), std::nullopt, false,
         0, QStringLiteral("Configuration error: Region assignment missing"), std::nullopt},
        {user("church_admin", 1, QStringLiteral("North")), 1, true, 2, std::nullopt,
         QStringLiteral("Configuration error: Church assignment missing")},
        {user("superadmin"), std::nullopt, false, 0, std::nullopt, std::nullopt},
        {user("usher", 1, QStringLiteral("North"), 11, QStringLiteral("Grace")), std::nullopt, false, 0, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who.userType().toStdString());
        // A fresh harness for each case, because a region locked in one would still be locked in
        // the next.
        AppStateHarness one;
        fillCaches(one);
        await(one.state().initializeFromUserType(c.who));
        const auto& s = one.state();
        EXPECT_EQ(s.selectedRegion() ? std::optional(s.selectedRegion()->id()) : std::nullopt, c.region);
        EXPECT_EQ(s.isRegionLocked(), c.regionLocked);
        EXPECT_EQ(s.churches().size(), c.churches);
        EXPECT_EQ(s.regionsError(), c.regionsError);
        EXPECT_EQ(s.churchesError(), c.churchesError);
        EXPECT_FALSE(s.isChurchLocked());
        // Those who choose the region find the list loaded.
        EXPECT_EQ(s.regions().size(), c.who.isRegionAdmin() || c.who.isChurchAdmin() ? 0 : 2);
    }
}

TEST_F(AppStateOfflineSelectionTest, PreferenceFailuresStopTheStepButKeepTheChoice) {
    await(h.state().loadRegions());
    // With writes failing, the region is selected in memory but its id cannot be stored, and the
    // step ends before the churches are loaded.
    h.preferences.failOperation(InMemoryPreferences::Operation::Set);
    await(h.state().selectRegion(h.state().regions()[0]));
    EXPECT_EQ(h.state().selectedRegion()->id(), 1);
    EXPECT_TRUE(h.state().churches().isEmpty()) << "the church load is skipped";

    h.preferences.clearFailures();
    // Selecting the same region again repeats the whole step, which now also loads the churches
    // that the next line picks from.
    await(h.state().selectRegion(h.state().regions()[0]));
    await(h.state().selectChurch(h.state().churches()[0]));
    await(h.state().selectService(h.state().services()[0]));
    // From here on removing a key fails. The calls below must still empty the selection in memory,
    // even though the stored ids cannot be deleted.
    h.preferences.failOperation(InMemoryPreferences::Operation::Remove);
    await(h.state().clearServiceSelection());
    EXPECT_FALSE(h.state().selectedService().has_value());
    await(h.state().clearChurchAndServiceSelection());
    EXPECT_FALSE(h.state().selectedChurch().has_value());
    // Clearing the church must also empty its list of services, although the removal of the stored
    // ids failed.
    EXPECT_TRUE(h.state().services().isEmpty());
    await(h.state().resetToInitialState());
    EXPECT_FALSE(h.state().selectedRegion().has_value());
    EXPECT_EQ(h.state().regions().size(), 2) << "regions stay for the next choice";
}

// Covers a restore that outlives its state: it must notice that the state is gone and not touch it
// when it wakes.
TEST(AppStateLifetimeTest, DestroyedWhileARestoreWaitsForRegions) {
    AppStateHarness h;
    // A stored region id gives the restore something to bring back, so it has to wait for the
    // region list.
    await(h.preferences.setInt(QString::fromLatin1(AppState::selectedRegionIdKey), 1));
    h.state().initialize(std::nullopt);
    // The state is destroyed right after initialize, with no wait in between, so the region list
    // and the restore are still pending. The harness keeps the database alive for the read that is
    // under way.
    h.destroyState();
    test::waitForStore(h.database()); // the region list the restore waits for comes back to nobody
    test::letTimePass(150);           // the restore's 100 ms poll wakes, finds the hub gone and ends
    // There is no state left to inspect. Getting here without a crash is the result that counts.
    SUCCEED();
}

} // namespace
} // namespace pewmark
