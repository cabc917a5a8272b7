// The people directory refresh of a large church network, end to end against the reference portal:
// 100,000 people in 200 pages, parsed, turned into cache rows and written in one transaction. The
// window must keep answering meanwhile, so besides the wall time this reports the longest gap
// between the ticks of a 5 ms timer on the event loop ("max_stall_ms"; an idle loop shows about 5).
// Then the offline people search over the 100,000 cached rows.

#include "platform/clock.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "services/api_service.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/offline_database.h"
#include "services/sync_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace pewmark {
namespace {

constexpr int kPeople = 100'000;

// The reference portal over a fresh data dir with 100,000 demo people, started once per process.
class Portal {
public:
    Portal() {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(PORTAL_SIM_BIN),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), m_dir.path(),
                         QStringLiteral("--people"), QString::number(kPeople)});
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        if (!m_process.waitForStarted(10'000)) {
            throw std::runtime_error("portal-sim did not start");
        }
        while (!m_process.canReadLine()) {
            if (m_process.state() != QProcess::Running) {
                throw std::runtime_error("portal-sim stopped: " + m_process.readAllStandardError().toStdString());
            }
            m_process.waitForReadyRead(100);
        }
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_process.readLine()));
        if (!match.hasMatch()) {
            throw std::runtime_error("unexpected first line from portal-sim");
        }
        m_url = QUrl(match.captured(1));
    }
    ~Portal() {
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }
    const QUrl& url() const { return m_url; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QUrl m_url;
};

Portal& portal() {
    static Portal instance;
    return instance;
}

// Longest time between two ticks of a 5 ms timer while it runs.
class StallMonitor {
public:
    StallMonitor() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_maxGapMs = std::max(m_maxGapMs, m_clock.nsecsElapsed() / 1e6);
            m_clock.restart();
        });
        m_clock.start();
        m_timer.start();
    }
    double maxGapMs() const { return m_maxGapMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_maxGapMs = 0;
};

// A state hub, its store and services against one portal address.
struct Hub {
    explicit Hub(const QUrl& url, const QString& dataDir)
        : database(dataDir + QStringLiteral("/attendance_offline.sqlite"))
        , auth(std::make_shared<InMemorySecureStore>(), url)
        , connectivity(url, nullptr, quiet())
        , engineApi([this](HttpRequest request) { return client.send(std::move(request)); },
                    []() -> std::optional<QString> { return std::nullopt; }, apiOptions(url))
        , engine(
              engineApi, []() -> std::optional<QString> { return std::nullopt; },
              [this] { return connectivity.isOnline(); }, database) {
        AppState::Options options;
        options.api = apiOptions(url);
        state = std::make_unique<AppState>(auth, connectivity, database, engine, preferences, options);
    }
    ~Hub() {
        state.reset();
        engine.dispose();
        client.close();
        connectivity.dispose();
        auth.dispose();
    }
    static ConnectivityService::Options quiet() {
        ConnectivityService::Options o;
        o.watchPlatformNotifications = false;
        return o;
    }
    static ApiService::Options apiOptions(const QUrl& url) {
        ApiService::Options o;
        o.baseUrl = url;
        return o;
    }

    OfflineDatabase database;
    AuthService auth;
    ConnectivityService connectivity;
    HttpClient client;
    ApiService engineApi;
    SyncEngine engine;
    InMemoryPreferences preferences;
    std::unique_ptr<AppState> state;
};

QCoro::Task<> signIn(AuthService& auth) {
    co_await auth.login(QStringLiteral("grace_admin"), QStringLiteral("demo-church-2026"));
}

QTemporaryDir& storeDir() {
    static QTemporaryDir dir;
    return dir;
}

// The same monitor over an event loop with nothing to do for as long as a refresh takes: what the
// machine's scheduling alone costs, to read max_stall_ms against.
void BM_IdleEventLoop(benchmark::State& state) {
    double worstStall = 0;
    for (auto _ : state) {
        StallMonitor monitor;
        QEventLoop loop;
        QTimer::singleShot(4'000, &loop, &QEventLoop::quit);
        loop.exec();
        worstStall = std::max(worstStall, monitor.maxGapMs());
    }
    state.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_IdleEventLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SyncPeopleCache(benchmark::State& state) {
    Hub hub(portal().url(), storeDir().path());
    QCoro::waitFor(signIn(hub.auth));
    if (!QCoro::waitFor(hub.connectivity.checkConnectivity())) {
        state.SkipWithError("portal not reachable");
        return;
    }
    double worstStall = 0;
    for (auto _ : state) {
        StallMonitor monitor;
        QCoro::waitFor(hub.state->syncPeopleCache());
        worstStall = std::max(worstStall, monitor.maxGapMs());
        state.PauseTiming();
        const std::int64_t cached = QCoro::waitFor(hub.database.getCachedPeopleCount());
        state.ResumeTiming();
        if (cached != kPeople) {
            state.SkipWithError("the cache does not hold every person");
            break;
        }
    }
    state.counters["people"] = kPeople;
    state.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_SyncPeopleCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Offline searches over the cache the refresh above filled: a common surname character (thousands
// of hits, each turned into a person), a phone fragment, a card number and a six-digit birth date.
void BM_FindPeopleOffline(benchmark::State& state) {
    static const QString queries[] = {QStringLiteral("陳"), QStringLiteral("9123"), QStringLiteral("A1B2"),
                                      QStringLiteral("850317")};
    const QString query = queries[state.range(0)];
    {
        // Filled by BM_SyncPeopleCache, or here when only this one is run.
        Hub online(portal().url(), storeDir().path());
        if (QCoro::waitFor(online.database.getCachedPeopleCount()) != kPeople) {
            QCoro::waitFor(signIn(online.auth));
            QCoro::waitFor(online.connectivity.checkConnectivity());
            QCoro::waitFor(online.state->syncPeopleCache());
        }
    }
    Hub hub(QUrl(QStringLiteral("http://127.0.0.1:9")), storeDir().path());
    if (QCoro::waitFor(hub.database.getCachedPeopleCount()) != kPeople) {
        state.SkipWithError("the people cache could not be filled");
        return;
    }
    qsizetype found = 0;
    double worstStall = 0;
    for (auto _ : state) {
        StallMonitor monitor;
        found = QCoro::waitFor(hub.state->findPeople(query)).size();
        worstStall = std::max(worstStall, monitor.maxGapMs());
    }
    state.SetLabel(query.toStdString());
    state.counters["results"] = static_cast<double>(found);
    state.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_FindPeopleOffline)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // As in the application: trace lines go nowhere, so printing them does not count as a stall.
    pewmark::setTraceSink([](const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
