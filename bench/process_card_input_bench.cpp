// A card scan from the call to the placeholder at the front of the list, with a people cache the
// size of a large church network's directory. The card lookup scans the cache table, so this is the
// figure an usher feels between the tap and the name on screen.

#include "platform/sqlite_connection.h"
#include "state/app_state.h"
#include "store/offline_database.h"
#include "support/offline_hub.h"
#include "support/people_option.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace pewmark {

namespace {

int kPeople = 100'000;

QString cardOf(int i) {
    return QStringLiteral("CARD%1").arg(i, 8, 10, QLatin1Char('0'));
}

void BM_ProcessCardInput(benchmark::State& state) {
    QTemporaryDir dir;
    OfflineDatabase database(dir.path() + QStringLiteral("/attendance_offline.sqlite"));
    std::vector<CachedPeopleCompanion> people;
    people.reserve(kPeople);
    for (int i = 0; i < kPeople; ++i) {
        people.push_back(CachedPeopleCompanion{.id = i + 1,
                                               .chineseName = std::optional<QString>(QStringLiteral("人%1").arg(i)),
                                               .nfcNumber = std::optional<QString>(cardOf(i))});
    }
    QCoro::waitFor(database.cachePeople(std::move(people)));

    bench::OfflineHub hub(database);

    const Church church(1, QStringLiteral("Grace"), Region(1, QStringLiteral("North"), QString(), QString()), 1,
                        QString(), QString());
    hub.state().selection().choose(church, Service(10, QStringLiteral("Sunday"), church, QString(), QString()));
    hub.state().notify();

    // The floor under every scan: one durable commit of one small row into the same file, through a
    // connection of its own, timed between the scans so that both meet the same disk.
    SqliteConnection scratch(dir.path() + QStringLiteral("/attendance_offline.sqlite"));
    scratch.exec("PRAGMA synchronous = FULL");
    scratch.exec("CREATE TABLE IF NOT EXISTS bench_commit (id INTEGER PRIMARY KEY, at INTEGER)");
    std::vector<double> commitMs;
    commitMs.reserve(static_cast<std::size_t>(state.max_iterations));

    // Cards spread over the whole table, so lookups do not all stop early in the scan.
    int next = 0;
    std::vector<double> scanMs;
    scanMs.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const QString card = cardOf((next * 7919) % kPeople);
        ++next;
        const auto started = std::chrono::steady_clock::now();
        QCoro::waitFor(hub.state().processCardInput(card));
        scanMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        if (hub.state().todayAttendance().isEmpty() || hub.state().attendanceError()) {
            state.SkipWithError("scan was not recorded");
            break;
        }
        state.PauseTiming();
        // This station's records of earlier rounds go, so each scan meets the same listing.
        hub.state().listing().setTodayAttendance({});
        const auto commitStarted = std::chrono::steady_clock::now();
        scratch.exec("INSERT INTO bench_commit (at) VALUES (1)");
        commitMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - commitStarted).count());
        state.ResumeTiming();
    }
    // The targets are on the distribution of single scans, which the mean alone does not show.
    if (!scanMs.empty() && !commitMs.empty()) {
        const auto at = [](std::vector<double>& values, double fraction) {
            std::sort(values.begin(), values.end());
            return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
        };
        state.counters["p50_ms"] = at(scanMs, 0.5);
        state.counters["p99_ms"] = at(scanMs, 0.99);
        state.counters["commit_p50_ms"] = at(commitMs, 0.5);
        state.counters["commit_p99_ms"] = at(commitMs, 0.99);
        state.counters["p50_per_commit"] = state.counters["p50_ms"] / state.counters["commit_p50_ms"];
        state.counters["p99_per_commit"] = state.counters["p99_ms"] / state.counters["commit_p99_ms"];
        state.counters["people"] = kPeople;
    }
}
BENCHMARK(BM_ProcessCardInput)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pewmark::kPeople = pewmark::bench::takePeopleOption(argc, argv, pewmark::kPeople);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
