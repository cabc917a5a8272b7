/*
 * Integration tests that drive the app state against a simulated portal and check what it then
 * lists, caches and stores in preferences. One portal process serves the whole suite, while each
 * test builds its own harness and signs in, so records, services and faults a test leaves at the
 * portal are seen by the tests after it. Tests therefore use fresh names, their own dates or a
 * measured baseline, and clear the faults they set. A typical test picks a service, starts an
 * operation, waits for its task or for the queue to drain, then compares local state with a fresh
 * read from the portal.
 */
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/portal_fixture.h"
#include "support/portal_sim_runner.h"
#include "support/scoped_time_zone.h"
#include "support/wait.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>

namespace pewmark {
namespace {

using test::AppStateHarness;
using test::await;
using test::waitUntil;

// Both the size the portal is started with and the count the cache must reach. The progress test
// also depends on it: 10,000 people in twenty pages is 500 a page, so a tenth of the directory
// (1,000 people) is reached at every second page.
constexpr int kPeople = 10'000;

// The people directory refresh, people search, hand-made submissions, service creation and the
// attendance listing against the reference portal.
class AppStatePeoplePortalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_portal =
            std::make_unique<test::PortalSimRunner>(QStringList{QStringLiteral("--people"), QString::number(kPeople)});
        s_portal->start();
    }
    static void TearDownTestSuite() { s_portal.reset(); }

    // With an empty dataDir the harness gets no directory from the test. A test passes one when a
    // second harness must open the same stored data later.
    static std::unique_ptr<AppStateHarness> online(const QString& dataDir = QString()) {
        auto h = std::make_unique<AppStateHarness>(s_portal->baseUrl(), dataDir, test::portalOptions());
        test::signIn(*h, test::kChurchAdmin);
        return h;
    }

    // Church 1 and one of its services, chosen without the selection flow's background loads.
    static Service selectFirstService(AppStateHarness& h) {
        const QList<Service> services = await(h.state().apiService().getServices(1));
        EXPECT_FALSE(services.isEmpty());
        // choose() is followed by notify() throughout these tests: the selection is changed
        // directly, so the state has to be told to announce it.
        h.state().selection().choose(services.front().congregation(), services.front());
        h.state().notify();
        return services.front();
    }

    static inline std::unique_ptr<test::PortalSimRunner> s_portal;
};

TEST_F(AppStatePeoplePortalTest, DirectoryRefreshServesOfflineCardLookupsAndSearches) {
    QTemporaryDir dataDir;
    // Declared outside the block because the iterator and the person reference taken below point
    // into it after the online harness is gone.
    QList<DirectoryEntry> directory;
    {
        auto h = online(dataDir.path());
        directory = await(h->state().apiService().getAllPeopleForCache());
        ASSERT_EQ(directory.size(), kPeople);
        const AuthUser user = *h->auth().currentUser();
        h->state().initialize(user);
        // initialize() does not hand back the refresh as a task, so the test polls the stored row
        // count until the whole directory is there.
        ASSERT_TRUE(waitUntil([&] { return await(h->database().getCachedPeopleCount()) == kPeople; }, 60000));
    }

    // Someone with every searchable detail.
    const auto full = std::find_if(directory.cbegin(), directory.cend(), [](const DirectoryEntry& e) {
        const Person& p = e.person;
        return e.nfcNumber && !e.nfcNumber->isEmpty() && p.chineseName() && p.hp() && p.hp()->size() >= 6 &&
               p.birthDate() && p.birthDate()->size() == 10 && e.congregation;
    });
    ASSERT_NE(full, directory.cend());
    const Person& person = full->person;

    // After a restart without a network.
    AppStateHarness offline(QUrl(QStringLiteral("http://127.0.0.1:9")), dataDir.path());
    ASSERT_FALSE(offline.state().isOnline());
    const auto found = [&](const QString& query) {
        const QList<Person> results = await(offline.state().findPeople(query)).toList();
        return std::find_if(results.cbegin(), results.cend(), [&](const Person& p) { return p.id() == person.id(); }) !=
               results.cend();
    };
    const QString birth = *person.birthDate(); // YYYY-MM-DD
    // Year, month and day as two digits each: 1985-03-07 gives "85" + "03" + "07", so the query is
    // 850307.
    const QString sixDigits = birth.mid(2, 2) + birth.mid(5, 2) + birth.mid(8, 2);
    for (const QString& query : {*person.chineseName(), *person.hp(), *full->nfcNumber, sixDigits}) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_TRUE(found(query));
    }
    // findPeople returns its hits, whereas searchPeople publishes them in searchResults(), so this
    // path is checked separately, including that the card number and congregation name survive the
    // trip through the cache.
    await(offline.state().searchPeople(*full->nfcNumber));
    ASSERT_FALSE(offline.state().searchResults().isEmpty());
    const Person& shown = offline.state().searchResults().front();
    EXPECT_EQ(shown.memberCard()->front().cardNfcNumber(), *full->nfcNumber);
    EXPECT_EQ(shown.congregation()->congregationName(), *full->congregation);

    // A card scan is recognised from the cache.
    const Region region(1, QStringLiteral("North"), QString(), QString());
    const Church church(1, QStringLiteral("Grace"), region, 1, QString(), QString());
    offline.state().selection().choose(church, Service(1, QStringLiteral("S"), church, QString(), QString()));
    offline.state().notify();
    await(offline.state().processCardInput(*full->nfcNumber));
    ASSERT_EQ(offline.state().todayAttendance().size(), 1);
    EXPECT_EQ(offline.state().todayAttendance()[0].people().id(), person.id());
}

