// The people directory refresh of a large church network, end to end against the reference portal:
// 100,000 people in 200 pages, parsed, turned into cache rows and written in one transaction. The
// window must keep answering meanwhile, so besides the wall time this reports the longest gap
// between the ticks of a 5 ms timer on the event loop ("max_stall_ms"; an idle loop shows about 5).
// Then the offline people search over the 100,000 cached rows, per query shape, through the index
// where it serves and through the plain scan, and what the index costs a refresh.

#include "platform/clock.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/sqlite_connection.h"
#include "platform/trace.h"
#include "services/api_service.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/offline_database.h"
#include "services/sync_engine.h"
#include "support/portal_hub.h"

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
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pewmark {
namespace {

constexpr int kPeople = 100'000;

// Started once per process.
bench::DemoPortal& portal() {
    static bench::DemoPortal instance(kPeople);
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
    bench::PortalHub hub(portal().url(), storeDir().path());
    QCoro::waitFor(bench::signInDemoAdmin(hub.auth));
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

// Fills the shared store through the portal when the refresh above has not (only the searches run).
void fillPeopleCache() {
    bench::PortalHub online(portal().url(), storeDir().path());
    if (QCoro::waitFor(online.database.getCachedPeopleCount()) != kPeople) {
        QCoro::waitFor(bench::signInDemoAdmin(online.auth));
        QCoro::waitFor(online.connectivity.checkConnectivity());
        QCoro::waitFor(online.state->syncPeopleCache());
    }
}

QString storeFile() {
    return storeDir().path() + QStringLiteral("/attendance_offline.sqlite");
}

// One query of each shape the search box sees: the index serves those of three or more characters
// without % or _, the table scan the rest.
struct QueryShape {
    const char* name;
    const char* query;
};
const QueryShape kQueryShapes[] = {
    {"one_char", "陳"},              // a common surname character: thousands of people
    {"two_chars", "Ch"},             // thousands of English names
    {"surname", "Chan"},             // thousands again, now through the index
    {"phone_digits", "9123"},        // a phone fragment
    {"card_no_hits", "A1B2"},        // nothing found
    {"birth_date", "850317"},        // six digits: a date of birth as well
    {"given_name", "Priscilla Ch"},  // a longer typed name
    {"wildcard_underscore", "9_23"}, // LIKE's _ keeps its meaning: scanned
    {"wildcard_percent", "Lee%5"},   // and %
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

// Offline findPeople over the cache the refresh above filled, each call timed: p50 and p95 of the
// calls beside the mean. With `scanOnly` the index is marked out of step first, as a write by
// another program would leave it, so the same queries show what the plain LIKE scan costs.
void findPeopleOffline(benchmark::State& state, const QueryShape& shape, bool scanOnly) {
    fillPeopleCache();
    bench::PortalHub hub(QUrl(QStringLiteral("http://127.0.0.1:9")), storeDir().path());
    if (QCoro::waitFor(hub.database.getCachedPeopleCount()) != kPeople) {
        state.SkipWithError("the people cache could not be filled");
        return;
    }
    SqliteConnection side(storeFile());
    side.exec(scanOnly ? "UPDATE cached_people_search_state SET in_step = 0"
                       : "UPDATE cached_people_search_state SET in_step = 1");
    const QString query = QString::fromUtf8(shape.query);
    qsizetype found = 0;
    double worstStall = 0;
    std::vector<double> times;
    for (auto _ : state) {
        StallMonitor monitor;
        QElapsedTimer clock;
        clock.start();
        found = QCoro::waitFor(hub.state->findPeople(query)).size();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        worstStall = std::max(worstStall, monitor.maxGapMs());
    }
    // Nothing was written meanwhile: the index is in step again.
    side.exec("UPDATE cached_people_search_state SET in_step = 1");
    state.SetLabel(shape.query);
    state.counters["results"] = static_cast<double>(found);
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["max_stall_ms"] = worstStall;
}

// The scan statement alone on a connection of its own (CPU time is this thread's): LIKE once per
// column, as the search used to run it, against like_any once per row, as it runs now.
void BM_PeopleScanStatement(benchmark::State& state) {
    fillPeopleCache();
    SqliteConnection db(storeFile());
    db.addLikeAnyFunction();
    const bool perColumn = state.range(0) == 0;
    SqliteStatement scan = db.prepare(
        perColumn ? "SELECT rowid FROM cached_people WHERE chinese_name LIKE ?1 OR english_name LIKE ?1 OR hp LIKE ?1 "
                    "OR nfc_number LIKE ?1"
                  : "SELECT rowid FROM cached_people WHERE like_any(?1, chinese_name, english_name, hp, nfc_number)");
    scan.bind(1, QStringLiteral("%A1B2%"));
    for (auto _ : state) {
        while (scan.step()) {
        }
        scan.reset();
    }
    state.SetLabel(perColumn ? "LIKE per column" : "like_any per row");
}
BENCHMARK(BM_PeopleScanStatement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// What the index adds to a refresh (it is rebuilt inside the refresh's transaction), and the room
// it takes in the file.
void BM_PeopleSearchIndexRebuild(benchmark::State& state) {
    fillPeopleCache();
    SqliteConnection db(storeFile());
    for (auto _ : state) {
        db.exec("BEGIN IMMEDIATE; INSERT INTO cached_people_search (cached_people_search) VALUES ('rebuild'); COMMIT");
    }
    const auto megabytes = [&db](const char* where) {
        return static_cast<double>(
                   db.queryInt64((std::string("SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE ") + where).c_str())) /
               1e6;
    };
    try {
        state.counters["index_mb"] = megabytes("name LIKE 'cached_people_search%' OR name LIKE "
                                               "'cached_people_birth_date_suffix'");
        state.counters["people_table_mb"] = megabytes("name = 'cached_people'");
    } catch (const std::exception&) {
        // SQLite built without the dbstat table: no sizes.
    }
}
BENCHMARK(BM_PeopleSearchIndexRebuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // As in the application: trace lines go nowhere, so printing them does not count as a stall.
    pewmark::setTraceSink([](const QString&) {});
    for (const pewmark::QueryShape& shape : pewmark::kQueryShapes) {
        for (const bool scanOnly : {false, true}) {
            const std::string name =
                std::string(scanOnly ? "BM_FindPeopleOfflineScan/" : "BM_FindPeopleOffline/") + shape.name;
            benchmark::RegisterBenchmark(name.c_str(), pewmark::findPeopleOffline, shape, scanOnly)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(20)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
