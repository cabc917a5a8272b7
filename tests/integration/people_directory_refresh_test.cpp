// The people directory refresh of a directory too long for a fixed page limit: the whole of it
// reaches the cache, and a portal whose pages never end leaves the cache as it was and says so.

#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/portal_fixture.h"
#include "support/portal_sim_runner.h"
#include "support/scripted_server.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <optional>
#include <string>
#include <vector>

namespace pewmark {
namespace {

using test::AppStateHarness;
using test::await;
using test::ScriptedServer;

// 100,500 people at the 500 a page the app asks for: 201 pages, one more than the old fixed limit.
TEST(PeopleDirectoryRefreshTest, DirectoryOfMoreThanTwoHundredPagesIsCachedWhole) {
    constexpr int kPeople = 100'500;
    test::PortalSimRunner portal(QStringList{QStringLiteral("--people"), QString::number(kPeople)});
    portal.start();
    AppStateHarness h(portal.baseUrl());
    test::signIn(h, test::kChurchAdmin);

    await(h.state().syncPeopleCache());

    EXPECT_EQ(await(h.database().getCachedPeopleCount()), kPeople);
    EXPECT_FALSE(h.state().peopleDirectoryError().has_value());
}

// Pages of one person whose "next" links either end after `people` pages or go on for ever;
// `repeat` sends the same link every time.
struct Directory {
    int people = 0;
    bool endless = false;
    bool repeat = false;
};

ScriptedServer::Handler serve(const Directory& d, int port) {
    return [d, port](const httplib::Request& req, httplib::Response& res) {
        const int page = req.has_param("page") && !d.repeat ? std::stoi(req.get_param_value("page")) : 1;
        const std::string link = "\"http://127.0.0.1:" + std::to_string(port) + "/api/people/directory/?page=" +
                                 (d.repeat ? std::string("again") : std::to_string(page + 1)) + "\"";
        const std::string next = d.endless || page < d.people ? link : "null";
        res.set_content(R"({"count":)" + std::to_string(d.people) + R"(,"next":)" + next +
                            R"(,"results":[{"people_id":)" + std::to_string(page) + R"(,"eng_name":"Person )" +
                            std::to_string(page) + R"("}]})",
                        "application/json");
    };
}

// Brings `h` online against `server` and fills its cache with a complete directory of `people`.
void fillCache(AppStateHarness& h, ScriptedServer& server, int people) {
    server.setHandler(serve({.people = people}, server.port()));
    ASSERT_TRUE(await(h.connectivity().checkConnectivity()));
    await(h.state().syncPeopleCache());
    ASSERT_EQ(await(h.database().getCachedPeopleCount()), people);
}

TEST(PeopleDirectoryRefreshTest, DirectoryCutShortKeepsTheCacheAndShowsWhy) {
    ScriptedServer server;
    AppStateHarness h(server.baseUrl());
    ASSERT_NO_FATAL_FAILURE(fillCache(h, server, 20));
    ASSERT_FALSE(h.state().peopleDirectoryError().has_value());

    const struct {
        const char* name;
        Directory directory;
        const char* shown;
    } cases[] = {
        {"the same link again",
         {.people = 300, .endless = true, .repeat = true},
         "The offline people directory was not updated: the portal sent the page link "
         "http://127.0.0.1:{port}/api/people/directory/?page=again a second time, after 2 pages"},
        // 300 pages needed, a tenth and ten more allowed.
        {"pages past the count",
         {.people = 300, .endless = true},
         "The offline people directory was not updated: the portal's directory did not end after 340 pages (its "
         "count of 300 people needs 300)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setHandler(serve(c.directory, server.port()));
        QSignalSpy changed(&h.state(), &AppState::changed);
        await(h.state().syncPeopleCache());
        EXPECT_EQ(await(h.database().getCachedPeopleCount()), 20);
        ASSERT_TRUE(h.state().peopleDirectoryError().has_value());
        EXPECT_EQ(*h.state().peopleDirectoryError(),
                  QString::fromUtf8(c.shown).replace(QStringLiteral("{port}"), QString::number(server.port())));
        EXPECT_GE(changed.count(), 1);
    }

    // The next complete refresh takes the message away.
    server.setHandler(serve({.people = 30}, server.port()));
    await(h.state().syncPeopleCache());
    EXPECT_EQ(await(h.database().getCachedPeopleCount()), 30);
    EXPECT_FALSE(h.state().peopleDirectoryError().has_value());
}

// Signing out, or closing the window, while a refresh runs: the hub and its store go while pages
// still arrive. Nothing touches them afterwards (the sanitizer run would say), the download stops,
// and the next hub on the same file finds the cache it had.
TEST(PeopleDirectoryRefreshTest, AHubGoneMidRefreshLeavesTheCacheAsItWas) {
    using namespace std::chrono_literals;
    ScriptedServer server;
    QTemporaryDir dir;
    auto h = std::make_unique<AppStateHarness>(server.baseUrl(), dir.path());
    ASSERT_NO_FATAL_FAILURE(fillCache(*h, server, 3));

    // Pages that come slowly enough for the hub to go between two of them.
    std::atomic<int> requested{0};
    const ScriptedServer::Handler pages = serve({.people = 200}, server.port());
    server.setHandler([&requested, pages](const httplib::Request& req, httplib::Response& res) {
        ++requested;
        std::this_thread::sleep_for(20ms);
        pages(req, res);
    });
    auto refresh = h->state().syncPeopleCache();
    ASSERT_TRUE(test::waitUntil([&] { return h->state().peopleDirectoryStatus().received >= 3; }));
    h.reset();
    const int atReset = requested.load();
    test::letTimePass(500); // what was in flight comes back to nobody, and must not crash
    EXPECT_LE(requested.load(), atReset + 1) << "the download stops with its hub";

    AppStateHarness next(server.baseUrl(), dir.path());
    EXPECT_EQ(await(next.database().getCachedPeopleCount()), 3);
}

// A refresh whose portal fails after some pages were stored: the old cache stays whole and
// searchable, the stored pages go, and the screens hear that the refresh ended.
TEST(PeopleDirectoryRefreshTest, ARefreshFailingMidWayKeepsTheOldCacheWhole) {
    ScriptedServer server;
    AppStateHarness h(server.baseUrl());
    ASSERT_NO_FATAL_FAILURE(fillCache(h, server, 20));

    const ScriptedServer::Handler whole = serve({.people = 60}, server.port());
    server.setHandler([whole](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("page") && std::stoi(req.get_param_value("page")) == 40) {
            res.status = 500;
            res.set_content(R"({"detail":"database unavailable"})", "application/json");
            return;
        }
        whole(req, res);
    });
    await(h.state().syncPeopleCache());

    EXPECT_EQ(await(h.database().getCachedPeopleCount()), 20);
    EXPECT_FALSE(await(h.database().getPeopleById(21)).has_value());
    EXPECT_EQ(await(h.database().searchPeopleCache(QStringLiteral("Person"))).size(), 20U);
    EXPECT_FALSE(await(h.database().columnExists(QStringLiteral("cached_people_staging"), QStringLiteral("id"))));
    EXPECT_FALSE(h.state().peopleDirectoryStatus().isUpdating);
    EXPECT_EQ(h.state().peopleDirectoryStatus().cachedCount, 20);

    // The next refresh that comes whole replaces it.
    server.setHandler(whole);
    await(h.state().syncPeopleCache());
    EXPECT_EQ(await(h.database().getCachedPeopleCount()), 60);
    EXPECT_EQ(h.state().peopleDirectoryStatus().cachedCount, 60);
}