// A start with a cache filled less than the site's limit ago (6 hours by default) does not download
// the directory again; one with an older cache does.
TEST_F(AppStatePeoplePortalTest, AStartDownloadsTheDirectoryOnlyWhenTheCacheIsOlderThanTheLimit) {
    auto h = online();
    // The age of the cache is judged by the harness clock, so it starts at the real time and the
    // cases below move it instead of waiting.
    h->clock.set(DateTime::currentLocal());
    bool downloaded = false;
    QObject::connect(&h->state().peopleSearch(), &PeopleSearchState::directoryStatusChanged,
                     [&] { downloaded = downloaded || h->state().peopleDirectoryStatus().isUpdating; });
    QStringList progress;
    setTraceSink([&](const QString& line) {
        if (line.startsWith(QStringLiteral("AppState: People cache progress: "))) {
            progress << line;
        }
    });
    await(h->state().syncPeopleCacheIfStale());
    // The sink holds a reference to the local progress list, so it is removed as soon as the
    // download is over.
    setTraceSink({});
    EXPECT_TRUE(downloaded) << "an empty cache is filled";
    ASSERT_EQ(await(h->database().getCachedPeopleCount()), kPeople);
    // Twenty pages, one progress line per tenth of the directory.
    EXPECT_EQ(progress.size(), 10) << progress.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(progress.last(), QStringLiteral("AppState: People cache progress: %1/%1").arg(kPeople));

    const struct {
        int minutesLater;
        // The limit is 360 minutes: 359 is still fresh and 361 is stale. At -10 the clock stands
        // before the moment of the fill, and a cache dated in the future must count as stale too,
        // or a corrected clock could block refreshes for a long time.
        bool downloads;
    } cases[] = {{1, false}, {5 * 60 + 59, false}, {6 * 60 + 1, true}, {-10, true}};
    const DateTime filled = DateTime::currentLocal();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutesLater);
        h->clock.set(filled.addSeconds(std::int64_t{c.minutesLater} * 60));
        downloaded = false;
        await(h->state().syncPeopleCacheIfStale());
        EXPECT_EQ(downloaded, c.downloads);
        // The count is checked after repeated downloads as well: a refresh replaces the rows and
        // does not add a second set.
        EXPECT_EQ(await(h->database().getCachedPeopleCount()), kPeople);
    }
}

TEST_F(AppStatePeoplePortalTest, OnlineSearchAsksThePortal) {
    auto h = online();
    const QList<Person> some = await(h->state().apiService().searchPeople(QStringLiteral("a")));
    ASSERT_FALSE(some.isEmpty());
    const Person target = some.front();
    // The query is taken from a person the portal has just returned, so a hit is certain to exist;
    // the English name stands in when there is no Chinese one.
    const QString query = target.chineseName() ? *target.chineseName() : *target.englishName();
    await(h->state().searchPeople(query));
    const QList<Person> results = h->state().searchResults().toList();
    EXPECT_TRUE(std::any_of(results.cbegin(), results.cend(), [&](const Person& p) { return p.id() == target.id(); }));
    EXPECT_FALSE(h->state().isSearching());

    // A portal failure reads as no hits, with nothing to show the user.
    s_portal->admin("POST", "/_admin/faults", {{"path", "/api/people/all/"}, {"status", 500}, {"times", 1}});
    await(h->state().searchPeople(query));
    EXPECT_TRUE(h->state().searchResults().isEmpty());
    EXPECT_FALSE(h->state().attendanceError().has_value());
    s_portal->admin("DELETE", "/_admin/faults");
}

