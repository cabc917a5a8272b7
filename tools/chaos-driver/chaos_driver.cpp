// A headless door scanner for the crash-and-fault run. It opens the real offline store in a
// directory, signs in, selects the first service of the signed-in church and scans cached cards
// through the state hub, flushing the queue as it goes, until it has scanned its share and the
// queue is drained. It may be killed at any moment and started again: a scan counts as done once
// its queue row exists, so a new start carries on with the first card that has no row.
//
//   chaos-driver --portal URL --data-dir DIR --username NAME --scans N [--prepare | --check | --keys]
//
// The password comes from PEWMARK_CHAOS_PASSWORD so it never shows in a process listing.
//   --prepare  downloads the people directory into the store and exits.
//   --check    prints the queue's rows by status; exits 1 unless N rows exist, all synced.
//   --keys     prints the idempotency key of every queue row, one a line.

#include "models/auth.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "state/app_state.h"
#include "state/session.h"
#include "store/offline_database.h"
#include "sync/connectivity_service.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace pewmark {
namespace {

struct DriverOptions {
    QUrl portal;
    QString dataDir;
    QString username;
    QString password;
    // The total wanted in the store over all starts, not the number for this start.
    int scans = 0;
    bool prepare = false;
    bool check = false;
    bool keys = false;
    std::chrono::milliseconds requestTimeout{1'500};
};

// Flushes after each line, because stdout is buffered when piped and a killed process would lose
// the lines still held back.
void say(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Read-only queries beside the store's own connection (the file runs in WAL mode, so a reader never
// blocks the writer). The store has no listing of every row; these are the driver's own bookkeeping.
class StoreReader {
public:
    explicit StoreReader(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and null only when it
            // could not allocate one. The message belongs to the handle, so it is copied before
            // the close. The destructor does not run for a constructor that throws, hence the
            // close here.
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error("cannot open the store for reading: " + message);
        }
        sqlite3_busy_timeout(m_db, 5'000);
    }
    ~StoreReader() { sqlite3_close(m_db); }
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    // Runs one statement and returns its whole result as text, with SQL NULL as a null QString.
    // Callers index columns by their position in the SELECT, so a changed column list must be
    // matched there.
    std::vector<std::vector<QString>> rows(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("query failed: ") + sqlite3_errmsg(m_db));
        }
        std::vector<std::vector<QString>> result;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<QString> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row.push_back(text ? QString::fromUtf8(text) : QString());
            }
            result.push_back(std::move(row));
        }
        // Finalized before the error check so that the statement is released on both paths. The
        // loop ends on any code other than SQLITE_ROW, and only SQLITE_DONE means the result is
        // complete.
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) {
            throw std::runtime_error(std::string("query failed: ") + sqlite3_errmsg(m_db));
        }
        return result;
    }

    // The cards to scan, in a fixed order: numbers only one cached person holds, one card per person.
    QStringList cards(int limit) {
        QStringList cards;
        QSet<QString> people;
        // HAVING leaves one row per group, so MIN(id) is simply the holder's id. A person with
        // cards A1 and B2 yields two rows, A1 first, and the set below keeps only A1.
        for (const auto& row : rows("SELECT nfc_number, MIN(id) FROM cached_people "
                                    "WHERE nfc_number IS NOT NULL AND nfc_number <> '' "
                                    "GROUP BY nfc_number HAVING COUNT(*) = 1 ORDER BY MIN(id), nfc_number")) {
            if (cards.size() == limit) {
                break;
            }
            if (!people.contains(row[1])) {
                people.insert(row[1]);
                cards.append(row[0]);
            }
        }
        return cards;
    }

    // Rows of any status count, so a card whose row has failed is treated as scanned and is not
    // scanned again.
    QSet<QString> scannedCards() {
        QSet<QString> cards;
        for (const auto& row : rows("SELECT card_number FROM pending_attendances WHERE card_number IS NOT NULL")) {
            cards.insert(row[0]);
        }
        return cards;
    }

    // A status without rows is absent from the map rather than present with 0, which callers must
    // allow for.
    std::map<QString, int> statusCounts() {
        std::map<QString, int> counts;
        for (const auto& row : rows("SELECT status, COUNT(*) FROM pending_attendances GROUP BY status")) {
            counts[row[0]] = row[1].toInt();
        }
        return counts;
    }

private:
    sqlite3* m_db = nullptr;
};

