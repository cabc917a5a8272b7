// A service's worth of scanning against the reference portal with access tokens that live three
// seconds: the session is renewed again and again, a 401 the portal throws in is renewed through,
// nobody is signed out and every scan is recorded once.

#include "platform/trace.h"
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/portal_fixture.h"
#include "support/portal_sim_runner.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

TEST(SessionRenewalPortal, ScanningThroughManyShortTokensNeverSignsOutAndRecordsEachScanOnce) {
    setTraceSink([](const QString&) {});
    // Three-second tokens are short enough that twenty seconds of scanning see seven of them, and
    // long enough that the renewal margin (half their life) still leaves a request time to land.
    test::PortalSimRunner sim({QStringLiteral("--people"), QStringLiteral("300"), QStringLiteral("--access-ttl"),
                               QStringLiteral("3"), QStringLiteral("--time-zone"), QStringLiteral("UTC")});
    sim.start();
    QTemporaryDir dataDir;
    test::AppStateHarness h(sim.baseUrl(), dataDir.path());
    h.clock.set(DateTime::utc(2025, 3, 9, 12, 0));
    test::signIn(h);
    await(h.state().syncPeopleCache());
    const QList<DirectoryEntry> directory = await(h.state().apiService().getAllPeopleForCache());
    const Service service = await(h.state().apiService().getServices(1)).at(0);
    h.state().selection().choose(service.congregation(), service);
    h.state().notify();
    QSignalSpy signedInOrOut(&h.auth(), &AuthService::changed);

    std::vector<DirectoryEntry> scanned;
    QElapsedTimer clock;
    clock.start();
    constexpr int kScans = 30;
    constexpr qint64 kScanGapMs = 700;
    for (const DirectoryEntry& entry : directory) {
        if (static_cast<int>(scanned.size()) == kScans) {
            break;
        }
        if (!entry.nfcNumber) {
            continue;
        }
        // An usher's pace: the tokens run out between scans, not in a burst.
        ASSERT_TRUE(waitUntil([&] { return clock.elapsed() >= qint64(scanned.size()) * kScanGapMs; }));
        if (scanned.size() == 10) {
            // A 401 the token's times did not foresee (a portal restarted with a new key, say).
            sim.admin("POST", "/_admin/faults",
                      {{"path", "/api/attendances/card/"}, {"method", "POST"}, {"status", 401}, {"times", 3}});
        }
        await(h.state().processCardInput(*entry.nfcNumber));
        ASSERT_TRUE(h.state().lastOutcome().has_value());
        ASSERT_EQ(h.state().lastOutcome()->kind, ScanOutcome::Kind::recorded)
            << h.state().lastOutcome()->message.toStdString();
        scanned.push_back(entry);
        if (scanned.size() % 5 == 0) {
            // The state hub's own portal client renews through the same session.
            await(h.state().loadFirstPage(h.clock.now()));
        }
    }
    ASSERT_EQ(static_cast<int>(scanned.size()), kScans);
    ASSERT_TRUE(test::drained(h, 20000));

    EXPECT_EQ(signedInOrOut.count(), 0);
    EXPECT_TRUE(h.auth().currentUser().has_value());
    for (const DirectoryEntry& entry : scanned) {
        EXPECT_EQ(test::portalRecordsOf(sim, entry.person.id(), service.id(), "2025-03-09"), 1) << entry.person.id();
    }
    const nlohmann::json requests = sim.admin("GET", "/_admin/requests");
    EXPECT_GE(requests["counts"].value("POST /auth/token/refresh/", 0), 7) << requests.dump();
    EXPECT_TRUE(h.state().refusedRecords().isEmpty());
    setTraceSink({});
}

} // namespace
} // namespace pewmark
