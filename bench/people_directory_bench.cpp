// The people directory refresh of a large church network, end to end against the reference portal:
// N people (100,000 unless "--people=N") in pages of 500, parsed, turned into cache rows and
// written page by page into the store's staging table, which then replaces the cache. The window must keep answering
// meanwhile, so besides the wall time this reports the longest gap between the ticks of a 5 ms timer on the event loop
// ("max_stall_ms"; an idle loop shows about 5).
//
// Then the offline people search over the cached rows, per query shape: the search over the
// directory held in memory, handed to the state hub (searchPeople), beside the way searches ran
// before it ("BM_FindPeopleTrigram": the trigram index where it served, else the LIKE scan, each
// row then built into a Person on the window's thread), run here on a copy of the store that has
// that index.

#include "platform/clock.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/sqlite_connection.h"
#include "platform/trace.h"
#include "portal/api_service.h"
#include "portal/auth_service.h"
#include "state/app_state.h"
#include "store/offline_database.h"
#include "store/people_directory.h"
#include "support/people_option.h"
#include "support/portal_hub.h"
#include "sync/connectivity_service.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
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
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pewmark {
namespace {

int kPeople = 100'000;

// Started once per process.
bench::DemoPortal& portal() {
    static bench::DemoPortal instance(kPeople);
    return instance;
}

double fileMegabytes(const QString& path) {
    return static_cast<double>(QFileInfo(path).size()) / 1e6;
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
    const QString file = storeDir().path() + QStringLiteral("/attendance_offline.sqlite");
    // The replaced table's pages are given back after the refresh, on the store's worker, between
    // whatever else it is asked: how long until the file is its live size and the log empty.
    {
        QElapsedTimer release;
        release.start();
        SqliteConnection probe(file);
        while (release.elapsed() < 120'000 &&
               (probe.queryInt64("PRAGMA freelist_count") > 0 || QFileInfo(file + QStringLiteral("-wal")).size() > 0)) {
            QEventLoop wait;
            QTimer::singleShot(20, &wait, &QEventLoop::quit);
            wait.exec();
        }
        state.counters["release_ms"] = static_cast<double>(release.elapsed());
    }
    state.counters["people"] = kPeople;
    state.counters["max_stall_ms"] = worstStall;
    state.counters["store_mb"] = fileMegabytes(file) + fileMegabytes(file + QStringLiteral("-wal"));
    state.counters["wal_mb"] = fileMegabytes(file + QStringLiteral("-wal"));
    // Free pages (a replaced table's, unless given back) against the pages in use.
    SqliteConnection store(file);
    const std::int64_t pageSize = store.queryInt64("PRAGMA page_size");
    const std::int64_t freePages = store.queryInt64("PRAGMA freelist_count");
    state.counters["store_free_mb"] = static_cast<double>(freePages * pageSize) / 1e6;
    state.counters["store_live_mb"] =
        static_cast<double>((store.queryInt64("PRAGMA page_count") - freePages) * pageSize) / 1e6;
    state.counters["store_per_live"] = state.counters["store_mb"] / state.counters["store_live_mb"];
}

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

// One query of each shape the search box sees.
struct QueryShape {
    const char* name;
    const char* query;
};
const QueryShape kQueryShapes[] = {
    {"one_char", "陳"},              // a common surname character: thousands of people
    {"two_chars", "陳大"},           // a surname and a given-name character
    {"two_letters", "Ch"},           // thousands of English names
    {"surname", "Chan"},             // thousands again
    {"phone_digits", "9123"},        // a phone fragment
    {"card_no_hits", "A1B2"},        // nothing found
    {"birth_date", "850317"},        // six digits: a date of birth as well
    {"given_name", "Priscilla Ch"},  // a longer typed name
    {"wildcard_underscore", "9_23"}, // LIKE's _ keeps its meaning
    {"wildcard_percent", "Lee%5"},   // and %
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

// The offline search as the search box runs it: searchPeople sets the state hub's results and
// notifies. Each call timed from the call to the results being on the hub; the first search after
// the store opened (it reads the directory) is left out, BM_FirstSearchAfterOpen shows it.
void findPeopleOffline(benchmark::State& state, const QueryShape& shape) {
    fillPeopleCache();
    bench::PortalHub hub(QUrl(QStringLiteral("http://127.0.0.1:9")), storeDir().path());
    if (QCoro::waitFor(hub.database.getCachedPeopleCount()) != kPeople) {
        state.SkipWithError("the people cache could not be filled");
        return;
    }
    const QString query = QString::fromUtf8(shape.query);
    QCoro::waitFor(hub.state->findPeople(query));
    double worstStall = 0;
    std::vector<double> times;
    for (auto _ : state) {
        StallMonitor monitor;
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(hub.state->searchPeople(query));
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        worstStall = std::max(worstStall, monitor.maxGapMs());
    }
    state.SetLabel(shape.query);
    state.counters["results"] = static_cast<double>(hub.state->searchResults().size());
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["max_stall_ms"] = worstStall;
}

// --- The search as it ran before the directory was held in memory --------------------------------

QString legacyFile() {
    return storeDir().path() + QStringLiteral("/trigram_copy.sqlite");
}

// A copy of the filled store with the trigram index and the birth-date index that searches used.
void BM_FindPeopleTrigramIndexBuild(benchmark::State& state) {
    fillPeopleCache();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(legacyFile());
        {
            SqliteConnection source(storeFile());
            source.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        QFile::copy(storeFile(), legacyFile());
        SqliteConnection db(legacyFile());
        state.ResumeTiming();
        db.exec("BEGIN IMMEDIATE;"
                "CREATE VIRTUAL TABLE cached_people_search USING fts5(chinese_name, english_name, hp, nfc_number, "
                "content='cached_people', tokenize='trigram', detail='none', columnsize=0);"
                "INSERT INTO cached_people_search (cached_people_search) VALUES ('rebuild');"
                "CREATE INDEX cached_people_birth_date_suffix ON cached_people (substr(birth_date, -8));"
                "COMMIT");
    }
    state.counters["store_mb"] = fileMegabytes(storeFile());
    state.counters["store_with_index_mb"] = fileMegabytes(legacyFile()) + fileMegabytes(legacyFile() + "-wal");
}
BENCHMARK(BM_FindPeopleTrigramIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The former query plan: three or more characters without % or _ through the trigram index, the
// rest through the LIKE scan; every row then built into a Person, which happened on the window's
// thread ("ui_ms").
std::optional<QString> legacyTrigrams(const QString& query) {
    const QByteArray utf8 = query.toUtf8();
    if (utf8.contains('%') || utf8.contains('_') || utf8.contains('\0')) {
        return std::nullopt;
    }
    std::vector<qsizetype> starts;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    if (starts.size() < 3) {
        return std::nullopt;
    }
    starts.push_back(utf8.size());
    const std::size_t trigrams = starts.size() - 3;
    const std::size_t taken = std::min<std::size_t>(trigrams, 12);
    QByteArray expression;
    for (std::size_t k = 0; k < taken; ++k) {
        const std::size_t t = taken == 1 ? 0 : k * (trigrams - 1) / (taken - 1);
        expression +=
            (k > 0 ? " AND " : "") + ('"' + utf8.mid(starts[t], starts[t + 3] - starts[t]).replace('"', "\"\"") + '"');
    }
    return QString::fromUtf8(expression);
}

std::optional<QString> legacyBirthPattern(const QString& query) {
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}"));
    if (!sixDigits.match(query).hasMatch()) {
        return std::nullopt;
    }
    const int month = query.mid(2, 2).toInt();
    const int day = query.mid(4, 2).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    return QStringLiteral("%") + query.mid(0, 2) + "-" + query.mid(2, 2) + "-" + query.mid(4, 2);
}

void findPeopleTrigram(benchmark::State& state, const QueryShape& shape) {
    if (!QFileInfo::exists(legacyFile())) {
        state.SkipWithError("BM_FindPeopleTrigramIndexBuild did not run");
        return;
    }
    SqliteConnection db(legacyFile());
    db.addLikeAnyFunction();
    const QString query = QString::fromUtf8(shape.query);
    const std::optional<QString> trigrams = legacyTrigrams(query);
    const std::optional<QString> birth = legacyBirthPattern(query);
    std::string where = "FROM cached_people WHERE ";
    if (trigrams) {
        where += "rowid IN (SELECT rowid FROM cached_people_search WHERE cached_people_search MATCH ?3";
        where +=
            birth ? " UNION ALL SELECT rowid FROM cached_people WHERE substr(birth_date, -8) = ?4) AND (" : ") AND (";
    }
    where += "like_any(?1, chinese_name, english_name, hp, nfc_number)";
    where += birth ? " OR birth_date LIKE ?2" : "";
    where += trigrams ? ") ORDER BY rowid" : " ORDER BY rowid";
    SqliteStatement s = db.prepare("SELECT id, chinese_name, english_name, identity_number, identity_type, sex, "
                                   "birth_date, email, hp, religion, photo_url, member_card_json, nfc_number, "
                                   "congregation, cached_at " +
                                   where);
    std::vector<double> times;
    std::vector<double> uiTimes;
    qsizetype found = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        s.bind(1, QStringLiteral("%") + query + QStringLiteral("%"));
        if (birth) {
            s.bind(2, *birth);
        }
        if (trigrams) {
            s.bind(3, *trigrams);
            if (birth) {
                s.bind(4, birth->mid(1));
            }
        }
        std::vector<CachedPeopleData> rows;
        while (s.step()) {
            rows.push_back(CachedPeopleData{s.int64(0), s.optionalText(1), s.optionalText(2), s.optionalText(3),
                                            s.optionalText(4), s.optionalInt64(5), s.optionalText(6), s.optionalText(7),
                                            s.optionalText(8), s.optionalInt64(9), s.optionalText(10),
                                            s.optionalText(11), s.optionalText(12), s.optionalText(13),
                                            DateTime::fromSecondsSinceEpoch(s.int64(14))});
        }
        s.reset();
        QElapsedTimer ui;
        ui.start();
        QList<Person> people;
        people.reserve(static_cast<qsizetype>(rows.size()));
        for (const CachedPeopleData& row : rows) {
            people.append(AppState::cachedPersonToModel(row));
        }
        uiTimes.push_back(static_cast<double>(ui.nsecsElapsed()) / 1e6);
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        found = people.size();
    }
    state.SetLabel(std::string(shape.query) + (trigrams ? " (trigram index)" : " (LIKE scan)"));
    state.counters["results"] = static_cast<double>(found);
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["max_stall_ms"] = *std::max_element(uiTimes.begin(), uiTimes.end());
}

// The directory's own search, on a directory read here from the same store, with nothing around it:
// what the search box's path (BM_FindPeopleOffline) costs at the least.
void directorySearch(benchmark::State& state, const QueryShape& shape) {
    fillPeopleCache();
    static std::shared_ptr<const PeopleDirectory> directory;
    if (!directory) {
        SqliteConnection db(storeFile());
        SqliteStatement rows =
            db.prepare("SELECT id, chinese_name, english_name, identity_number, identity_type, sex, birth_date, email, "
                       "hp, religion, photo_url, member_card_json, nfc_number, congregation, cached_at FROM "
                       "cached_people ORDER BY rowid");
        directory = PeopleDirectory::read(rows);
    }
    if (!directory) {
        state.SkipWithError("the directory could not be read");
        return;
    }
    const QString query = QString::fromUtf8(shape.query);
    const QByteArray utf8 = query.toUtf8();
    const std::optional<QString> birth = legacyBirthPattern(query);
    const std::optional<QByteArray> suffix = birth ? std::optional(birth->mid(1).toLatin1()) : std::nullopt;
    std::vector<double> times;
    std::size_t found = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<std::vector<std::uint32_t>> rows = directory->search(utf8, suffix);
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (!rows) {
            state.SkipWithError("the directory declined the query");
            return;
        }
        found = rows->size();
        benchmark::DoNotOptimize(rows->data());
    }
    state.SetLabel(shape.query);
    state.counters["results"] = static_cast<double>(found);
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
}

// The first search after the store opens reads the directory into memory.
void BM_FirstSearchAfterOpen(benchmark::State& state) {
    fillPeopleCache();
    double worstStall = 0;
    for (auto _ : state) {
        bench::PortalHub hub(QUrl(QStringLiteral("http://127.0.0.1:9")), storeDir().path());
        QCoro::waitFor(hub.database.getCachedPeopleCount());
        StallMonitor monitor;
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(hub.state->searchPeople(QStringLiteral("Chan")));
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        worstStall = std::max(worstStall, monitor.maxGapMs());
    }
    state.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_FirstSearchAfterOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The directory in memory: reading it (part of every refresh and of the first search after open)
// and the memory it holds.
void BM_PeopleDirectoryRead(benchmark::State& state) {
    fillPeopleCache();
    SqliteConnection db(storeFile());
    std::size_t bytes = 0;
    for (auto _ : state) {
        SqliteStatement rows =
            db.prepare("SELECT id, chinese_name, english_name, identity_number, identity_type, sex, birth_date, email, "
                       "hp, religion, photo_url, member_card_json, nfc_number, congregation, cached_at FROM "
                       "cached_people ORDER BY rowid");
        const auto directory = PeopleDirectory::read(rows);
        bytes = directory ? directory->footprint() : 0;
    }
    state.counters["directory_mb"] = static_cast<double>(bytes) / 1e6;
    state.counters["people"] = kPeople;
}
BENCHMARK(BM_PeopleDirectoryRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The scan statement alone on a connection of its own (CPU time is this thread's): LIKE once per
// column against like_any once per row, as the fallback scan runs it.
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
BENCHMARK(BM_PeopleScanStatement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pewmark::kPeople = pewmark::bench::takePeopleOption(argc, argv, pewmark::kPeople);
    // As in the application: trace lines go nowhere, so printing them does not count as a stall.
    pewmark::setTraceSink([](const QString&) {});
    // A million-person refresh takes a minute: once is enough there.
    benchmark::RegisterBenchmark("BM_SyncPeopleCache", pewmark::BM_SyncPeopleCache)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(pewmark::kPeople > 200'000 ? 1 : 3)
        ->UseRealTime();
    for (const pewmark::QueryShape& shape : pewmark::kQueryShapes) {
        benchmark::RegisterBenchmark((std::string("BM_FindPeopleOffline/") + shape.name).c_str(),
                                     pewmark::findPeopleOffline, shape)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_DirectorySearch/") + shape.name).c_str(),
                                     pewmark::directorySearch, shape)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_FindPeopleTrigram/") + shape.name).c_str(),
                                     pewmark::findPeopleTrigram, shape)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(pewmark::kPeople > 200'000 ? 5 : 20)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
