/*
 * Checks how ConnectivityService judges whether the portal can be reached, with a scripted local
 * server whose status and delay each test sets. A probe's result sets the online state, is
 * published only when that state flips, and decides whether the recheck timer runs, which it does
 * only while offline. The tests also cover platform notifications, the growing recheck delays, and
 * a service disposed or destroyed in the middle of a probe. Handlers run on the server's threads
 * while the service runs on the test's, so a status changed during a test is atomic.
 */
#include "platform/trace.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"

#include <gtest/gtest.h>

#include <QNetworkInformation>
#include <QSignalSpy>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace pewmark;
using namespace std::chrono_literals;
using pewmark::test::letTimePass;
using pewmark::test::ScriptedServer;
using pewmark::test::waitUntil;

namespace {

// The default recheck of 60 s outlasts a test, so only probes the test starts itself are seen
// unless it asks for a shorter one. With the backoff steps emptied, the first recheck already
// waits recheckInterval. Platform notifications are off so that the machine's own network cannot
// change the state.
ConnectivityService::Options fastOptions(std::chrono::milliseconds recheck = 60'000ms) {
    ConnectivityService::Options options;
    options.probeTimeout = 200ms;
    options.recheckInterval = recheck;
    options.recheckBackoff = {};
    options.watchPlatformNotifications = false;
    return options;
}

// Collects trace lines while it lives. The sink points at this object, so the destructor has to
// remove it; it clears the sink and does not bring back an earlier one. Tests declare the recorder
// before the service, so it outlives the service and still catches what that traces while being
// destroyed.
class TraceRecorder {
public:
    TraceRecorder() {
        setTraceSink([this](const QString& line) { lines << line; });
    }
    ~TraceRecorder() { setTraceSink(nullptr); }
    QStringList lines;
};

} // namespace

// The pair holds the status the server answers with and whether the service must then be online.
class ProbeStatus : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(ProbeStatus, AnyAnswerBelow500CountsAsReachable) {
    const auto [status, online] = GetParam();
    ScriptedServer server;
    server.respondWith(status);
    ConnectivityService service(server.baseUrl(), nullptr, fastOptions());
    QCoro::waitFor(service.initialize());

    EXPECT_EQ(service.isOnline(), online);
    // The timer mirrors the state: online needs no rechecks, offline needs them.
    EXPECT_EQ(service.isRecheckTimerActive(), !online);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].path, "/api/regions/");
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
}

// 499 and 500 are the two sides of the limit. A 401 counts as online because the probe carries no
// token, and a refusal still proves that the server answered.
INSTANTIATE_TEST_SUITE_P(Statuses, ProbeStatus,
                         ::testing::Values(std::pair{200, true}, std::pair{301, true}, std::pair{401, true},
                                           std::pair{404, true}, std::pair{405, true}, std::pair{499, true},
                                           std::pair{500, false}, std::pair{503, false}));

TEST(ConnectivityService, UnreachableOrSlowServerIsOffline) {
    ScriptedServer slow;
    slow.setHandler([](const httplib::Request&, httplib::Response& res) {
        // The probe gives up after 200 ms, so this answer comes 400 ms too late.
        std::this_thread::sleep_for(600ms);
        res.status = 200;
    });
    ScriptedServer gone;
    const QUrl goneUrl = gone.baseUrl();
    gone.stop();

    for (const QUrl& url : {slow.baseUrl(), goneUrl}) {
        SCOPED_TRACE(url.toString().toStdString());
        ConnectivityService service(url, nullptr, fastOptions());
        QSignalSpy changes(&service, &ConnectivityService::onConnectivityChanged);
        EXPECT_FALSE(QCoro::waitFor(service.checkConnectivity()));
        EXPECT_FALSE(service.isOnline());
        EXPECT_TRUE(changes.isEmpty()); // offline was already the state
        // The timer has to start even though the state did not change; otherwise a service that
        // begins offline would not look for the server again.
        EXPECT_TRUE(service.isRecheckTimerActive());
    }
}

