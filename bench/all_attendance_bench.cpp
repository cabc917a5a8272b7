// The attendance list the main window shows: the portal's pages merged with the scans still in the
// queue, newest first. It is rebuilt on every change, so it must stay far below a frame at the size
// of a big service's day.

#include "platform/trace.h"
#include "state/app_state.h"
#include "store/offline_database.h"
#include "support/offline_hub.h"
#include "support/run_benchmarks.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace pewmark {

namespace {

// `records` in all: three in four from the portal, the rest queued scans shown as placeholders,
// with times interleaved so the merge has real sorting to do.
void BM_AllAttendance(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    OfflineDatabase database(dir.path() + QStringLiteral("/attendance_offline.sqlite"));
    bench::OfflineHub hub(database);

    const Church church(1, QStringLiteral("Grace"), Region(1, QStringLiteral("North"), QString(), QString()), 1,
                        QString(), QString());
    const Service service(10, QStringLiteral("Sunday"), church, QString(), QString());
    const DateTime start = DateTime::local(2025, 3, 9, 9, 0);
    QList<AttendanceRecord> fetched;
    QList<AttendanceRecord> today;
    for (int i = 0; i < records; ++i) {
        const Person person(Person::Fields{.id = i + 1,
                                           .chineseName = QStringLiteral("人%1").arg(i),
                                           .englishName = QStringLiteral("Person %1").arg(i),
                                           .photoUrl = QStringLiteral("https://photos.example.org/%1.jpg").arg(i)});
        const DateTime time = start.addSeconds((i * 7919) % records);
        if (i % 4 == 3) {
            today.append(AttendanceRecord(-(i + 1), person, service, time, QStringLiteral("nfc_card")));
        } else {
            fetched.append(AttendanceRecord(1'000'000 + i, person, service, time, QStringLiteral("nfc_card")));
        }
    }
    hub.state().listing().setFetchedAttendance(std::move(fetched));
    hub.state().listing().setTodayAttendance(std::move(today));
    // The listing shows one day: the day these records are of.
    hub.state().listing().setSelectedDate(DateTime::local(2025, 3, 9));

    for (auto _ : state) {
        const QList<AttendanceRecord> shown = hub.state().allAttendance();
        if (shown.size() != records) {
            state.SkipWithError("merged list has the wrong size");
            break;
        }
        benchmark::DoNotOptimize(shown.constData());
    }
}
BENCHMARK(BM_AllAttendance)->Arg(2'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    pewmark::setTraceSink([](const QString&) {});
    return pewmark::bench::runBenchmarks(argc, argv);
}
