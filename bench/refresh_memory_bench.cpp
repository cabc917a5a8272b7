// Peak memory of a people directory refresh of 100,000 people, against the memory the signed-in
// app holds while idle. A binary of its own, so that the peak it reads is this refresh's alone.
//
// The peak is the kernel's high-water mark of resident memory (VmHWM), reset to the current size
// just before the refresh; where the reset is not allowed, a 2 ms timer samples VmRSS instead (it
// may then miss a short spike inside a pool-thread parse).

#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/api_service.h"
#include "portal/auth_service.h"
#include "state/app_state.h"
#include "store/offline_database.h"
#include "support/people_option.h"
#include "support/portal_hub.h"
#include "sync/connectivity_service.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pewmark {
namespace {

int kPeople = 100'000;

// A "VmRSS:" or "VmHWM:" figure of /proc/self/status in MiB; none off Linux.
std::optional<double> statusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            bool ok = false;
            const double kib = line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble(&ok);
            return ok ? std::optional<double>(kib / 1024.0) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Sets the high-water mark back to the current resident size; false where that is not allowed.
bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Iteration 1 fills an empty cache, iteration 2 replaces a full one; the worse peak is reported.
void BM_RefreshPeakMemory(benchmark::State& state) {
    bench::DemoPortal portal(kPeople);
    QTemporaryDir dir;
    bench::PortalHub session(portal.url(), dir.path());
    QCoro::waitFor(bench::signInDemoAdmin(session.auth));
    if (!QCoro::waitFor(session.connectivity.checkConnectivity())) {
        state.SkipWithError("portal not reachable");
        return;
    }
    // The store opens on first use; the idle figure is the app as it stands after sign-in, store open.
    QCoro::waitFor(session.database.getCachedPeopleCount());
    settle(200);
    const std::optional<double> idle = statusMiB("VmRSS:");
    if (!idle) {
        state.SkipWithError("no /proc/self/status on this system");
        return;
    }

    double worstPeak = 0;
    bool sampled = false;
    for (auto _ : state) {
        const bool exact = resetPeak();
        sampled = sampled || !exact;
        double sampledPeak = statusMiB("VmRSS:").value_or(0);
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { sampledPeak = std::max(sampledPeak, statusMiB("VmRSS:").value_or(0)); });
        sampler.start(2);
        QCoro::waitFor(session.state->syncPeopleCache());
        sampler.stop();
        const double peak = exact ? statusMiB("VmHWM:").value_or(sampledPeak) : sampledPeak;
        worstPeak = std::max(worstPeak, peak);
        state.PauseTiming();
        const std::int64_t cached = QCoro::waitFor(session.database.getCachedPeopleCount());
        state.ResumeTiming();
        if (cached != kPeople) {
            state.SkipWithError("the cache does not hold every person");
            return;
        }
    }
    state.counters["idle_rss_mb"] = *idle;
    state.counters["peak_rss_mb"] = worstPeak;
    state.counters["peak_over_idle_mb"] = worstPeak - *idle;
    state.counters["sampled"] = sampled ? 1 : 0;
    state.counters["people"] = kPeople;
}
BENCHMARK(BM_RefreshPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pewmark::kPeople = pewmark::bench::takePeopleOption(argc, argv, pewmark::kPeople);
    // As in the application: tracing silenced, so no reply body is ever copied into a line.
    pewmark::setTraceSink(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
