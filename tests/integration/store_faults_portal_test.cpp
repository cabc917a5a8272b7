// The queue on a disk that fills up while the sync engine drains it into the reference portal,
// and on a file that another program holds locked: no row is lost, none is recorded twice.

#include "platform/sqlite_connection.h"
#include "platform/trace.h"
#include "support/await_task.h"
#include "support/full_disk.h"
#include "support/portal_fixture.h"
#include "support/portal_sim_runner.h"
#include "support/store_snapshot.h"
#include "support/stored_queue_row.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::FullDisk;
using test::PortalSimRunner;
using test::readRow;

const QString kDiskFull = QStringLiteral("The disk is full, nothing was saved (database or disk is full)");

class StoreFaultsPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        FullDisk::install();
        setTraceSink([](const QString&) {});
        sim.start();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("attendance_offline.sqlite"));
        test::EngineHarness::Options options;
        options.send = [this](HttpClient& http, HttpRequest r) { return send(http, std::move(r)); };
        chain = std::make_unique<test::EngineHarness>(path, sim.baseUrl(), std::move(options));
        chain->token = QString::fromStdString(sim.login(test::kUsher.username, test::kUsher.password));
        engine().setOnSyncNotification([this](bool success, const std::optional<QString>& message) {
            notices.push_back({success, message});
        });
        engine().setOnRecordSynced([this](std::int64_t rowId, const AttendanceRecord&) { confirmed.push_back(rowId); });
        const QList<DirectoryEntry> people = test::await(api().getAllPeopleForCache());
        for (const DirectoryEntry& entry : people) {
            if (entry.nfcNumber) {
                cards.append(*entry.nfcNumber);
            }
        }
        serviceId = test::await(api().getServices(1)).at(0).id();
    }

    void TearDown() override {
        FullDisk::setFull(false);
        chain.reset();
        setTraceSink({});
    }

    ApiService& api() { return chain->api(); }
    SyncEngine& engine() { return chain->engine(); }
    OfflineDatabase& database() { return chain->database; }

    // Sends a request; once the portal has answered the submission that `afterAnswer` waits for,
    // calls it before the engine sees the answer.
    QCoro::Task<HttpResponse> send(HttpClient& http, HttpRequest request) {
        const bool isSubmission =
            request.method == "POST" && request.url.path().startsWith(QLatin1String("/api/attendances/"));
        HttpResponse response = co_await http.send(std::move(request));
        if (isSubmission && afterAnswer && --answersToWait == 0) {
            afterAnswer();
        }
        co_return response;
    }

    using Queued = test::EngineHarness::Queued;
    Queued queue(int i) { return chain->queue(serviceId, CardSubmission{.cardNumber = cards.at(i)}); }

    struct Notice {
        bool success;
        std::optional<QString> message;
        bool operator==(const Notice&) const = default;
    };

    PortalSimRunner sim{{QStringLiteral("--people"), QStringLiteral("50")}};
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<test::EngineHarness> chain;
    QList<QString> cards;
    std::int64_t serviceId = 0;
    std::function<void()> afterAnswer;
    int answersToWait = 0;
    std::vector<Notice> notices;
    std::vector<std::int64_t> confirmed;
};

