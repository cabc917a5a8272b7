// Draining 1,000 queued card scans into the reference portal on loopback, against the same HTTP
// client sending the same card attendances as plain sequential POSTs. The drain's extra cost is the
// store: each row is marked syncing and then synced with a durable commit.
#include "models/attendance_time.h"
#include "platform/http_client.h"
#include "platform/trace.h"
#include "portal/api_service.h"
#include "store/offline_database.h"
#include "support/run_benchmarks.h"
#include "sync/sync_engine.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace {

using namespace pewmark;

// Rows per iteration in both benchmarks, so their rates compare directly.
constexpr int kRows = 1'000;

// One portal-sim on a free port for the whole run, signed in as an usher of church 1.
struct Portal {
    Portal() {
        process.start(QStringLiteral(PORTAL_SIM_BIN),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), dataDir.path(),
                       QStringLiteral("--people"), QStringLiteral("300")});
        if (!process.waitForStarted(10'000)) {
            throw std::runtime_error("portal-sim did not start");
        }
        // Waits in steps of 100 ms for one whole line, since readLine could otherwise return part
        // of one. If the process exits, the wait ends early instead of running out the 60 seconds.
        QDeadlineTimer deadline(60'000);
        while (!process.canReadLine()) {
            if (deadline.hasExpired() || process.state() != QProcess::Running) {
                throw std::runtime_error("portal-sim did not come up");
            }
            process.waitForReadyRead(100);
        }
        // Port 0 lets the system pick a free port, so the address has to be read from the printed
        // line. Capture 1 is the scheme, host and port without the words ahead of them.
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        const auto match = listening.match(QString::fromUtf8(process.readLine()));
        if (!match.hasMatch()) {
            throw std::runtime_error("unexpected first line from portal-sim");
        }
        baseUrl = QUrl(match.captured(1));

        HttpRequest login;
        login.method = "POST";
        login.url = baseUrl.resolved(QUrl(QStringLiteral("/auth/login/")));
        login.headers = {{"Content-Type", "application/json"}};
        login.body = R"({"username":"grace_usher","password":"demo-usher-2026"})";
        const HttpResponse reply = QCoro::waitFor(http.send(std::move(login)));
        // A reply without an access string makes at() or get() throw, so a refused login stops the
        // set-up here.
        token = QString::fromStdString(nlohmann::json::parse(reply.body.toStdString()).at("access").get<std::string>());

        ApiService::Options options;
        options.baseUrl = baseUrl;
        // Both callbacks capture this, so the Portal must stay where it was built. The token is
        // read afresh on each call.
        api = std::make_unique<ApiService>([this](HttpRequest r) { return http.send(std::move(r)); },
                                           [this]() -> std::optional<QString> { return token; }, options);
        for (const DirectoryEntry& entry : QCoro::waitFor(api->getAllPeopleForCache())) {
            if (entry.nfcNumber) {
                cards.append(*entry.nfcNumber);
            }
        }
        serviceId = QCoro::waitFor(api->getServices(1)).at(0).id();
    }
    ~Portal() {
        // The API service goes first because its sender calls into http. Waiting after the kill
        // lets the process end before dataDir removes its directory.
        api.reset();
        http.close();
        process.kill();
        process.waitForFinished(10'000);
    }

    QTemporaryDir dataDir;
    QProcess process;
    QUrl baseUrl;
    HttpClient http;
    QString token;
    std::unique_ptr<ApiService> api;
    QList<QString> cards;
    std::int64_t serviceId = 0;
};

// Built on the first call, which the benchmarks make ahead of their timed loops, so start-up,
// sign-in and the directory download stay off the clock. Later calls share the same cards and
// service.
Portal& portal() {
    static Portal p;
    return p;
}

void BM_SyncDrain1000Rows(benchmark::State& state) {
    Portal& p = portal();
    QTemporaryDir dir;
    OfflineDatabase database(dir.filePath(QStringLiteral("queue.sqlite")));
    SyncEngine engine(
        *p.api, [&p]() -> std::optional<QString> { return p.token; }, [] { return true; }, database);
    for (auto _ : state) {
        state.PauseTiming();
        // Queueing is not timed. Each row gets its own UUID, so a card that comes round again is
        // still a separate entry. With 300 cards, row 300 takes card 0 again, and 1,000 rows use
        // the first 100 cards four times and the other 200 three times. The list must not be
        // empty, as its size is the divisor.
        for (int i = 0; i < kRows; ++i) {
            QCoro::waitFor(database.insertPending(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                  DateTime::currentLocal(), p.serviceId,
                                                  CardSubmission{.cardNumber = p.cards.at(i % p.cards.size())}));
        }
        state.ResumeTiming();
        QCoro::waitFor(engine.flushQueue());
        state.PauseTiming();
        // A flush that leaves rows pending has not done the whole job, so its time must not count
        // as a result.
        if (QCoro::waitFor(database.getPendingCount()) != 0) {
            state.SkipWithError("rows left unsynced");
            break;
        }
        state.ResumeTiming();
    }
    engine.dispose();
    // Total rows over elapsed time: 3 iterations taking 6 seconds give 3,000 / 6 = 500 rows per
    // second.
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
// Real time, because the portal works in another process whose share this one's CPU time leaves
// out. The rate counter divides by the same clock.
BENCHMARK(BM_SyncDrain1000Rows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SequentialCardPosts1000(benchmark::State& state) {
    Portal& p = portal();
    const QUrl url = p.baseUrl.resolved(QUrl(QStringLiteral("/api/attendances/card/")));
    for (auto _ : state) {
        // Building the body and the idempotency key is timed here, while the drain's rows are
        // queued off the clock.
        for (int i = 0; i < kRows; ++i) {
            const nlohmann::ordered_json body{{"card_nfc_number", p.cards.at(i % p.cards.size()).toStdString()},
                                              {"service_id", p.serviceId},
                                              {"time", attendanceTimeToJson(DateTime::currentLocal()).toStdString()}};
            HttpRequest request;
            request.method = "POST";
            request.url = url;
            request.headers = {{"Content-Type", "application/json"},
                               {"Authorization", "Bearer " + p.token.toUtf8()},
                               {"X-Idempotency-Key", QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()}};
            request.body = QByteArray::fromStdString(body.dump());
            // Only 201 counts as accepted; the first other status ends the benchmark with an error
            // and no rate.
            if (QCoro::waitFor(p.http.send(std::move(request))).status != 201) {
                state.SkipWithError("POST refused");
                return;
            }
        }
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequentialCardPosts1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The app runs without a trace; writing one would add console time to every row.
    setTraceSink([](const QString&) {});
    return pewmark::bench::runBenchmarks(argc, argv);
}
