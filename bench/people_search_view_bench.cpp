// Showing a people search's hits: a one- or two-letter query over a big directory matches tens of
// thousands of people, and the result list must appear without freezing the window. A widget per
// hit took 0.6 s for 25,000; the list model builds only the rows on screen.

#include "state/app_state.h"
#include "store/offline_database.h"
#include "support/offline_hub.h"
#include "support/run_benchmarks.h"
#include "theme/app_theme.h"
#include "widgets/people_search_card.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace pewmark {

namespace {

// From the hub's notification to the card drawn: `hits` people found by a real offline search.
void BM_ShowSearchHits(benchmark::State& state) {
    const int hits = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    OfflineDatabase database(dir.path() + QStringLiteral("/attendance_offline.sqlite"));
    bench::OfflineHub hub(database);
    const Church church(1, QStringLiteral("Grace"), Region(1, QStringLiteral("North"), QString(), QString()), 1,
                        QString(), QString());
    hub.state().selection().choose(church, Service(10, QStringLiteral("Sunday"), church, QString(), QString()));
    hub.state().notify();

    std::vector<CachedPeopleCompanion> people;
    people.reserve(static_cast<std::size_t>(hits));
    for (int i = 0; i < hits; ++i) {
        people.push_back(CachedPeopleCompanion{.id = i + 1,
                                               .chineseName = QStringLiteral("陳%1").arg(i),
                                               .englishName = QStringLiteral("Daniel %1").arg(i),
                                               .hp = QStringLiteral("9%1").arg(i, 7, 10, QLatin1Char('0')),
                                               .nfcNumber = QStringLiteral("CARD%1").arg(i)});
    }
    QCoro::waitFor(database.cachePeople(std::move(people)));
    QCoro::waitFor(hub.state().searchPeople(QStringLiteral("Daniel")));
    const PeopleList found = hub.state().searchResults();
    if (found.size() != hits) {
        state.SkipWithError("the search found the wrong number of people");
        return;
    }

    PeopleSearchCard card(hub.state(), {}, [](const Person&) {});
    card.resize(480, 400);
    card.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        hub.state().clearSearchResults();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        hub.state().peopleSearch().setSearchResults(found);
        hub.state().notify();
        card.refresh();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(card.grab());
    }
    state.SetLabel(QStringLiteral("%1 hits").arg(hits).toStdString());
}
BENCHMARK(BM_ShowSearchHits)->Arg(25'000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    return pewmark::bench::runWidgetBenchmarks(argc, argv);
}
