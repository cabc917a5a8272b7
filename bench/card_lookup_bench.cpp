// The card lookup alone, with a people cache the size of a large church network's directory: through
// the store as a scan sees it, as the bare indexed query, and as the same query forced to scan the
// whole table (what every scan would cost without the index on the card number).
#include "platform/sqlite_connection.h"
#include "store/offline_database.h"
#include "support/run_benchmarks.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace pewmark;

constexpr int kPeople = 100'000;

QString cardOf(int i) {
    return QStringLiteral("%1").arg(0x04000000 + i, 8, 16, QLatin1Char('0')).toUpper();
}

struct FilledStore {
    FilledStore() {
        std::vector<CachedPeopleCompanion> people;
        people.reserve(kPeople);
        for (int i = 0; i < kPeople; ++i) {
            people.push_back({.id = i + 1,
                              .chineseName = QStringLiteral("測試%1").arg(i),
                              .englishName = QStringLiteral("Person %1 Tan").arg(i),
                              .hp = QStringLiteral("09%1").arg(i, 8, 10, QLatin1Char('0')),
                              .nfcNumber = cardOf(i),
                              .congregation = QStringLiteral("Church %1").arg(i % 40)});
        }
        db = std::make_unique<OfflineDatabase>(path());
        QCoro::waitFor(db->cachePeople(std::move(people)));
    }
    QString path() const { return dir.filePath(QStringLiteral("bench.sqlite")); }

    QTemporaryDir dir;
    std::unique_ptr<OfflineDatabase> db;
};

FilledStore& store() {
    static FilledStore filled;
    return filled;
}

// Spread over the directory, so no lookup stops early in a scan.
QString cardFor(int iteration) {
    return cardOf((iteration * 7919) % kPeople);
}

void BM_CardLookupThroughStore(benchmark::State& state) {
    FilledStore& s = store();
    int i = 0;
    for (auto _ : state) {
        const auto found = QCoro::waitFor(s.db->getPersonByNfcNumber(cardFor(i++)));
        if (!found) {
            state.SkipWithError("card not found");
            break;
        }
    }
}
BENCHMARK(BM_CardLookupThroughStore)->Unit(benchmark::kMicrosecond);

void lookUp(benchmark::State& state, const char* sql) {
    FilledStore& s = store();
    SqliteConnection db(s.path());
    SqliteStatement lookup = db.prepare(sql);
    int i = 0;
    for (auto _ : state) {
        lookup.bind(1, cardFor(i++));
        if (!lookup.step()) {
            state.SkipWithError("card not found");
            break;
        }
        lookup.reset();
    }
}

void BM_CardLookupQuery(benchmark::State& state) {
    lookUp(state, "SELECT * FROM cached_people WHERE nfc_number = ?1 LIMIT 1");
}
BENCHMARK(BM_CardLookupQuery)->Unit(benchmark::kMicrosecond);

void BM_CardLookupUnindexedScan(benchmark::State& state) {
    lookUp(state, "SELECT * FROM cached_people NOT INDEXED WHERE nfc_number = ?1 LIMIT 1");
}
BENCHMARK(BM_CardLookupUnindexedScan)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return pewmark::bench::runBenchmarks(argc, argv);
}