TEST(PeopleDirectoryRefreshTest, StatusFollowsARefreshFromStartToEnd) {
    ScriptedServer server;
    QTemporaryDir dir;
    {
        // A cache from an earlier run: the status starts from it.
        AppStateHarness earlier(server.baseUrl(), dir.path());
        server.setHandler(serve({.people = 3}, server.port()));
        ASSERT_TRUE(await(earlier.connectivity().checkConnectivity()));
        await(earlier.state().syncPeopleCache());
    }
    {
        AppStateHarness restarted(server.baseUrl(), dir.path());
        EXPECT_EQ(restarted.state().peopleDirectoryStatus().cachedCount, 0);
        QSignalSpy loaded(&restarted.state().peopleSearch(), &PeopleSearchState::directoryStatusChanged);
        restarted.state().initialize(std::nullopt);
        ASSERT_TRUE(loaded.wait(5'000));
        EXPECT_EQ(restarted.state().peopleDirectoryStatus().cachedCount, 3);
        EXPECT_TRUE(restarted.state().peopleDirectoryStatus().updatedAt.has_value());
        EXPECT_FALSE(restarted.state().peopleDirectoryStatus().isUpdating);
    }

    AppStateHarness h(server.baseUrl(), dir.path());
    constexpr int kPages = 40;
    ASSERT_TRUE(await(h.connectivity().checkConnectivity()));
    const struct {
        const char* name;
        Directory directory;
        std::int64_t cachedAfter;
    } cases[] = {
        {"a whole directory", {.people = kPages}, kPages},
        {"a directory cut short", {.people = kPages, .endless = true, .repeat = true}, kPages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setHandler(serve(c.directory, server.port()));
        std::vector<PeopleDirectoryStatus> told;
        int repaints = 0;
        const QMetaObject::Connection onStatus =
            QObject::connect(&h.state().peopleSearch(), &PeopleSearchState::directoryStatusChanged,
                             [&] { told.push_back(h.state().peopleDirectoryStatus()); });
        const QMetaObject::Connection onChanged = QObject::connect(&h.state(), &AppState::changed, [&] { ++repaints; });
        await(h.state().syncPeopleCache());
        QObject::disconnect(onStatus);
        QObject::disconnect(onChanged);

        // Told at the start and the end, at most once a page between; the screens repaint twice.
        EXPECT_EQ(repaints, 2);
        ASSERT_GE(told.size(), 2U);
        EXPECT_LE(told.size(), static_cast<std::size_t>(kPages) + 2);
        EXPECT_TRUE(told.front().isUpdating);
        EXPECT_EQ(told.front().received, 0);
        for (std::size_t i = 1; i + 1 < told.size(); ++i) {
            EXPECT_TRUE(told[i].isUpdating);
            EXPECT_GE(told[i].received, told[i - 1].received);
            EXPECT_EQ(told[i].total, kPages);
        }
        const PeopleDirectoryStatus& last = told.back();
        EXPECT_FALSE(last.isUpdating);
        EXPECT_EQ(last.cachedCount, c.cachedAfter);
        ASSERT_TRUE(last.updatedAt.has_value());
        EXPECT_EQ(h.state().peopleDirectoryStatus().cachedCount, c.cachedAfter);
    }
}

} // namespace
} // namespace pewmark