// Three pending and five synced rows give "rows=8 pending=3 synced=5"; the map's ordering sorts
// the statuses by name.
QString countsText(const std::map<QString, int>& counts) {
    QStringList parts;
    int total = 0;
    for (const auto& [status, count] : counts) {
        parts.append(QStringLiteral("%1=%2").arg(status).arg(count));
        total += count;
    }
    return QStringLiteral("rows=%1 %2").arg(total).arg(parts.join(QLatin1Char(' ')));
}

// Polls every 50 ms without blocking the event loop, which the awaited work needs to make
// progress. The condition is taken by value so that it lives in the coroutine frame across
// suspensions. It is tested before the deadline, so one that comes true during the last sleep
// still succeeds.
QCoro::Task<bool> waitFor(std::function<bool()> condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            co_return false;
        }
        co_await QCoro::sleepFor(50ms);
    }
    co_return true;
}

// Owns the store, the services and the session for one run. run() is a member coroutine that uses
// these members after each suspension, so the driver must outlive the task it returns.
class Driver {
public:
    explicit Driver(DriverOptions options)
        : m_options(std::move(options))
        , m_storePath(QDir(m_options.dataDir).filePath(QStringLiteral("attendance_offline.sqlite")))
        , m_database(m_storePath)
        , m_auth(std::make_shared<InMemorySecureStore>(), m_options.portal)
        , m_connectivity(m_options.portal, nullptr, connectivityOptions()) {
        Session::Options sessionOptions;
        sessionOptions.state.api.baseUrl = m_options.portal;
        sessionOptions.state.api.requestTimeout = m_options.requestTimeout;
        sessionOptions.syncEngine.periodicInterval = 500ms;
        m_session = std::make_unique<Session>(m_auth, m_connectivity, m_database, m_preferences, sessionOptions);
        m_engine = &m_session->syncEngine();
        m_state = &m_session->state();
    }

