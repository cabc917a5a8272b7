// The sync engine draining a real queue file into the reference portal server, including a server
// that dies in the middle of a flush.

#include "platform/trace.h"
#include "support/await_task.h"
#include "support/portal_fixture.h"
#include "support/portal_sim_runner.h"
#include "support/stored_queue_row.h"
#include "support/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::PortalSimRunner;
using test::readRow;
using test::waitUntil;

class SyncEnginePortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTraceSink([](const QString&) {});
        sim.start();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("queue.sqlite"));
        chain = std::make_unique<test::EngineHarness>(path, sim.baseUrl());
        chain->token = QString::fromStdString(sim.login(test::kUsher.username, test::kUsher.password));
        people = test::await(api().getAllPeopleForCache());
        serviceId = test::await(api().getServices(1)).at(0).id();
    }

    void TearDown() override {
        chain.reset();
        setTraceSink({});
    }

    ApiService& api() { return chain->api(); }
    SyncEngine& engine() { return chain->engine(); }
    OfflineDatabase& database() { return chain->database; }
    using Queued = test::EngineHarness::Queued;
    Queued queue(Submission submission) { return chain->queue(serviceId, std::move(submission)); }
    QList<QString> cards() const {
        QList<QString> out;
        for (const DirectoryEntry& entry : people) {
            if (entry.nfcNumber) {
                out.append(*entry.nfcNumber);
            }
        }
        return out;
    }

    PortalSimRunner sim{{QStringLiteral("--people"), QStringLiteral("300")}};
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<test::EngineHarness> chain;
    QList<DirectoryEntry> people;
    std::int64_t serviceId = 0;
};

TEST_F(SyncEnginePortalTest, EveryKindOfRowEndsSyncedAndIsHeldOnceByThePortal) {
    const AttendanceRecord earlier = test::await(api().submitManualAttendance(
        people[0].person.id(), serviceId, QStringLiteral("earlier-key"), DateTime::currentLocal()));
    const Queued card = queue(CardSubmission{.cardNumber = cards().at(0)});
    const Queued manual = queue(ManualSubmission{.peopleId = people[1].person.id()});
    const Queued visitor =
        queue(NewPersonSubmission{.chineseName = QStringLiteral("新朋友"), .phoneNumber = QStringLiteral("912")});
    const Queued removal = queue(DeletionSubmission{.targetServerId = earlier.id()});
    std::vector<std::int64_t> confirmed;
    engine().setOnRecordSynced([&](std::int64_t rowId, const AttendanceRecord&) { confirmed.push_back(rowId); });

    test::await(engine().flushQueue());

    for (const Queued& row : {card, manual, visitor, removal}) {
        EXPECT_EQ(readRow(path, row.id).status, "synced") << row.key;
    }
    for (const Queued& row : {card, manual, visitor}) {
        EXPECT_EQ(sim.attendanceCount(row.key), 1) << row.key;
    }
    EXPECT_EQ(sim.attendanceCount("earlier-key"), 0); // deleted by the queued removal
    EXPECT_EQ(confirmed.size(), 3U);
    const auto stored = nlohmann::json::parse(*readRow(path, visitor.id).serverResponseJson);
    EXPECT_EQ(stored["people"]["chinese_name"], "新朋友");
    EXPECT_EQ(readRow(path, visitor.id).serverRecordId, stored["id"].get<std::int64_t>());
}

// The server is killed while a flush is sending 200 rows, some of whose replies were already cut
// off after the attendance was recorded. After a restart the next flushes send every row, and the
// idempotency keys keep each attendance single.
TEST_F(SyncEnginePortalTest, RowsSurviveAServerKilledMidFlushAndAreRecordedOncePerKey) {
    const QList<QString> known = cards();
    ASSERT_FALSE(known.isEmpty());
    std::vector<Queued> rows;
    for (int i = 0; i < 200; ++i) {
        rows.push_back(queue(CardSubmission{.cardNumber = known[i % known.size()]}));
    }
    // Three replies are lost after the work was done; each such loss ends its flush.
    sim.admin("POST", "/_admin/faults",
              {{"path", "/api/attendances/card/"}, {"method", "POST"}, {"drop", "after"}, {"times", 3}});
    for (int i = 0; i < 3; ++i) {
        test::await(engine().flushQueue());
        EXPECT_EQ(engine().lastError(), QStringLiteral("Network error, will retry later"));
    }
    sim.admin("POST", "/_admin/faults", {{"path", "/api/attendances/card/"}, {"method", "POST"}, {"latency_ms", 15}});

    auto running = engine().flushQueue();
    ASSERT_TRUE(waitUntil([&] { return engine().syncedCount() >= 60; }, 60'000));
    sim.kill();
    test::await(std::move(running));
    EXPECT_EQ(engine().lastError(), QStringLiteral("Network error, will retry later"));
    const std::int64_t leftAfterKill = test::await(database().getPendingCount());
    EXPECT_GT(leftAfterKill, 0);
    EXPECT_LT(leftAfterKill, 200);

    sim.start(); // same port, same data: the faults were not kept, the recorded keys were
    for (int flushes = 0; flushes < 10 && test::await(database().getPendingCount()) > 0; ++flushes) {
        test::await(engine().flushQueue());
    }
    int synced = 0;
    for (const Queued& row : rows) {
        synced += readRow(path, row.id).status == "synced" ? 1 : 0;
        EXPECT_EQ(sim.attendanceCount(row.key), 1) << row.key;
    }
    EXPECT_EQ(synced, 200);
}

} // namespace
} // namespace pewmark
