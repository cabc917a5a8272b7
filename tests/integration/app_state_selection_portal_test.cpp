/*
 * Runs AppState against a simulated portal to check which region, church and service are selected
 * after sign-in and after a restart. One portal serves the whole suite, while each run of the app
 * gets its own AppStateHarness. Loading is asynchronous, so the tests wait for lists to fill and
 * loading flags to clear before they look at selections. A restart is a second harness on the same
 * data directory, pointed at an address that does not answer, with the first one's preferences
 * copied over.
 */
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/portal_fixture.h"
#include "support/portal_sim_runner.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace pewmark {
namespace {

using test::AppStateHarness;
using test::await;
using test::waitUntil;

class AppStateSelectionPortalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Started once and shared by the tests of this suite, so whatever a test changes on the
        // portal stays visible to the tests after it.
        s_portal =
            std::make_unique<test::PortalSimRunner>(QStringList{QStringLiteral("--people"), QStringLiteral("50")});
        s_portal->start();
    }
    // Destroys the runner at the end of the suite; as a static it would otherwise live on until
    // the process exits.
    static void TearDownTestSuite() { s_portal.reset(); }

    // Also true before any loading has begun, so a wait should pair it with a condition on the
    // lists, as the waits below do.
    static bool settled(const AppState& s) {
        return !s.isLoadingRegions() && !s.isLoadingChurches() && !s.isLoadingServices();
    }

    static inline std::unique_ptr<test::PortalSimRunner> s_portal;
};

TEST_F(AppStateSelectionPortalTest, EachRoleStartsWhereItsAssignmentPutsIt) {
    // The count is the length of the region list; the two optionals are the ids expected to be
    // selected. An account assigned to a region gets that region locked and no list to choose
    // from, hence 0 regions for north_admin and grace_admin.
    const struct {
        const char* username;
        const char* password;
        int regions;
        std::optional<std::int64_t> region;
        bool regionLocked;
        std::optional<std::int64_t> church;
        bool churchLocked;
        bool churchesLoaded;
        bool servicesLoaded;
    } cases[] = {
        {"superadmin", "demo-super-2026", 4, std::nullopt, false, std::nullopt, false, false, false},
        {"north_admin", "demo-region-2026", 0, 1, true, std::nullopt, false, true, false},
        {"grace_admin", "demo-church-2026", 0, 1, true, 1, true, true, true},
        {"grace_usher", "demo-usher-2026", 4, std::nullopt, false, std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.username);
        // A new harness for each account keeps one account's selection from showing up in the next
        // case.
        AppStateHarness h(s_portal->baseUrl());
        const AuthUser user = test::signIn(h, {c.username, c.password});
        h.state().initialize(user);
        ASSERT_TRUE(waitUntil([&] {
            const AppState& s = h.state();
            // isEmpty() != loaded reads as "filled exactly when expected": for north_admin
            // churches must be non-empty (false != true) and services must be empty (true !=
            // false).
            return settled(s) && s.regions().size() == c.regions && s.churches().isEmpty() != c.churchesLoaded &&
                   s.services().isEmpty() != c.servicesLoaded;
        }));
        test::letTimePass(100); // a selection made after the loads settled would show by now
        const AppState& s = h.state();
        EXPECT_EQ(s.selectedRegion() ? std::optional(s.selectedRegion()->id()) : std::nullopt, c.region);
        EXPECT_EQ(s.isRegionLocked(), c.regionLocked);
        EXPECT_EQ(s.selectedChurch() ? std::optional(s.selectedChurch()->id()) : std::nullopt, c.church);
        EXPECT_EQ(s.isChurchLocked(), c.churchLocked);
        // Holds for grace_admin too: the services of a locked church are loaded, but none is
        // picked for the user.
        EXPECT_FALSE(s.selectedService().has_value());
        EXPECT_FALSE(s.regionsError() || s.churchesError() || s.servicesError());
        // Passes without checking anything for the two accounts whose church list stays empty; the
        // other two are both assigned to region 1.
        for (const Church& church : s.churches()) {
            EXPECT_EQ(church.region().id(), 1);
        }
    }
}

