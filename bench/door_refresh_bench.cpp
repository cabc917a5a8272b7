// What a door's background refresh and the headcount cost at the size of a big service's day: the
// newest page folded into the day's records (every 15 s), the headcount and a search row's "In at"
// mark (on every redraw).

#include "platform/trace.h"
#include "state/app_state.h"
#include "state/day_check_ins.h"
#include "store/offline_database.h"
#include "support/offline_hub.h"
#include "support/run_benchmarks.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace pewmark {

namespace {

const Church kChurch(1, QStringLiteral("Grace"), Region(1, QStringLiteral("North"), QString(), QString()), 1, QString(),
                     QString());
const Service kService(10, QStringLiteral("Sunday"), kChurch, QString(), QString());

// `count` records of the day, newest first, one a few seconds apart from 09:00.
QList<AttendanceRecord> dayOf(int count, const DateTime& start) {
    QList<AttendanceRecord> records;
    for (int i = count - 1; i >= 0; --i) {
        const Person person(Person::Fields{.id = i + 1,
                                           .chineseName = QStringLiteral("人%1").arg(i),
                                           .photoUrl = QStringLiteral("https://photos.example.org/%1.jpg").arg(i)});
        records.append(
            AttendanceRecord(1'000'000 + i, person, kService, start.addSeconds(i * 3), QStringLiteral("nfc_card")));
    }
    return records;
}

// A day held, and a newest page of 20 of which two are new.
void BM_MergeNewestPage(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const DateTime start = DateTime::local(2025, 3, 9, 9, 0);
    const QList<AttendanceRecord> held = dayOf(records, start);
    const QList<AttendanceRecord> newer = dayOf(records + 2, start);
    const QList<AttendanceRecord> page = newer.mid(0, 20);
    DayCheckIns known;
    known.reset(kService.id(), QDate(2025, 3, 9));
    for (auto _ : state) {
        state.PauseTiming();
        known.replace(held);
        state.ResumeTiming();
        if (!known.merge(page, records + 2, false)) {
            state.SkipWithError("the merged day disagrees with the count");
            break;
        }
    }
}
BENCHMARK(BM_MergeNewestPage)->Arg(2'000)->Unit(benchmark::kMillisecond);

void BM_HeadcountAndMarks(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    OfflineDatabase database(dir.path() + QStringLiteral("/attendance_offline.sqlite"));
    bench::OfflineHub hub(database);
    // Today, so the headcount's day is the records' day.
    const DateTime start = DateTime::currentLocal().startOfLocalDay().addSeconds(9 * 3600);
    hub.state().selection().choose(kService.congregation(), kService);
    hub.state().notify();
    hub.state().dayCheckIns().replace(dayOf(records, start));
    for (auto _ : state) {
        const Headcount count = hub.state().headcount();
        if (count.people != records) {
            state.SkipWithError("wrong headcount");
            break;
        }
        // The rows a search shows at a time.
        for (std::int64_t id = 1; id <= 8; ++id) {
            benchmark::DoNotOptimize(hub.state().checkInToday(id));
        }
    }
}
BENCHMARK(BM_HeadcountAndMarks)->Arg(2'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    pewmark::setTraceSink([](const QString&) {});
    return pewmark::bench::runBenchmarks(argc, argv);
}
