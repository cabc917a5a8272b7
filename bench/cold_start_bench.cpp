// Cold start: from the moment the process is started to the login screen shown, for a user with no
// stored session and a reachable portal. Each sample is a fresh process (dynamic loading, Qt start-up,
// theme, icon font, key filter, store, first reachability probe, session check, first frame), timed
// from the parent with the system's monotonic clock. The secure store is the in-memory one: a desktop
// keyring is not available here, and its first read is not ours to time.
//
// Usage: cold_start_bench [--samples=N] [benchmark flags]   (default 15 samples; starts its own
// portal-sim). One repetition per sample; the median of them is the figure.

#include "platform/in_memory_secure_store.h"
#include "platform/key_capture_filter.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "store/offline_database.h"
#include "support/people_option.h"
#include "support/run_benchmarks.h"
#include "sync/connectivity_service.h"
#include "views/attendance_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace pewmark;

namespace {

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The app's start-up order, ending when the gate shows the login screen.
int child(int argc, char** argv) {
    const qint64 startedNs = QByteArray(argv[2]).toLongLong();
    const QUrl portal(QString::fromLocal8Bit(argv[3]));
    const QString dataDir = QString::fromLocal8Bit(argv[4]);
    QApplication app(argc, argv);
    setTraceSink([](const QString&) {});
    KeyCaptureFilter::install();
    OfflineDatabase database(dataDir + QStringLiteral("/attendance_offline.sqlite"));
    ConnectivityService connectivity(portal);
    AuthService auth(std::make_shared<InMemorySecureStore>(), portal);
    QCoro::waitFor(connectivity.initialize());
    AttendanceApp window(connectivity, auth);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* view = window.authWrapper() ? window.authWrapper()->currentView() : nullptr;
        if (view && view->objectName() == QStringLiteral("loginScreen") && view->isVisible()) {
            std::printf("%lld\n", static_cast<long long>(monotonicNs() - startedNs));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
    });
    poll.start(0);
    const int rc = QApplication::exec();
    connectivity.dispose();
    auth.dispose();
    return rc;
}

// portal-sim, started once for every sample.
class SamplePortal {
public:
    SamplePortal() {
        m_sim.start(QStringLiteral(PORTAL_SIM_BIN),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), m_data.path(),
                     QStringLiteral("--people"), QStringLiteral("50")});
        if (m_sim.waitForReadyRead(20'000)) {
            m_url = QString::fromLocal8Bit(m_sim.readLine()).trimmed().section(QLatin1Char(' '), -1);
        }
    }
    ~SamplePortal() {
        m_sim.terminate();
        m_sim.waitForFinished(5'000);
    }
    const QString& url() const { return m_url; }

private:
    QTemporaryDir m_data;
    QProcess m_sim;
    QString m_url;
};

// One fresh process per repetition, timed from just before its start to its login screen shown;
// the repetitions' median is the figure.
void BM_ColdStart(benchmark::State& state) {
    static SamplePortal portal;
    if (portal.url().isEmpty()) {
        state.SkipWithError("portal-sim did not start");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir data;
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        run.setProcessEnvironment(env);
        const qint64 t0 = monotonicNs();
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--child"), QString::number(t0), portal.url(), data.path()});
        if (!run.waitForFinished(30'000) || run.exitCode() != 0) {
            state.SkipWithError(("a start failed: " + run.readAllStandardError().toStdString()).c_str());
            return;
        }
        state.SetIterationTime(static_cast<double>(run.readAllStandardOutput().trimmed().toLongLong()) / 1e9);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && QByteArray(argv[1]) == "--child") {
        return child(argc, argv);
    }
    int samples = bench::takeCountOption(argc, argv, "--samples=", 15);
    // The former usage, a bare count first.
    if (argc >= 2 && QByteArray(argv[1]).toInt() > 0) {
        samples = QByteArray(argv[1]).toInt();
        std::copy(argv + 2, argv + argc, argv + 1);
        --argc;
    }
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_ColdStart", BM_ColdStart)
        ->Iterations(1)
        ->Repetitions(samples)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return bench::runSpecifiedBenchmarks(argc, argv);
}