TEST_F(AppStatePeoplePortalTest, FailedDirectoryRefreshKeepsThePreviousCache) {
    auto h = online();
    await(h->database().cachePeople({CachedPeopleCompanion{.id = 1}, CachedPeopleCompanion{.id = 2}}));
    // The third page fails: two pages of people were already downloaded and must not be written.
    s_portal->admin("POST", "/_admin/faults", {{"path", "/api/people/directory/"}, {"statuses", {0, 0, 500}}});
    await(h->state().syncPeopleCache());
    EXPECT_EQ(await(h->database().getCachedPeopleCount()), 2);
    s_portal->admin("DELETE", "/_admin/faults");
}

TEST_F(AppStatePeoplePortalTest, HandMadeSubmissionsAreReplacedInPlaceOnceSynced) {
    auto h = online();
    const Service service = selectFirstService(*h);
    const QList<Person> people = await(h->state().apiService().searchPeople(QStringLiteral("a")));
    ASSERT_FALSE(people.isEmpty());
    AppState& s = h->state();

    await(s.submitManualAttendance(people.front()));
    await(s.submitNewPersonAttendance(QStringLiteral("新朋友"), QStringLiteral(" 91234567 ")));
    ASSERT_EQ(s.todayAttendance().size(), 2);
    // A negative id marks a placeholder for a check-in that the portal has not yet confirmed. The
    // newest comes first, so the new person is at index 0 and the known one at index 1.
    EXPECT_LT(s.todayAttendance()[0].id(), 0);
    EXPECT_LT(s.todayAttendance()[1].id(), 0);
    EXPECT_EQ(s.totalAttendanceCount(), 2);

    ASSERT_TRUE(test::drained(*h));
    // The list can change a little after the queue has drained, hence the second wait. Positions
    // and total must stay as they were: an appended portal record would give 3 or 4 entries.
    ASSERT_TRUE(waitUntil([&] { return s.todayAttendance()[0].id() > 0 && s.todayAttendance()[1].id() > 0; }));
    EXPECT_EQ(s.todayAttendance()[0].people().chineseName(), QStringLiteral("新朋友"));
    EXPECT_NE(s.todayAttendance()[0].people().id(), 0);
    EXPECT_EQ(s.todayAttendance()[1].people().id(), people.front().id());
    EXPECT_EQ(s.todayAttendance()[1].service().id(), service.id());
    EXPECT_EQ(s.totalAttendanceCount(), 2);
}