    // Teardown runs from user to used: the session was given the auth, connectivity and database
    // objects, so it goes before the first two are disposed. The two raw pointers lead into the
    // session and are cleared ahead of it.
    ~Driver() {
        m_state = nullptr;
        m_engine = nullptr;
        m_session.reset();
        m_connectivity.dispose();
        m_auth.dispose();
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The result is the process exit code: 0 for success, 1 when the mode ran but its goal was not
    // met, 2 for any exception derived from std::exception.
    QCoro::Task<int> run() {
        try {
            // The first store operation opens the file and brings it to the current schema.
            co_await m_database.getPendingCount();
            // These modes only read the store, so they return before sign-in and need neither
            // portal nor password.
            if (m_options.check || m_options.keys) {
                co_return check();
            }
            co_await signIn();
            if (m_options.prepare) {
                co_return co_await prepare();
            }
            // Awaited here instead of handing the task on, so that an exception from the scan
            // reaches the catch below.
            co_return co_await scanAndFlush();
        } catch (const std::exception& error) {
            say(QStringLiteral("error: %1").arg(QString::fromUtf8(error.what())));
            co_return 2;
        }
    }

private:
    // Static because the constructor's initializer list calls it before the driver is fully built.
    static ConnectivityService::Options connectivityOptions() {
        ConnectivityService::Options options;
        options.probeTimeout = 3s;
        options.recheckInterval = 500ms;
        options.recheckBackoff = {};
        options.watchPlatformNotifications = false;
        return options;
    }

    // With --keys the rows are listed and nothing is judged, even if --check is given too.
    int check() {
        StoreReader reader(m_storePath);
        if (m_options.keys) {
            for (const auto& row : reader.rows("SELECT idempotency_key FROM pending_attendances ORDER BY id")) {
                say(row[0]);
            }
            return 0;
        }
        const std::map<QString, int> counts = reader.statusCounts();
        say(countsText(counts));
        int total = 0;
        for (const auto& entry : counts) {
            total += entry.second;
        }
        const auto synced = counts.find(QStringLiteral("synced"));
        // Both the total and the synced count must match. For N=100, 99 synced and 1 failed add up
        // to 100 rows but still give 1, as does a store with 100 synced rows and one extra
        // pending.
        return total == m_options.scans && synced != counts.end() && synced->second == total ? 0 : 1;
    }

    QCoro::Task<> signIn() {
        const QString username = m_options.username;
        const QString password = m_options.password;
        m_user = co_await m_auth.login(username, password);
        bool online = false;
        // Up to 19 failed probes are tolerated, since injected faults can hit the probe as well;
        // the first success ends the loop.
        for (int attempt = 0; attempt < 20 && !online; ++attempt) {
            online = co_await m_connectivity.checkConnectivity();
        }
        if (!online) {
            throw std::runtime_error("the portal cannot be reached");
        }
    }

    QCoro::Task<int> prepare() {
        co_await m_state->syncPeopleCache();
        // Success is judged by what the store holds after the sync, as an empty directory would
        // leave nothing to scan.
        const std::int64_t people = co_await m_database.getCachedPeopleCount();
        say(QStringLiteral("cached people: %1").arg(people));
        co_return people > 0 ? 0 : 1;
    }

    QCoro::Task<int> scanAndFlush() {
        QStringList cards;
        QSet<QString> done;
        {
            // The inner block closes this reader before the engine starts working on the store.
            StoreReader reader(m_storePath);
            cards = reader.cards(m_options.scans);
            done = reader.scannedCards();
        }
        // cards() stops at the limit, so a shorter list means the cache is too small. Failing here
        // comes before any new scan is queued.
        if (cards.size() < m_options.scans) {
            throw std::runtime_error(QStringLiteral("only %1 distinct cached cards for %2 scans; cache more people")
                                         .arg(cards.size())
                                         .arg(m_options.scans)
                                         .toStdString());
        }
        co_await m_engine->start();

        AppState* state = m_state;
        state->initialize(m_user);
        const std::function<bool()> servicesLoaded = [state] {
            // A finished load is not enough: first() below requires a non-empty list.
            return !state->isLoadingServices() && !state->services().isEmpty() && state->selectedChurch();
        };
        if (!co_await waitFor(servicesLoaded, 60s)) {
            throw std::runtime_error("the church's services did not load");
        }
        // Copied, because the state's list may change while selectService is suspended.
        const Service service = state->services().first();
        co_await state->selectService(service);

        // Drives only the progress text and the flush points; done decides which cards are
        // skipped. A start that finds 37 rows flushes after three new scans, at 40.
        int scanned = static_cast<int>(done.size());
        say(QStringLiteral("resuming: %1 of %2 scans already queued").arg(scanned).arg(m_options.scans));
        for (const QString& card : cards) {
            if (done.contains(card)) {
                continue;
            }
            co_await state->processCardInput(card);
            // A refused scan ends the run with exit code 2, since carrying on would leave the
            // queue short of its share.
            if (state->attendanceError()) {
                throw std::runtime_error(
                    QStringLiteral("scan of %1 refused: %2").arg(card, *state->attendanceError()).toStdString());
            }
            ++scanned;
            if (scanned % 20 == 0) {
                std::map<QString, int> counts;
                {
                    StoreReader reader(m_storePath);
                    // Counted before the flush, so the line shows the backlog the flush is about
                    // to work on.
                    counts = reader.statusCounts();
                }
                say(QStringLiteral("scanned %1/%2, flushing: %3")
                        .arg(scanned)
                        .arg(m_options.scans)
                        .arg(countsText(counts)));
                co_await m_engine->flushQueue();
            }
        }
        say(QStringLiteral("all %1 scans queued; draining").arg(m_options.scans));

        // Faults end a flush early; keep flushing until every row is through.
        const auto deadline = std::chrono::steady_clock::now() + 30min;
        while (true) {
            std::map<QString, int> counts;
            {
                StoreReader reader(m_storePath);
                counts = reader.statusCounts();
            }
            // operator[] adds a missing status with 0, which is why counts is not const. The added
            // entries also reach the text: 100 synced rows print as "rows=100 pending=0 synced=100
            // syncing=0".
            const bool drained = counts[QStringLiteral("pending")] == 0 && counts[QStringLiteral("syncing")] == 0;
            // The rows can be settled while the engine is still finishing a pass, so both must
            // hold before the run ends.
            if (drained && !m_engine->isSyncing()) {
                say(QStringLiteral("drained: %1").arg(countsText(counts)));
                // Failed rows do not hold up the drain, but a single one turns the exit code into
                // 1.
                co_return counts[QStringLiteral("failed")] == 0 ? 0 : 1;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                say(QStringLiteral("gave up draining: %1").arg(countsText(counts)));
                co_return 1;
            }
            say(QStringLiteral("flushing: %1").arg(countsText(counts)));
            // Probes again when the last known state is offline, so that the flush below starts
            // from a fresh answer.
            if (!m_connectivity.isOnline()) {
                co_await m_connectivity.checkConnectivity();
            }
            co_await m_engine->flushQueue();
            // Keeps the loop from spinning when a flush returns at once, and gives the event loop
            // a turn.
            co_await QCoro::sleepFor(20ms);
        }
    }

    // Declaration order is initialization order: m_storePath is built from m_options, and
    // m_database from m_storePath. Moving one of them up would make it read a member that is not
    // yet constructed.
    DriverOptions m_options;
    QString m_storePath;
    OfflineDatabase m_database;
    AuthService m_auth;
    ConnectivityService m_connectivity;
    InMemoryPreferences m_preferences;
    std::unique_ptr<Session> m_session;
    // The session's.
    SyncEngine* m_engine = nullptr;
    AppState* m_state = nullptr;
    // Empty until signIn() has succeeded; scanAndFlush() passes it to the app state, so sign-in
    // has to come first.
    std::optional<AuthUser> m_user;
};

// Two kinds of failure: an unknown option or a missing value throws with a specific message, while
// an incomplete or out-of-range set returns nullopt and main prints the usage text.
std::optional<DriverOptions> parse(const QStringList& args) {
    DriverOptions options;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                throw std::invalid_argument(QStringLiteral("%1 needs a value").arg(arg).toStdString());
            }
            // Advances the caller's index, so the loop does not read the value again as an option.
            return args[++i];
        };
        if (arg == QLatin1String("--portal")) {
            options.portal = QUrl(value());
        } else if (arg == QLatin1String("--data-dir")) {
            options.dataDir = value();
        } else if (arg == QLatin1String("--username")) {
            options.username = value();
        } else if (arg == QLatin1String("--scans")) {
            // toInt() gives 0 for text that is not a number, so "--scans abc" is turned down by
            // the range check below in the modes that need a count.
            options.scans = value().toInt();
        } else if (arg == QLatin1String("--request-timeout-ms")) {
            options.requestTimeout = std::chrono::milliseconds(value().toInt());
        } else if (arg == QLatin1String("--prepare")) {
            options.prepare = true;
        } else if (arg == QLatin1String("--check")) {
            options.check = true;
        } else if (arg == QLatin1String("--keys")) {
            options.keys = true;
        } else {
            throw std::invalid_argument(QStringLiteral("unknown option %1").arg(arg).toStdString());
        }
    }
    options.password = qEnvironmentVariable("PEWMARK_CHAOS_PASSWORD");
    const bool needsPortal = !options.check && !options.keys;
    // --check needs a scan count to compare with, although it needs no portal; --prepare needs the
    // portal but no count; --keys needs only the data directory.
    if (options.dataDir.isEmpty() || (needsPortal && (!options.portal.isValid() || options.username.isEmpty())) ||
        (!options.prepare && !options.keys && options.scans <= 0) || options.requestTimeout <= 0ms) {
        return std::nullopt;
    }
    return options;
}

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::optional<pewmark::DriverOptions> options;
    try {
        options = pewmark::parse(QCoreApplication::arguments());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    if (!options) {
        std::fprintf(stderr, "usage: chaos-driver --portal URL --data-dir DIR --username NAME --scans N "
                             "[--request-timeout-ms MS] [--prepare | --check | --keys]\n"
                             "the password is read from PEWMARK_CHAOS_PASSWORD\n");
        return 2;
    }
    // The app's trace is thousands of lines per run; it is only wanted when a run is being debugged.
    if (qEnvironmentVariableIsSet("PEWMARK_CHAOS_TRACE")) {
        pewmark::setTraceSink([](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); });
    } else {
        pewmark::setTraceSink(nullptr);
    }
    // Has to precede the driver, whose store file lies in this directory. A directory that already
    // exists is left as it is, which is what lets a restart find its queue.
    QDir().mkpath(options->dataDir);
    auto driver = std::make_unique<pewmark::Driver>(*options);
    // Runs an event loop until the coroutine finishes, so timers and network replies are served
    // meanwhile. The driver is destroyed only afterwards, while the application object still
    // exists.
    const int status = QCoro::waitFor(driver->run());
    driver.reset();
    return status;
}