TEST_F(AppStateSelectionPortalTest, OnlineChoicesAreCachedAndRestoredOfflineAfterARestart) {
    // Declared outside the inner block so that the directory outlives the first harness and the
    // second one finds the same cached data in it.
    QTemporaryDir dataDir;
    std::int64_t regionId = 0;
    std::int64_t churchId = 0;
    std::int64_t serviceId = 0;
    // Preferences do not travel with the data directory here, so their values are carried to the
    // second harness by hand.
    QHash<QString, QVariant> stored;
    std::optional<AuthUser> user;
    {
        AppStateHarness h(s_portal->baseUrl(), dataDir.path());
        user = test::signIn(h, {"superadmin", "demo-super-2026"});
        h.state().initialize(*user);
        ASSERT_TRUE(waitUntil([&] { return h.state().regions().size() == 4 && settled(h.state()); }));

        // The second region and, below, the last of at least two services are chosen, so a restart
        // that merely took the first entry of a list would fail the id checks.
        const Region region = h.state().regions()[1];
        await(h.state().selectRegion(region));
        ASSERT_FALSE(h.state().churches().isEmpty());
        const Church church = h.state().churches().back();
        await(h.state().selectChurch(church));
        ASSERT_GE(h.state().services().size(), 2);
        const Service service = h.state().services().back();
        await(h.state().selectService(service));
        regionId = region.id();
        churchId = church.id();
        serviceId = service.id();

        // The background refresh fills all four region's church caches and this church's services.
        ASSERT_TRUE(waitUntil(
            [&] {
                // The caches are filled in the background after the selections return. Leaving the
                // block earlier could destroy the harness before they are written, and the offline
                // run would have nothing to restore from.
                return await(h.database().getAllCachedRegions()).size() == 4 &&
                       !await(h.database().getCachedChurchesByRegion(4)).empty() &&
                       !await(h.database().getCachedServicesByCongregation(churchId)).empty();
            },
            10000));
        // Copied after the three selections, so that it includes the ids they stored.
        stored = h.preferences.values();
    }

    // Nothing is expected to listen on loopback port 9, so requests fail as they would offline.
    AppStateHarness restarted(QUrl(QStringLiteral("http://127.0.0.1:9")), dataDir.path());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // Every value goes back as an integer. That suits stored ids; a preference holding text
        // that is not a number would come back as 0.
        await(restarted.preferences.setInt(it.key(), it.value().toLongLong()));
    }
    // The user from the first run is reused, since signing in again would need the portal.
    restarted.state().initialize(*user);
    // The service is the last link of the chain from region to church to service, so the lines
    // below dereference the other two selections without waiting for them.
    ASSERT_TRUE(waitUntil([&] { return restarted.state().selectedService().has_value(); }));
    const AppState& s = restarted.state();
    EXPECT_EQ(s.selectedRegion()->id(), regionId);
    EXPECT_EQ(s.selectedChurch()->id(), churchId);
    EXPECT_EQ(s.selectedService()->id(), serviceId);
    // The region nested inside the restored service must be right as well, not just the separately
    // selected one.
    EXPECT_EQ(s.selectedService()->congregation().region().id(), regionId);
    EXPECT_FALSE(s.regionsError() || s.churchesError() || s.servicesError());
}

TEST_F(AppStateSelectionPortalTest, UsherStartsWhereTheyWereWithTheQueuedRecordsOfTheService) {
    QTemporaryDir dataDir;
    QHash<QString, QVariant> stored;
    std::optional<AuthUser> user;
    // Placeholder values only: the variable is assigned inside the block below and still needed
    // after that harness is gone.
    Service service(0, QString(),
                    Church(0, QString(), Region(0, QString(), QString(), QString()), 1, QString(), QString()),
                    QString(), QString());
    {
        AppStateHarness h(s_portal->baseUrl(), dataDir.path());
        user = test::signIn(h, test::kUsher);
        h.state().initialize(*user);
        // No Retry needed: the list is asked for at sign-in.
        ASSERT_TRUE(waitUntil([&] { return h.state().regions().size() == 4 && settled(h.state()); }));
        // The next line indexes the churches at once, so this relies on the awaited selection
        // finishing only when the region's churches are loaded.
        await(h.state().selectRegion(h.state().regions()[0]));
        await(h.state().selectChurch(h.state().churches()[0]));
        ASSERT_GE(h.state().services().size(), 2);
        service = h.state().services()[1];
        await(h.state().selectService(service));
        ASSERT_TRUE(waitUntil(
            [&] { return !await(h.database().getCachedServicesByCongregation(service.congregation().id())).empty(); },
            10000));
        stored = h.preferences.values();
    }

    // Builds an offline harness with the saved preferences but leaves initialize() to the caller,
    // who can first put records into its database.
    const auto restart = [&](std::int64_t storedServiceId) {
        auto restarted = std::make_unique<AppStateHarness>(QUrl(QStringLiteral("http://127.0.0.1:9")), dataDir.path());
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            await(restarted->preferences.setInt(it.key(), it.value().toLongLong()));
        }
        // Written after the loop so that it replaces the service id copied from the first run.
        await(restarted->preferences.setInt(QString::fromLatin1(AppState::selectedServiceIdKey), storedServiceId));
        return restarted;
    };

    {
        auto restarted = restart(service.id());
        // Queued before initialize(), so the record is already there when the restored service's
        // attendance is loaded. It is stamped with the harness's own clock to count as today's.
        await(restarted->database().insertPending(
            QStringLiteral("k-restore"), restarted->clock.now(), service.id(),
            CardSubmission{.cardNumber = QStringLiteral("CARD0042"),
                           .displayName = QStringLiteral("Queued before the restart")}));
        restarted->state().initialize(*user);
        ASSERT_TRUE(waitUntil([&] { return !restarted->state().todayAttendance().isEmpty(); }));
        const AppState& s = restarted->state();
        EXPECT_EQ(s.selectedService()->id(), service.id());
        EXPECT_EQ(s.selectedChurch()->id(), service.congregation().id());
        // The queued card's display name is what appears as the Chinese name in the attendance
        // list.
        EXPECT_EQ(s.todayAttendance().front().people().chineseName(), QStringLiteral("Queued before the restart"));
    }
    {
        // A service that no longer exists leaves the usher at the church, to choose again.
        auto restarted = restart(987'654);
        restarted->state().initialize(*user);
        // Waiting for the church and for loading to end makes the check for no service meaningful;
        // at the very start it would hold anyway.
        ASSERT_TRUE(
            waitUntil([&] { return restarted->state().selectedChurch().has_value() && settled(restarted->state()); }));
        EXPECT_FALSE(restarted->state().selectedService().has_value());
        EXPECT_GE(restarted->state().services().size(), 2) << "its services are there to choose from";
    }
}

} // namespace
} // namespace pewmark