TEST_F(AppStatePeoplePortalTest, CreatedServiceIsListedSelectedAndItsDayPagedToTheEndThenDeleted) {
    // The POSIX form has its sign reversed, so HKT-8 means UTC+8. Local and portal days then
    // agree, and 9 March below is the same day on both sides. Declared before the harness, it also
    // outlives it.
    const test::ScopedTimeZone zone("HKT-8"); // the portal's default zone
    auto h = online();
    const Service first = selectFirstService(*h);
    AppState& s = h->state();
    // Only the congregation stays chosen, so the selected service checked below can come only from
    // createService.
    s.selection().choose(first.congregation(), std::nullopt);
    s.notify();

    // The new service is shown even though the search text does not match it.
    const QString name = QStringLiteral("Evening ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    s.searchServices(QStringLiteral("no such service"));
    const std::optional<Service> created = await(s.createService(QStringLiteral("  ") + name + QStringLiteral(" ")));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->serviceName(), name);
    EXPECT_EQ(s.selectedService()->id(), created->id());
    EXPECT_EQ(s.services().back().id(), created->id());
    EXPECT_EQ(s.filteredServices().back().id(), created->id());
    EXPECT_FALSE(s.createServiceError().has_value());
    EXPECT_FALSE(s.isCreatingService());
    EXPECT_EQ(h->preferences.value(QString::fromLatin1(AppState::selectedServiceIdKey)).toLongLong(), created->id());

    // The portal refuses the same name again; its reason is shown without the exception prefix.
    EXPECT_FALSE(await(s.createService(name)).has_value());
    ASSERT_TRUE(s.createServiceError().has_value());
    EXPECT_EQ(
        *s.createServiceError(),
        QStringLiteral("Failed to create service: This congregation already has a service named \"%1\"").arg(name));
    EXPECT_EQ(s.selectedService()->id(), created->id());

    // 45 records on one day: three pages of 20.
    const QList<DirectoryEntry> directory = await(s.apiService().getAllPeopleForCache());
    const DateTime day = DateTime::local(2025, 3, 9, 9, 0);
    for (int i = 0; i < 45; ++i) {
        // Each record gets a different person and a fresh UUID, and the times run from 09:00:00 to
        // 09:00:44, so none can be taken for a repeat and all fall on one day.
        await(s.apiService().submitManualAttendance(directory[i].person.id(), created->id(),
                                                    QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                    day.addSeconds(i)));
    }
    await(s.loadFirstPage(day));
    EXPECT_EQ(s.fetchedAttendance().size(), 20);
    EXPECT_EQ(s.totalAttendanceCount(), 45);
    EXPECT_TRUE(s.hasMorePages());
    EXPECT_FALSE(s.isLoadingAttendance());
    while (s.hasMorePages()) {
        const qsizetype before = s.fetchedAttendance().size();
        await(s.loadNextPage());
        // Also ends the loop if a page brings nothing new while hasMorePages() stays true. The
        // sizes go 20, 40, 45.
        ASSERT_GT(s.fetchedAttendance().size(), before);
    }
    ASSERT_EQ(s.fetchedAttendance().size(), 45);
    EXPECT_EQ(s.currentPage(), 3);
    EXPECT_FALSE(s.nextPageUrl().has_value());
    EXPECT_EQ(h->preferences.value(QStringLiteral("cached_attendance_page")).toInt(), 3);

    // Online deletion; asking again finds it gone (404), which counts as done.
    const std::int64_t gone = s.fetchedAttendance().front().id();
    EXPECT_TRUE(await(s.deleteAttendance(gone)));
    EXPECT_EQ(s.fetchedAttendance().size(), 44);
    EXPECT_EQ(s.totalAttendanceCount(), 44);
    EXPECT_TRUE(await(s.deleteAttendance(gone)));
    EXPECT_FALSE(s.deleteAttendanceError().has_value());

    // Offline deletion: queued, then submitted when the portal answers again.
    s_portal->admin("POST", "/_admin/faults", {{"path", "/api/regions/"}, {"method", "HEAD"}, {"status", 503}});
    ASSERT_FALSE(await(h->connectivity().checkConnectivity()));
    const std::int64_t later = s.fetchedAttendance().front().id();
    EXPECT_TRUE(await(s.deleteAttendance(later)));
    EXPECT_EQ(await(h->database().getPendingCount()), 1);
    EXPECT_EQ(s.fetchedAttendance().size(), 43);
    s_portal->admin("DELETE", "/_admin/faults");
    // The state has to learn that it is online again before the queued deletion can be sent, so
    // this check comes before waiting for the drain.
    ASSERT_TRUE(await(h->connectivity().checkConnectivity()));
    ASSERT_TRUE(test::drained(*h));

    // Reloading replaces the locally adjusted numbers with the portal's own: 45 records less the
    // two deletions is 43.
    await(s.loadFirstPage(day));
    EXPECT_EQ(s.totalAttendanceCount(), 43);
    while (s.hasMorePages()) {
        await(s.loadNextPage());
    }
    const QList<AttendanceRecord>& left = s.fetchedAttendance();
    EXPECT_EQ(left.size(), 43);
    EXPECT_TRUE(std::none_of(left.cbegin(), left.cend(),
                             [&](const AttendanceRecord& r) { return r.id() == gone || r.id() == later; }));
}

