// Cold start: from the moment the process is started to the login screen shown, for a user with no
// stored session and a reachable portal. Each sample is a fresh process (dynamic loading, Qt start-up,
// theme, icon font, key filter, store, first reachability probe, session check, first frame), timed
// from the parent with the system's monotonic clock. The secure store is the in-memory one: a desktop
// keyring is not available here, and its first read is not ours to time.
//
// Usage: cold_start_bench [samples]   (default 15; starts its own portal-sim)

#include "platform/in_memory_secure_store.h"
#include "platform/key_capture_filter.h"
#include "platform/trace.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/offline_database.h"
#include "views/attendance_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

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

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && QByteArray(argv[1]) == "--child") {
        return child(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const int samples = argc >= 2 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;
    QTemporaryDir simData;
    QProcess sim;
    sim.start(QStringLiteral(PORTAL_SIM_BIN),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), simData.path(),
               QStringLiteral("--people"), QStringLiteral("50")});
    if (!sim.waitForReadyRead(20'000)) {
        std::fprintf(stderr, "portal-sim did not start\n");
        return 2;
    }
    const QString line = QString::fromLocal8Bit(sim.readLine()).trimmed();
    const QString url = line.section(QLatin1Char(' '), -1);

    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        QTemporaryDir data;
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        run.setProcessEnvironment(env);
        const qint64 t0 = monotonicNs();
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--child"), QString::number(t0), url, data.path()});
        if (!run.waitForFinished(30'000) || run.exitCode() != 0) {
            std::fprintf(stderr, "sample %d failed: %s\n", i, run.readAllStandardError().constData());
            continue;
        }
        ms.push_back(run.readAllStandardOutput().trimmed().toLongLong() / 1e6);
    }
    sim.terminate();
    sim.waitForFinished(5'000);
    if (ms.empty()) {
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("cold start to login screen shown: %zu samples, min %.1f ms, median %.1f ms, max %.1f ms\n", ms.size(),
                ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}