TEST(ConnectivityService, RechecksWhileOfflineUntilTheServerAnswersThenStops) {
    TraceRecorder traces;
    std::atomic<int> status{503};
    ScriptedServer server;
    server.setHandler([&](const httplib::Request&, httplib::Response& res) { res.status = status.load(); });
    ConnectivityService service(server.baseUrl(), nullptr, fastOptions(40ms));
    QSignalSpy changes(&service, &ConnectivityService::onConnectivityChanged);
    QSignalSpy notified(&service, &ConnectivityService::changed);

    QCoro::waitFor(service.initialize());
    ASSERT_FALSE(service.isOnline());
    // The first request comes from initialize, so three mean that the timer has probed at least
    // twice.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 3; }));
    EXPECT_TRUE(changes.isEmpty()) << "offline probes repeat the state and must not publish it";

    status = 200;
    ASSERT_TRUE(waitUntil([&] { return service.isOnline(); }));
    EXPECT_FALSE(service.isRecheckTimerActive());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toBool(), true);
    // Both signals fire once for the one flip, however many offline probes went before it.
    EXPECT_EQ(notified.size(), 1);
    EXPECT_TRUE(traces.lines.contains(QStringLiteral("ConnectivityService: ONLINE")));

    const int probesWhenOnline = server.requestCount();
    letTimePass(200); // five recheck intervals, none of which may probe while online
    EXPECT_EQ(server.requestCount(), probesWhenOnline) << "no periodic probe while online";
}

TEST(ConnectivityService, RechecksSoonAfterGoingOfflineThenEveryThirtySeconds) {
    std::atomic<int> status{503};
    ScriptedServer server;
    server.setHandler([&](const httplib::Request&, httplib::Response& res) { res.status = status.load(); });
    // Not fastOptions, which would empty the very backoff steps that are tested here.
    ConnectivityService::Options options;
    options.probeTimeout = 2s;
    options.watchPlatformNotifications = false;
    ConnectivityService service(server.baseUrl(), nullptr, options); // the real delays
    QCoro::waitFor(service.initialize());
    ASSERT_FALSE(service.isOnline());
    // Each probe's result sets the next delay; the probes are run here instead of waiting for them.
    std::vector<std::chrono::milliseconds> delays{service.recheckDelay()};
    // The first entry comes from the failed probe in initialize. Five more failures give 4, 8, 16,
    // 30 and 30 s; the repeated 30 shows that the delay stops growing.
    for (int i = 0; i < 5; ++i) {
        QCoro::waitFor(service.checkConnectivity());
        delays.push_back(service.recheckDelay());
    }
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 30s, 30s}));

    status = 200;
    EXPECT_TRUE(QCoro::waitFor(service.checkConnectivity()));
    EXPECT_FALSE(service.isRecheckTimerActive());
    // The next outage starts the short delays again.
    status = 503;
    EXPECT_FALSE(QCoro::waitFor(service.checkConnectivity()));
    // Back to 2 s and not on at 30 s: the successful probe in between has reset the steps.
    EXPECT_EQ(service.recheckDelay(), 2s);
    QCoro::waitFor(service.checkConnectivity());
    EXPECT_EQ(service.recheckDelay(), 4s);
    // Every probe is light: a HEAD without a token.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "HEAD");
        EXPECT_FALSE(request.hasHeader("Authorization"));
    }
}

TEST(ConnectivityService, PlatformNotificationsProbeOrGoOfflineAtOnce) {
    TraceRecorder traces;
    ScriptedServer server;
    server.respondWith(200);
    ConnectivityService service(server.baseUrl(), nullptr, fastOptions(40ms));
    QCoro::waitFor(service.initialize());
    ASSERT_TRUE(service.isOnline());
    QSignalSpy changes(&service, &ConnectivityService::onConnectivityChanged);
    QSignalSpy notified(&service, &ConnectivityService::changed);
    // Taken after the probe in initialize, so the comparison below shows whether the notification
    // caused one of its own.
    const int probesBefore = server.requestCount();

    service.handlePlatformNotification(false);
    EXPECT_FALSE(service.isOnline()) << "no connection left means offline without a probe";
    EXPECT_EQ(server.requestCount(), probesBefore);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toBool(), false);
    EXPECT_EQ(notified.size(), 1);
    EXPECT_TRUE(service.isRecheckTimerActive());
    EXPECT_TRUE(traces.lines.contains(QStringLiteral("ConnectivityService: OFFLINE")));

    // A connection is no proof that the portal answers, so this only leads to a probe and the
    // state follows later, hence the wait. The 40 ms timer is running too, and whichever probe
    // succeeds first brings the service online.
    service.handlePlatformNotification(true);
    ASSERT_TRUE(waitUntil([&] { return service.isOnline(); }));
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[1][0].toBool(), true);
}