// The usher deletes a check-in while its submission is on the wire: once the portal has answered,
// its new record is deleted too, so the check-in does not come back at the next refresh.
TEST_F(AppStatePeoplePortalTest, RecordDeletedWhileBeingSentIsDeletedAtThePortalOnceSent) {
    auto h = online();
    const Service service = selectFirstService(*h);
    const QList<Person> people = await(h->state().apiService().searchPeople(QStringLiteral("a")));
    ASSERT_FALSE(people.isEmpty());
    AppState& s = h->state();
    // Other tests record on the same service and day: what is listed before is the baseline.
    await(s.loadFirstPage(h->clock.now()));
    const int before = s.totalAttendanceCount();
    const qsizetype listedBefore = s.allAttendance().size();
    // The delay applies to one POST and holds the submission open long enough for the test to find
    // it in the "syncing" state and delete it there.
    s_portal->admin("POST", "/_admin/faults",
                    {{"path", "/api/attendances/"}, {"method", "POST"}, {"latency_ms", 3000}, {"times", 1}});

    await(s.submitManualAttendance(people.front()));
    ASSERT_EQ(s.todayAttendance().size(), 1);
    const std::int64_t placeholder = s.todayAttendance().front().id();
    ASSERT_LT(placeholder, 0);
    std::optional<PendingAttendance> sending;
    ASSERT_TRUE(waitUntil([&] {
        for (const PendingAttendance& row :
             await(h->database().getUnsyncedRecordsForService(service.id(), h->clock.now()))) {
            // The placeholder id is the queue row's id negated: row 7 is listed as -7. Deleting
            // before the row is "syncing" would test a record that is merely queued. The row is
            // copied because its idempotency key is needed after the row may be gone.
            if (row.id == -placeholder && row.status == QLatin1String("syncing")) {
                sending = row;
            }
        }
        return sending.has_value();
    }));

    EXPECT_TRUE(await(s.deleteAttendance(placeholder)));
    EXPECT_EQ(s.allAttendance().size(), listedBefore);
    EXPECT_EQ(s.totalAttendanceCount(), before);
    // Draining comes first because the portal also counts zero records for this key before the
    // submission arrives, and the check below would then prove nothing.
    ASSERT_TRUE(test::drained(*h));
    ASSERT_TRUE(waitUntil([&] { return s_portal->attendanceCount(sending->idempotencyKey.toStdString()) == 0; }))
        << "the portal kept the record the usher deleted";

    await(s.loadFirstPage(h->clock.now()));
    EXPECT_EQ(s.allAttendance().size(), listedBefore) << "the deleted check-in is back";
    EXPECT_EQ(s.totalAttendanceCount(), before);
    s_portal->admin("DELETE", "/_admin/faults");
}

// A first page still on its way when the usher picks another service must not be shown, nor
// cached, under the new one.
TEST_F(AppStatePeoplePortalTest, LateFirstPageOfThePreviousServiceIsDropped) {
    auto h = online();
    AppState& s = h->state();
    const QList<Service> services = await(s.apiService().getServices(1));
    ASSERT_GE(services.size(), 2);
    const Service first = services[0];
    const Service second = services[1];
    const QList<DirectoryEntry> directory = await(s.apiService().getAllPeopleForCache());
    const DateTime day = DateTime::local(2025, 2, 16, 9, 0);
    // One record for each service on the same day, with different people, so that both first pages
    // have content and a mix-up would show.
    for (const Service& service : {first, second}) {
        await(s.apiService().submitManualAttendance(directory[service == first ? 0 : 1].person.id(), service.id(),
                                                    QUuid::createUuid().toString(QUuid::WithoutBraces), day));
    }

    s.selection().choose(first.congregation(), first);
    s.notify();
    s_portal->admin("POST", "/_admin/faults",
                    {{"path", "/api/attendances/"}, {"method", "GET"}, {"latency_ms", 3000}, {"times", 1}});
    // Kept without awaiting, so the service changes while this request is under way. The single
    // delay is spent on it, and the second load overtakes it.
    auto slow = s.loadFirstPage(day);
    s.selection().choose(second.congregation(), second);
    s.notify();
    await(s.loadFirstPage(day));
    // Without this, an empty list would pass the loop below with nothing checked.
    ASSERT_FALSE(s.fetchedAttendance().isEmpty());
    // The late answer must have arrived before the checks, otherwise they would pass merely
    // because it had not yet had a chance to overwrite anything.
    await(std::move(slow));
    s_portal->admin("DELETE", "/_admin/faults");

    for (const AttendanceRecord& record : s.fetchedAttendance()) {
        EXPECT_EQ(record.service().id(), second.id()) << "a page of the first service is shown under the second";
    }
    // Dropping the late page must not leave the loading flag set.
    EXPECT_FALSE(s.isLoadingAttendance());
    EXPECT_EQ(h->preferences.value(QStringLiteral("cached_attendance_service_id")).toLongLong(), second.id());
    // The cached page is checked record by record besides its service id, since the first
    // service's records could be stored under the second one's id.
    const auto cached =
        nlohmann::json::parse(h->preferences.value(QStringLiteral("cached_attendance")).toString().toStdString());
    for (const auto& record : cached) {
        EXPECT_EQ(record["service"]["id"].get<std::int64_t>(), second.id());
    }
}

} // namespace
} // namespace pewmark
