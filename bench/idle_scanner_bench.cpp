// The scanner screen left alone, as it stands at a door between services: the process's CPU time
// over a minute ("--seconds=N" to change it), read from /proc, with the real window when run under
// an X server (scripts/bench starts one with xvfb-run), else offscreen. Beside it the same window
// with an empty page: what the toolkit and the process cost on their own.

#include "platform/trace.h"
#include "screens/attendance_tab.h"
#include "state/app_state.h"
#include "store/offline_database.h"
#include "support/offline_hub.h"
#include "support/people_option.h"
#include "support/run_benchmarks.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>

namespace pewmark {

namespace {

int kSeconds = 60;

// User and system time of this whole process, in milliseconds, from /proc/self/stat.
double processCpuMs() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    const double ticks = static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Q_NEVER_INLINE void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The measured stretch, a function of its own so that a profiler can be pointed at it alone.
Q_NEVER_INLINE void idleFor(int ms) {
    runEventLoopFor(ms);
}

// Shows `page` in a top-level window of a door PC's size, lets it settle, then idles.
void measureIdle(benchmark::State& state, QWidget& page) {
    page.resize(1280, 800);
    page.show();
    page.activateWindow();
    runEventLoopFor(3'000);
    for (auto _ : state) {
        const double before = processCpuMs();
        idleFor(kSeconds * 1'000);
        const double used = processCpuMs() - before;
        state.SetIterationTime(kSeconds);
        state.counters["cpu_ms"] = used;
        state.counters["core_percent"] = used / (kSeconds * 10.0);
    }
    state.counters["seconds"] = kSeconds;
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

const Church& church() {
    static const Church value(1, QStringLiteral("Grace"), Region(1, QStringLiteral("North"), QString(), QString()), 1,
                              QString(), QString());
    return value;
}

void BM_IdleScannerTab(benchmark::State& state) {
    QTemporaryDir dir;
    OfflineDatabase database(dir.path() + QStringLiteral("/attendance_offline.sqlite"));
    bench::OfflineHub hub(database);
    hub.state().selection().choose(church(), Service(10, QStringLiteral("Sunday"), church(), QString(), QString()));
    hub.state().notify();
    AttendanceTab tab(hub.state());
    measureIdle(state, tab);
    if (auto* card = tab.findChild<QLineEdit*>(QStringLiteral("cardInput")); !card || !card->hasFocus()) {
        state.SkipWithError("the card field did not hold the focus");
    }
}
BENCHMARK(BM_IdleScannerTab)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_IdleEmptyWindow(benchmark::State& state) {
    QWidget page;
    measureIdle(state, page);
}
BENCHMARK(BM_IdleEmptyWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    pewmark::kSeconds = pewmark::bench::takeCountOption(argc, argv, "--seconds=", 60);
    pewmark::setTraceSink([](const QString&) {});
    return pewmark::bench::runWidgetBenchmarks(argc, argv);
}