TEST(ConnectivityService, ListenersOnlySeeChangesAfterSubscribing) {
    ScriptedServer server;
    server.respondWith(200);
    ConnectivityService service(server.baseUrl(), nullptr, fastOptions());
    QCoro::waitFor(service.initialize());
    QSignalSpy late(&service, &ConnectivityService::onConnectivityChanged);
    // This probe only repeats the online state, so it emits nothing. A listener that joins late
    // must read isOnline for the current state.
    EXPECT_TRUE(QCoro::waitFor(service.checkConnectivity()));
    EXPECT_TRUE(late.isEmpty());
}

TEST(ConnectivityService, DisposeDuringAProbeChangesNothingAndStartsNoTimer) {
    ScriptedServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(150ms);
        res.status = 200;
    });
    ConnectivityService::Options options = fastOptions(40ms);
    // Far above the 150 ms answer, so that dispose ends the probe and not a time-out.
    options.probeTimeout = 2000ms;
    ConnectivityService service(server.baseUrl(), nullptr, options);
    QSignalSpy changes(&service, &ConnectivityService::onConnectivityChanged);

    auto probe = service.checkConnectivity();
    // Dispose must come while the request is under way, so the test first waits until the server
    // has seen it.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    service.dispose();
    // The waiting caller is not left hanging: its task still finishes, with false, although the
    // server was about to answer 200.
    EXPECT_FALSE(QCoro::waitFor(std::move(probe)));
    letTimePass(250); // past the slow answer and several rechecks, none of which may act

    EXPECT_TRUE(service.isDisposed());
    EXPECT_FALSE(service.isOnline());
    EXPECT_FALSE(service.isRecheckTimerActive());
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(ConnectivityService, DestroyedDuringAProbeLeavesNothingBehind) {
    ScriptedServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(150ms);
        res.status = 200;
    });
    auto service = std::make_unique<ConnectivityService>(server.baseUrl(), nullptr, fastOptions());
    auto probe = service->checkConnectivity();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    // The task is held by the test and outlives the service, so its coroutine must finish without
    // touching the destroyed object.
    service.reset();
    EXPECT_FALSE(QCoro::waitFor(std::move(probe)));
    letTimePass(200); // the answer 150 ms later comes back to nobody, and must not crash
}

// Windows' Qt here has no network-change backend, so there this is how the app finds the portal again.
TEST(ConnectivityService, WithoutAPlatformBackendTheTimerProbesStillFindThePortalAgain) {
    TraceRecorder traces;
    std::atomic<int> status{503};
    ScriptedServer server;
    server.setHandler([&](const httplib::Request&, httplib::Response& res) { res.status = status.load(); });
    ConnectivityService::Options options = fastOptions(40ms);
    // Switched on again after fastOptions turned it off, so that initialize looks for a backend.
    options.watchPlatformNotifications = true;
    ConnectivityService service(server.baseUrl(), nullptr, options);
    QCoro::waitFor(service.initialize());
    ASSERT_FALSE(service.isOnline());
    // Qt returns null here until a backend has been loaded, so this is read after initialize. The
    // trace must appear exactly when there is none, which lets the test pass on either kind of
    // machine.
    const bool backend = QNetworkInformation::instance() != nullptr;
    EXPECT_EQ(traces.lines.contains(QStringLiteral(
                  "ConnectivityService: no network-change notifications here; probing on the timer only")),
              !backend);

    status = 200;
    ASSERT_TRUE(waitUntil([&] { return service.isOnline(); }));
    EXPECT_FALSE(service.isRecheckTimerActive());
}

TEST(ConnectivityService, StartsWhetherOrNotAPlatformBackendLoads) {
    ScriptedServer server;
    server.respondWith(200);
    ConnectivityService::Options options = fastOptions();
    options.watchPlatformNotifications = true;
    ConnectivityService service(server.baseUrl(), nullptr, options);
    QCoro::waitFor(service.initialize());
    // Only the probe's result is checked, since it must not depend on whether a backend was found.
    EXPECT_TRUE(service.isOnline());
    service.dispose();
}
