// Offline store speed: refilling the people directory, card lookups and people searches, measured
// through the store's own tasks (worker hop included), as the app sees them.
#include "platform/sqlite_connection.h"
#include "store/offline_database.h"
#include "support/run_benchmarks.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace pewmark;

std::vector<CachedPeopleCompanion> directory(int size) {
    std::vector<CachedPeopleCompanion> people;
    people.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        people.push_back({.id = i + 1,
                          .chineseName = QStringLiteral("測試%1").arg(i),
                          .englishName = QStringLiteral("Person %1 Tan").arg(i),
                          .birthDate = QStringLiteral("19%1-%2-%3")
                                           .arg(50 + i % 50)
                                           .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                           .arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                          .hp = QStringLiteral("09%1").arg(i, 8, 10, QLatin1Char('0')),
                          .photoUrl = QStringLiteral("https://photos.example.org/%1.jpg").arg(i),
                          .nfcNumber = QStringLiteral("%1").arg(0x04000000 + i, 8, 16, QLatin1Char('0')).toUpper(),
                          .congregation = QStringLiteral("Church %1").arg(i % 40)});
    }
    return people;
}

// One filled store per directory size, kept for the whole run.
struct FilledStore {
    QTemporaryDir dir;
    std::unique_ptr<OfflineDatabase> db;
    int size = 0;
};

FilledStore& storeOf(int size) {
    static std::map<int, std::unique_ptr<FilledStore>> stores;
    auto& slot = stores[size];
    if (!slot) {
        slot = std::make_unique<FilledStore>();
        slot->size = size;
        slot->db = std::make_unique<OfflineDatabase>(slot->dir.filePath(QStringLiteral("bench.sqlite")));
        QCoro::waitFor(slot->db->cachePeople(directory(size)));
    }
    return *slot;
}

void BM_CachePeople(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    OfflineDatabase db(dir.filePath(QStringLiteral("bench.sqlite")));
    const std::vector<CachedPeopleCompanion> people = directory(size);
    for (auto _ : state) {
        QCoro::waitFor(db.cachePeople(people));
    }
    state.SetItemsProcessed(state.iterations() * size);
}
BENCHMARK(BM_CachePeople)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetPersonByNfcNumber(benchmark::State& state) {
    FilledStore& store = storeOf(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        // Spread over the directory, found and not found alike.
        const QString card =
            QStringLiteral("%1").arg(0x04000000 + (i * 7919) % (store.size * 2), 8, 16, QLatin1Char('0')).toUpper();
        benchmark::DoNotOptimize(QCoro::waitFor(store.db->getPersonByNfcNumber(card)));
        ++i;
    }
}
BENCHMARK(BM_GetPersonByNfcNumber)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The same lookup as plain SQL on a connection of its own: the query's share of the time above,
// without the hop to the store's worker thread and back.
void BM_NfcLookupQueryOnly(benchmark::State& state) {
    FilledStore& store = storeOf(static_cast<int>(state.range(0)));
    SqliteConnection db(store.dir.filePath(QStringLiteral("bench.sqlite")));
    SqliteStatement lookup = db.prepare("SELECT id, english_name FROM cached_people WHERE nfc_number = ?1 LIMIT 1");
    int i = 0;
    for (auto _ : state) {
        lookup.bind(
            1, QStringLiteral("%1").arg(0x04000000 + (i * 7919) % (store.size * 2), 8, 16, QLatin1Char('0')).toUpper());
        benchmark::DoNotOptimize(lookup.step());
        lookup.reset();
        ++i;
    }
}
BENCHMARK(BM_NfcLookupQueryOnly)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_SearchPeopleCache(benchmark::State& state) {
    FilledStore& store = storeOf(static_cast<int>(state.range(0)));
    // A typical typed name fragment ("Person 12..."); matches about one person in a hundred.
    const QString query = state.range(1) == 0 ? QStringLiteral("son 12") : QStringLiteral("500521");
    std::size_t found = 0;
    for (auto _ : state) {
        found = QCoro::waitFor(store.db->searchPeopleCache(query)).size();
    }
    state.counters["rows"] = static_cast<double>(found);
}
// Second argument: 0 = a name fragment, 1 = a six-digit date of birth (adds the birth_date pattern).
BENCHMARK(BM_SearchPeopleCache)
    ->Args({10'000, 0})
    ->Args({100'000, 0})
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return pewmark::bench::runBenchmarks(argc, argv);
}