// The second row's submission reaches the portal, then the disk refuses to record its answer.
// The row must not read "synced" (its answer was not kept), must not be lost, and once there is
// room it is sent again under the same key: the portal holds each attendance exactly once.
TEST_F(StoreFaultsPortalTest, AnAnswerTheDiskCannotTakeIsFetchedAgainOnceThereIsRoom) {
    struct Case {
        const char* name;
        std::function<void()> fill;
        // Flushes that find the disk still full before space comes back.
        int fullFlushes;
        const char* secondRowWhileFull;
    };
    const Case cases[] = {
        // Only the write of the answer is refused: the row goes straight back to "pending".
        {"one write refused", [] { FullDisk::refuseNextWrites(1); }, 0, "pending"},
        // Nothing can be written, not even the row's way back to "pending".
        {"disk stays full", [] { FullDisk::setFull(true); }, 1, "syncing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        confirmed.clear();
        const Queued first = queue(0);
        const Queued second = queue(1);
        const Queued third = queue(2);
        answersToWait = 2;
        afterAnswer = c.fill;

        test::await(engine().flushQueue());
        afterAnswer = nullptr;
        EXPECT_EQ(readRow(path, first.id).status, "synced");
        EXPECT_EQ(readRow(path, second.id).status, c.secondRowWhileFull);
        EXPECT_FALSE(readRow(path, second.id).serverRecordId.has_value());
        EXPECT_EQ(readRow(path, third.id).status, "pending");
        EXPECT_EQ(sim.attendanceCount(third.key), 0) << "the flush stops at the failing row";
        EXPECT_EQ(engine().lastError(), kDiskFull);
        EXPECT_EQ(notices, (std::vector<Notice>{{false, kDiskFull}})) << "no success notice hides the failure";
        EXPECT_EQ(confirmed, std::vector<std::int64_t>{first.id});

        for (int i = 0; i < c.fullFlushes; ++i) {
            test::await(engine().flushQueue());
            EXPECT_EQ(engine().lastError(), kDiskFull);
            EXPECT_EQ(readRow(path, second.id).status, c.secondRowWhileFull);
        }
        FullDisk::setFull(false);

        notices.clear();
        test::await(engine().flushQueue());
        for (const Queued& row : {first, second, third}) {
            EXPECT_EQ(readRow(path, row.id).status, "synced") << row.key;
            EXPECT_EQ(sim.attendanceCount(row.key), 1) << row.key;
        }
        EXPECT_EQ(confirmed, (std::vector<std::int64_t>{first.id, second.id, third.id}));
        EXPECT_EQ(notices, (std::vector<Notice>{{true, std::nullopt}}));
        EXPECT_EQ(test::await(database().getPendingCount()), 0);
    }
}

// The usher signs in while the disk is full: the engine cannot even open the store, says so, and
// still drains the queue on its own once there is room.
TEST_F(StoreFaultsPortalTest, AnEngineStartedOnAFullDiskCarriesOnOnceThereIsRoom) {
    chain->destroyEngine();
    SyncEngine::Options options;
    options.periodicInterval = 200ms;
    SyncEngine late(
        api(), [this] { return chain->token; }, [] { return true; }, database(), options);
    late.setOnSyncNotification([this](bool success, const std::optional<QString>& message) {
        notices.push_back({success, message});
    });

    FullDisk::setFull(true);
    const std::string error = test::errorOf(late.start());
    EXPECT_EQ(error, "Cannot open the offline store " + QDir::toNativeSeparators(path).toStdString() +
                         ": database or disk is full (the disk is full, nothing was saved)");
    ASSERT_TRUE(test::waitUntil([&] { return !notices.empty(); }, 5000));
    EXPECT_EQ(notices.front(), (Notice{false, QString::fromStdString(error)}));
    FullDisk::setFull(false);

    const Queued row = queue(0);
    ASSERT_TRUE(test::waitUntil([&] { return readRow(path, row.id).status == "synced"; }, 10'000));
    EXPECT_EQ(sim.attendanceCount(row.key), 1);
}

// Another program (a backup tool, a second copy of the scanner) holds the write lock past the
// store's five-second wait.
TEST_F(StoreFaultsPortalTest, AFileHeldByAnotherProgramRefusesPlainlyAndLosesNothing) {
    const Queued first = queue(0);
    const auto before = test::storeSnapshot(path);
    {
        SqliteConnection other(path);
        other.exec("BEGIN IMMEDIATE");
        QElapsedTimer waited;
        waited.start();
        const std::string error = test::errorOf(database().insertPending(
            QStringLiteral("k-locked"), DateTime::currentLocal(), serviceId, CardSubmission{}));
        EXPECT_GE(waited.elapsed(), 4000) << "the store waits for the other program first";
        EXPECT_EQ(error, "The offline store is in use by another program, nothing was changed (database is locked)");
        test::await(engine().flushQueue()); // takes the row, cannot mark it
        EXPECT_EQ(engine().lastError(), QStringLiteral("The offline store is in use by another program, nothing was "
                                                       "changed (database is locked)"));
        EXPECT_EQ(sim.attendanceCount(first.key), 0);
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(test::storeSnapshot(path), before);

    test::await(engine().flushQueue());
    EXPECT_EQ(readRow(path, first.id).status, "synced");
    EXPECT_EQ(sim.attendanceCount(first.key), 1);
    const PendingAttendance later = test::await(
        database().insertPending(QStringLiteral("k-locked"), DateTime::currentLocal(), serviceId, CardSubmission{}));
    EXPECT_EQ(later.status, QStringLiteral("pending"));
}

} // namespace
} // namespace pewmark
