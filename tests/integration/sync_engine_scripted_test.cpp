// The sync engine over a real queue file and a loopback server that answers as each test scripts.

#include "platform/trace.h"
#include "support/await_task.h"
#include "support/portal_fixture.h"
#include "support/portal_json.h"
#include "support/scripted_server.h"
#include "support/stored_queue_row.h"
#include "support/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::readRow;
using test::ScriptedServer;
using test::StoredRow;
using test::waitUntil;
using Reply = ScriptedServer::Reply;
namespace pj = test::portal_json;

// Runs a sync engine, whose queue is a SQLite file in a temporary directory, against a loopback
// server whose answers a test scripts. A test calls makeEngine first, since the engine and the
// database exist only inside chain, then scripts replies, queues rows and awaits flushes. Outcomes
// are judged from three sides: the stored row, the requests the server received, and the callbacks
// that fill notices and synced. The file path, the server and the key counter outlive chain, so a
// test can tear the engine down, build another and go on with the same queue.
class SyncEngineScriptedTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTraceSink([](const QString&) {});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // usable directory for its queue file.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("queue.sqlite"));
    }

    void TearDown() override {
        // The chain goes while the discarding sink is still installed and while notices and synced
        // still exist. The engine's callbacks write into those two vectors through this, and both
        // are declared after chain, so member destruction alone would remove them first.
        chain.reset();
        setTraceSink({});
    }

    // The 120 s default period is far longer than a test, so flushes come from explicit calls
    // unless a test passes a short period. The 3 s timeout likewise leaves room for the 300 ms
    // delays that some tests script into their replies.
    void makeEngine(std::chrono::milliseconds requestTimeout = 3s, std::chrono::milliseconds periodic = 120s) {
        test::EngineHarness::Options options;
        options.requestTimeout = requestTimeout;
        options.engine.periodicInterval = periodic;
        // The new harness is built before the assignment destroys the old one. A test that
        // restarts the engine therefore resets chain first, or two harnesses would briefly have
        // the same queue file.
        chain = std::make_unique<test::EngineHarness>(path, server.baseUrl(), options);
        // Without a token a flush ends with the log-in message and sends nothing, so a session is
        // in place by default.
        chain->token = QStringLiteral("token");
        // A notice that carries no message is stored as "(none)", which keeps it distinct from one
        // with an empty text.
        engine().setOnSyncNotification([this](bool success, const std::optional<QString>& message) {
            notices.push_back({success, message.value_or(QStringLiteral("(none)"))});
        });
        engine().setOnRecordSynced([this](std::int64_t rowId, const AttendanceRecord& record) {
            synced.push_back({rowId, record.id()});
        });
    }

    SyncEngine& engine() { return chain->engine(); }
    OfflineDatabase& database() { return chain->database; }

    std::int64_t queue(Submission submission) {
        // The counter is raised once and then used twice: the first row gets "key-1" and the time
        // 02:15:01, the second "key-2" and 02:15:02. It belongs to the fixture and not to the
        // engine, so keys stay unique when a test builds a second engine. The literal 3 passed
        // below is the service id that request bodies are checked for.
        const QString key = QStringLiteral("key-%1").arg(++keys);
        return test::await(
                   database().insertPending(key, DateTime::utc(2025, 3, 9, 2, 15, keys), 3, std::move(submission)))
            .id;
    }
    // A row as another program or a later version may have stored it.
    std::int64_t queueStored(SubmissionRow columns) {
        // Shares the counter with queue, so both kinds of row can be mixed in one test. Taking raw
        // columns instead of a Submission lets a test store an unknown kind, or a card row that
        // has no card number.
        const QString key = QStringLiteral("key-%1").arg(++keys);
        return test::writeQueueRow(database(), key, DateTime::utc(2025, 3, 9, 2, 15, keys), 3, columns);
    }
    std::int64_t queueCard(const QString& card = QStringLiteral("0412345678")) {
        return queue(CardSubmission{.cardNumber = card});
    }
    // Reads by file path and not through chain, so it also works after the engine is destroyed,
    // and each call sees the row as it is stored at that moment.
    StoredRow row(std::int64_t id) const { return readRow(path, id); }
    // Returns when the flush's future is complete, so the checks that follow see its final
    // outcome.
    void flush() { test::await(engine().flushQueue()); }

    struct Notice {
        bool success;
        QString message;
        // Lets tests compare the whole vector, which checks the number and order of notices as
        // well as their text.
        bool operator==(const Notice&) const = default;
    };

    // Declared ahead of chain and so destroyed after it: the directory is removed once nothing in
    // the harness uses the queue file any more.
    QTemporaryDir dir;
    QString path;
    ScriptedServer server;
    std::unique_ptr<test::EngineHarness> chain;
    int keys = 0;
    std::vector<Notice> notices;
    std::vector<std::pair<std::int64_t, std::int64_t>> synced;
};

const std::string kCardPath = "/api/attendances/card/";

TEST_F(SyncEngineScriptedTest, ClientErrorOnTheMiddleRowIsCountedAndTheFlushGoesOn) {
    makeEngine();
    // The answer depends on the card in the body and not on arrival order, because rows queued
    // within the same second may go out in either order. Card A gets record 101, C gets 103, and
    // BAD is refused.
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        const auto card = nlohmann::json::parse(req.body)["card_nfc_number"].get<std::string>();
        if (card == "BAD") {
            res.status = 400;
            res.set_content("unknown card", "application/json");
        } else {
            res.status = 201;
            res.set_content(pj::attendance(card == "A" ? 101 : 103), "application/json");
        }
    });
    const std::int64_t a = queueCard("A"), b = queueCard("BAD"), c = queueCard("C");
    flush();

    EXPECT_EQ(row(a).status, "synced");
    EXPECT_EQ(row(a).serverRecordId, 101);
    EXPECT_EQ(nlohmann::json::parse(*row(a).serverResponseJson)["id"], 101);
    EXPECT_EQ(row(b).status, "pending");
    EXPECT_EQ(row(b).retryCount, 1);
    // The refusal's text is not stored while the row has attempts left; it appears on the row once
    // the third failure marks it failed.
    EXPECT_FALSE(row(b).errorMessage.has_value());
    EXPECT_EQ(row(c).status, "synced");
    EXPECT_EQ(row(c).serverRecordId, 103);
    // Sorted by row id, since the order in which the two rows were sent is not fixed.
    std::sort(synced.begin(), synced.end());
    EXPECT_EQ(synced, (std::vector<std::pair<std::int64_t, std::int64_t>>{{a, 101}, {c, 103}}));
    // The flush gives one success notice for its two synced rows, and the counted refusal adds
    // none of its own because that row will be tried again.
    EXPECT_EQ(notices, (std::vector<Notice>{{true, "(none)"}}));
    // A refused row is the row's matter and not the engine's, so no last error remains, and the
    // progress counters are back at zero once the flush has ended.
    EXPECT_FALSE(engine().lastError().has_value());
    EXPECT_FALSE(engine().isSyncing());
    EXPECT_EQ(engine().syncedCount(), 0);
    EXPECT_EQ(engine().totalToSync(), 0);
}

TEST_F(SyncEngineScriptedTest, ThirdClientErrorMarksTheRowFailedWithItsMessage) {
    makeEngine();
    // One scripted reply is enough for several requests: it answers the post of each of the three
    // flushes.
    server.script("POST", kCardPath, {{400, "bad card"}});
    const std::int64_t id = queueCard();
    flush();
    flush();
    EXPECT_EQ(row(id).status, "pending");
    EXPECT_EQ(row(id).retryCount, 2);
    // Nothing is announced while the row can still be retried; the notice comes with the third
    // failure, which makes the loss final.
    EXPECT_TRUE(notices.empty());
    flush();
    EXPECT_EQ(row(id).status, "failed");
    // The stored text wraps the reason twice, with the attempt count and with the failed action.
    // The notice drops both and names the card number instead, because this row has no display
    // name.
    EXPECT_EQ(row(id).errorMessage, "Failed after 3 attempts: Failed to submit card attendance: bad card");
    EXPECT_EQ(notices, (std::vector<Notice>{{false, "Card: 0412345678 was not recorded: bad card"}}));
    flush(); // a failed row is final
    EXPECT_EQ(server.requestCount(), 3);
}

// Server errors and unreachable servers are never the row's fault: nothing is counted and the
// flush stops, leaving the later rows untouched for the next trigger.
TEST_F(SyncEngineScriptedTest, ServerAndNetworkFailuresStopTheFlushWithoutCounting) {
    struct Case {
        const char* name;
        Reply reply;
        const char* lastError;
    };
    // Two of the cases are not error statuses at all. The time-out holds back a valid 201 for 4000
    // ms, and the undecodable one sends HTML with a 201; both are treated as network errors,
    // because the engine never gets a record it can read.
    const std::vector<Case> cases = {
        {"503", {503, "maintenance"}, "Server error, will retry later"},
        {"500 without digits in body", {500, ""}, "Server error, will retry later"},
        {"time-out", {201, pj::attendance(), "application/json", 4000ms}, "Network error, will retry later"},
        {"undecodable success", {201, "<html>"}, "Network error, will retry later"},
    };
    // The 1500 ms limit is below the 4000 ms delay of the time-out case, so the client gives up
    // well before the answer comes.
    makeEngine(1500ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("POST", kCardPath, {c.reply});
        // The server's request count runs on from case to case, so the check is on the difference:
        // one request for three queued rows shows that the flush stopped at the first failure.
        const int before = server.requestCount();
        const std::int64_t first = queueCard(), second = queueCard(), third = queueCard();
        flush();
        EXPECT_EQ(server.requestCount() - before, 1);
        for (std::int64_t id : {first, second, third}) {
            EXPECT_EQ(row(id).status, "pending");
            EXPECT_EQ(row(id).retryCount, 0);
        }
        EXPECT_EQ(engine().lastError(), QString::fromLatin1(c.lastError));
        EXPECT_TRUE(notices.empty());
        // A failed row is not sent again, which takes these three out of the queue. Left pending,
        // they could be what the next case's flush sends, and that case would then say nothing
        // about its own rows.
        test::await(database().markFailed(first, QStringLiteral("set aside")));
        test::await(database().markFailed(second, QStringLiteral("set aside")));
        test::await(database().markFailed(third, QStringLiteral("set aside")));
    }
}

TEST_F(SyncEngineScriptedTest, DeletionsSucceedWhenTheRecordIsAlreadyGone) {
    makeEngine();
    // A 404 on a deletion means the wanted state already holds, so it ends the row just as the 204
    // does, whereas a 400 on a card submission is counted against its row.
    server.script("DELETE", "/api/attendances/55/", {{404, "not found"}});
    server.script("DELETE", "/api/attendances/56/", {{204, ""}});
    const std::int64_t gone = queue(DeletionSubmission{.targetServerId = 55});
    const std::int64_t there = queue(DeletionSubmission{.targetServerId = 56});
    flush();
    for (auto [id, target] : {std::pair{gone, 55}, std::pair{there, 56}}) {
        EXPECT_EQ(row(id).status, "synced");
        // A deletion gets no record back, so the row keeps the id it was aimed at and an empty
        // JSON object as the response, even where the 404 came with a body.
        EXPECT_EQ(row(id).serverRecordId, target);
        EXPECT_EQ(row(id).serverResponseJson, "{}");
    }
    EXPECT_TRUE(synced.empty()); // deletions have no record to hand on
    EXPECT_EQ(server.requestsTo("DELETE", "/api/attendances/55/").at(0).header("X-Idempotency-Key"), "key-1");
}

// A deletion that could not reach the portal is reported with the transport's own text, which can
// hold a number that looks like a client error ("no answer within 400 ms"); it must not count.
TEST_F(SyncEngineScriptedTest, UnreachableDeletionIsNeverCountedWhateverDigitsItsMessageHolds) {
    // The request gives up after 400 ms while the reply is held for 1500 ms. The limit puts the
    // digits 400 in the transport's message, which would pass for a status if the text were
    // searched for one.
    makeEngine(400ms);
    server.script("DELETE", "/api/attendances/55/", {{204, "", "application/json", 1500ms}});
    const std::int64_t id = queue(DeletionSubmission{.targetServerId = 55});
    // Three flushes equal the attempt limit, so a row that was wrongly counted would end up failed
    // here.
    for (int i = 0; i < 3; ++i) {
        flush();
    }
    EXPECT_EQ(row(id).status, "pending");
    EXPECT_EQ(row(id).retryCount, 0);
    // For a deletion the time-out is reported as a server error, unlike a card submission, where
    // the same event gives the network message.
    EXPECT_EQ(engine().lastError(), QStringLiteral("Server error, will retry later"));
}

TEST_F(SyncEngineScriptedTest, EachSubmissionTypeSendsItsRowsColumns) {
    makeEngine();
    server.script("POST", "/api/attendances/", {{201, pj::attendance(201)}});
    // New people are answered with 200 and manual entries with 201; both count as success.
    server.script("POST", "/api/attendances/new_people/", {{200, pj::attendance(202)}});
    const std::int64_t manual = queue(ManualSubmission{.peopleId = 5});
    const std::int64_t visitor = queue(NewPersonSubmission{.chineseName = QStringLiteral("李小明")});
    const std::int64_t withPhone =
        queue(NewPersonSubmission{.chineseName = QStringLiteral("王"), .phoneNumber = QStringLiteral("912")});
    flush();
    for (std::int64_t id : {manual, visitor, withPhone}) {
        EXPECT_EQ(row(id).status, "synced");
    }
    const auto manualSent = server.requestsTo("POST", "/api/attendances/");
    // The two visitor posts went to a longer path that starts with this one, so a count of one
    // also shows that requestsTo does not match by prefix.
    ASSERT_EQ(manualSent.size(), 1U);
    const auto manualBody = nlohmann::ordered_json::parse(manualSent[0].body);
    EXPECT_EQ(manualBody["people_id"], 5);
    EXPECT_EQ(manualBody["service_id"], 3);
    EXPECT_EQ(manualSent[0].header("X-Idempotency-Key"), "key-1");
    // Keyed by idempotency key because the two visitor rows may arrive in either order: key-2 is
    // the row without a phone number and key-3 the one with it.
    std::map<std::string, nlohmann::ordered_json> visitors; // by idempotency key
    for (const auto& sent : server.requestsTo("POST", "/api/attendances/new_people/")) {
        visitors[sent.header("X-Idempotency-Key")] = nlohmann::ordered_json::parse(sent.body);
    }
    ASSERT_EQ(visitors.size(), 2U);
    EXPECT_EQ(visitors["key-2"]["chinese_name"], "李小明");
    // A phone number that was not given is left out of the body altogether and not sent as null.
    EXPECT_FALSE(visitors["key-2"].contains("hp"));
    EXPECT_EQ(visitors["key-3"]["hp"], "912");
}

// Rows in a store an earlier version wrote (stored kind names, NULL where a kind has no value) go
// out as they always did.
TEST_F(SyncEngineScriptedTest, RowsStoredByAnEarlierVersionAreSentAsBefore) {
    makeEngine();
    server.script("POST", kCardPath, {{201, pj::attendance(401)}});
    server.script("POST", "/api/attendances/", {{201, pj::attendance(402)}});
    server.script("POST", "/api/attendances/new_people/", {{200, pj::attendance(403)}});
    server.script("DELETE", "/api/attendances/77/", {{204, ""}});
    const std::int64_t card = queueStored({.submissionType = "card", .cardNumber = "0499", .displayName = "陳大文"});
    const std::int64_t manual = queueStored({.submissionType = "manual", .peopleId = 5});
    const std::int64_t visitor =
        queueStored({.submissionType = "new_person", .chineseName = "王", .phoneNumber = "912", .displayName = "王"});
    const std::int64_t removal = queueStored({.submissionType = "delete", .targetServerId = 77});
    flush();
    // The first three ids are the ones the scripted portal returned. The 77 is the deletion's own
    // target, since a deletion brings no record back.
    for (const auto& [id, recordId] :
         {std::pair{card, 401}, std::pair{manual, 402}, std::pair{visitor, 403}, std::pair{removal, 77}}) {
        EXPECT_EQ(row(id).status, "synced") << id;
        EXPECT_EQ(row(id).serverRecordId, recordId) << id;
    }
    EXPECT_EQ(nlohmann::json::parse(server.requestsTo("POST", kCardPath).at(0).body)["card_nfc_number"], "0499");
    EXPECT_EQ(nlohmann::json::parse(server.requestsTo("POST", "/api/attendances/").at(0).body)["people_id"], 5);
    const auto visitorSent =
        nlohmann::json::parse(server.requestsTo("POST", "/api/attendances/new_people/").at(0).body);
    EXPECT_EQ(visitorSent["chinese_name"], "王");
    EXPECT_EQ(visitorSent["hp"], "912");
    EXPECT_EQ(server.requestsTo("DELETE", "/api/attendances/77/").size(), 1U);
    // Four rows were synced but three are reported, because the deletion has no record to hand on.
    EXPECT_EQ(synced.size(), 3U);
}

// A row that can never be sent as stored must not hold up the queue behind it.
TEST_F(SyncEngineScriptedTest, MalformedRowsCountTowardTheLimitAndTheFlushGoesOn) {
    makeEngine();
    server.script("POST", kCardPath, {{201, pj::attendance(301)}});
    // Neither row can be turned into a request: the first has a kind the engine does not know, the
    // second lacks its card number. The reasons stored later are therefore the engine's own words
    // and not a reply of the portal.
    const std::int64_t unknown = queueStored({.submissionType = QStringLiteral("teleport")});
    const std::int64_t noCard = queueStored({.submissionType = QStringLiteral("card")});
    const std::int64_t good = queueCard();
    flush();
    EXPECT_EQ(row(good).status, "synced");
    EXPECT_EQ(row(unknown).retryCount, 1);
    EXPECT_EQ(row(noCard).retryCount, 1);
    // Two more flushes bring both malformed rows from one attempt to the limit of three.
    flush();
    flush();
    EXPECT_EQ(row(unknown).status, "failed");
    EXPECT_EQ(row(unknown).errorMessage, "Failed after 3 attempts: Unknown submission type: teleport");
    EXPECT_EQ(row(noCard).status, "failed");
    // Only the last notice is compared, because the first flush already gave one for the good row.
    // Rows that fail in the same flush share a notice, one line per row, and a row with neither
    // name nor card number is called "A record".
    EXPECT_EQ(notices.back(), (Notice{false, "A record was not recorded: Unknown submission type: teleport\n"
                                             "A record was not recorded: Missing card_number for card submission"}));
}

// The portal's refusal in its own words reaches the usher with the person's name, and the state hub
// hears which row it was and why.
TEST_F(SyncEngineScriptedTest, ARefusedRowIsToldByNameWithThePortalsReason) {
    makeEngine();
    // The refusal is JSON with a list of messages under the field's name. The sentence alone
    // reaches the notice and the stored error, without the field name or the brackets.
    server.script("POST", kCardPath, {{400, R"({"card_nfc_number": ["No member card has this NFC number."]})"}});
    const std::int64_t id =
        queue(CardSubmission{.cardNumber = QStringLiteral("0499"), .displayName = QStringLiteral("陳大文")});
    std::vector<std::pair<std::int64_t, std::optional<QString>>> returned;
    // The callback writes to a local vector, so the flushes that can call it have to be awaited
    // within this test body.
    engine().setOnRowReturned([&](std::int64_t rowId, const std::optional<QString>& refusal) {
        returned.push_back({rowId, refusal});
    });
    flush();
    flush();
    flush();

    EXPECT_EQ(row(id).status, "failed");
    EXPECT_EQ(row(id).errorMessage,
              "Failed after 3 attempts: Failed to submit card attendance: No member card has this NFC number.");
    EXPECT_EQ(notices, (std::vector<Notice>{
                           {false, QStringLiteral("陳大文 was not recorded: No member card has this NFC number.")}}));
    // The row is handed back after each of the three attempts. The first call has no refusal,
    // since the row stays queued; the last carries the portal's reason, which marks the loss as
    // final.
    ASSERT_EQ(returned.size(), 3U);
    EXPECT_EQ(returned[0].second, std::nullopt);
    EXPECT_EQ(returned[2], (std::pair<std::int64_t, std::optional<QString>>{
                               id, QStringLiteral("No member card has this NFC number.")}));
}

TEST(SyncEngineRefusalNotice, NamesThreeAndCountsTheRest) {
    QList<std::pair<QString, QString>> refused;
    // Five refusals give three named lines and a remainder of 5 - 3 = 2, so the list stays short
    // however many rows fail together.
    for (const char* name : {"陳大文", "李小明", "王芳", "張偉", "劉洋"}) {
        refused.append({QString::fromUtf8(name), QStringLiteral("Service closed.")});
    }
    EXPECT_EQ(SyncEngine::refusalNotice(refused), QStringLiteral("陳大文 was not recorded: Service closed.\n"
                                                                 "李小明 was not recorded: Service closed.\n"
                                                                 "王芳 was not recorded: Service closed.\n"
                                                                 "2 more were not recorded."));
}

// A 401 is about the session, never the row: however often it comes, nothing is counted.
TEST_F(SyncEngineScriptedTest, A401NeverCountsAsAnAttempt) {
    makeEngine();
    server.script("POST", kCardPath, {{401, R"({"detail":"Given token not valid for any token type"})"}});
    const std::int64_t first = queueCard("A");
    const std::int64_t second = queueCard("B");
    // Four flushes go one past the limit of three, so a 401 that was counted even once per flush
    // would have marked the row failed.
    for (int i = 0; i < 4; ++i) {
        flush();
    }
    EXPECT_EQ(row(first).status, "pending");
    EXPECT_EQ(row(first).retryCount, 0);
    EXPECT_EQ(row(second).retryCount, 0);
    EXPECT_EQ(server.requestsTo("POST", kCardPath).size(), 4U) << "the flush stops at the refused session";
    EXPECT_EQ(engine().lastError(), QStringLiteral("The portal did not accept the session, will retry later"));
    EXPECT_TRUE(notices.empty());

    // The same two rows go out in a single flush once the portal accepts the session, which shows
    // that the refusals cost them nothing.
    server.script("POST", kCardPath, {{201, pj::attendance(5)}});
    flush();
    EXPECT_EQ(row(first).status, "synced");
    EXPECT_EQ(row(second).status, "synced");
}

TEST_F(SyncEngineScriptedTest, NothingIsTouchedOfflineOrWithoutASession) {
    makeEngine();
    server.script("POST", kCardPath, {{201, pj::attendance()}});
    const std::int64_t id = queueCard();

    // Being offline is an expected state and ends the flush silently. The single notice checked at
    // the end belongs to the missing session, so it also proves that the offline flush gave none.
    chain->online = false;
    flush();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(engine().lastError().has_value());

    chain->online = true;
    chain->token.reset();
    flush();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(row(id).status, "pending");
    EXPECT_EQ(engine().lastError(), QStringLiteral("Please log in to sync attendance records"));
    EXPECT_EQ(notices, (std::vector<Notice>{{false, "Please log in to sync attendance records"}}));
    EXPECT_FALSE(engine().isSyncing());
}

TEST_F(SyncEngineScriptedTest, AnEmptyQueueEndsAtOnceWithoutNotice) {
    makeEngine();
    flush();
    // A success notice needs at least one synced row; a flush that finds no work ends without
    // telling the user anything.
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(engine().isSyncing());
}

TEST_F(SyncEngineScriptedTest, OneFlushAtATimeAndRowsQueuedMeanwhileWaitForTheNextTrigger) {
    makeEngine();
    // The 300 ms delay keeps the first request open long enough to look at the engine in mid-flush
    // and to queue another row.
    server.script("POST", kCardPath, {{201, pj::attendance(), "application/json", 300ms}});
    const std::int64_t first = queueCard();
    int changes = 0;
    QObject::connect(&engine(), &SyncEngine::changed, [&] { ++changes; });

    auto running = engine().flushQueue();
    // Waiting for the request to arrive proves that the flush has taken its rows, so the one
    // queued below comes too late for it.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    EXPECT_TRUE(engine().isSyncing());
    EXPECT_EQ(engine().totalToSync(), 1);
    const std::int64_t later = queueCard();
    test::await(engine().flushQueue()); // dropped: a flush is running
    test::await(std::move(running));

    EXPECT_EQ(row(first).status, "synced");
    EXPECT_EQ(row(later).status, "pending");
    // One request in total shows both that the second flush was dropped and that the running one
    // did not pick up the later row.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_GT(changes, 0);
    flush();
    EXPECT_EQ(row(later).status, "synced");
}

TEST_F(SyncEngineScriptedTest, DisposalDuringAFlushFinishesTheCurrentRowAndSilencesTheEngine) {
    makeEngine();
    server.script("POST", kCardPath, {{201, pj::attendance(), "application/json", 300ms}});
    const std::int64_t first = queueCard(), second = queueCard();
    int changes = 0;
    QObject::connect(&engine(), &SyncEngine::changed, [&] { ++changes; });

    auto running = engine().flushQueue();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    engine().dispose();
    // Signals sent up to and during dispose are allowed, so the count is taken after it and
    // compared once the flush has ended.
    const int changesAtDispose = changes;
    test::await(std::move(running));

    // Rows queued in the same second go out in either order: one is done, the other untouched.
    std::multiset<std::string> statuses{row(first).status, row(second).status};
    EXPECT_EQ(statuses, (std::multiset<std::string>{"pending", "synced"}));
    EXPECT_EQ(server.requestCount(), 1);
    // The current row is stored as synced although the callback is not called: disposal silences
    // the reports but does not undo the work on that row.
    EXPECT_TRUE(synced.empty());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(changes, changesAtDispose);
    EXPECT_FALSE(engine().isSyncing());
    flush(); // a disposed engine does nothing
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(SyncEngineScriptedTest, DestroyingTheEngineMidFlushLeavesNoDanglingWork) {
    makeEngine();
    server.script("POST", kCardPath, {{201, pj::attendance(), "application/json", 300ms}});
    const std::int64_t first = queueCard(), second = queueCard();
    auto running = engine().flushQueue();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    // Only the engine goes while its request is unanswered; the rest of the harness stays. The
    // awaited future must still complete, or this test would not get past the next line.
    chain->destroyEngine();
    test::await(std::move(running));
    // The row under way still gets its outcome recorded; the other is left for the next engine.
    std::multiset<std::string> statuses{row(first).status, row(second).status};
    EXPECT_EQ(statuses, (std::multiset<std::string>{"pending", "synced"}));
}

TEST_F(SyncEngineScriptedTest, StartResetsStuckRowsWatchesTheCountAndFlushesOnItsTriggers) {
    makeEngine(3s, 150ms);
    server.script("POST", kCardPath, {{201, pj::attendance()}});
    const std::int64_t stuck = queueCard();
    // Puts the row in the state that a program leaves behind when it ends in the middle of a send.
    // Unless start resets it, no flush would take it up again.
    test::await(database().markSyncing(stuck));
    // Offline before start, so the reset to pending can be seen before a flush sends the row.
    chain->online = false;
    test::await(engine().start());
    EXPECT_EQ(row(stuck).status, "pending");
    EXPECT_EQ(engine().pendingCount(), 1);

    // Offline: neither the start nor the timer sends anything; an offline report changes nothing.
    engine().onConnectivityChanged(false);
    test::letTimePass(400); // more than two periods of the 150 ms timer, none of which may send
    EXPECT_EQ(server.requestCount(), 0);

    chain->online = true;
    // Either this report or the 150 ms timer may be what sends the row; the wait accepts both.
    engine().onConnectivityChanged(true);
    ASSERT_TRUE(waitUntil([&] { return row(stuck).status == "synced"; }));
    // The count comes from watching the database and can lag behind the stored status, so it gets
    // a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return engine().pendingCount() == 0; }));

    // A row queued later goes out with the periodic flush, without any call.
    const std::int64_t later = queueCard();
    ASSERT_TRUE(waitUntil([&] { return engine().pendingCount() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return row(later).status == "synced"; }));

    engine().dispose();
    const int sent = server.requestCount();
    // Gives the timer something to send, since an empty queue would leave the request count
    // unchanged even if the engine were still running.
    queueCard();
    test::letTimePass(400); // more than two periods of the 150 ms timer, none of which may send
    EXPECT_EQ(server.requestCount(), sent);
}

// A portal that answers a submission with a record nested 100,000 levels deep used to take the
// app down in the middle of a flush, and again at every start since the row was still queued.
TEST_F(SyncEngineScriptedTest, AReplyNestedTooDeepLeavesTheRowQueuedAcrossRestarts) {
    makeEngine();
    server.script("POST", kCardPath, {{201, pj::deeplyNestedAttendance(100'000)}});
    const std::int64_t id = queueCard();
    flush();
    EXPECT_EQ(row(id).status, "pending");
    // A 201 whose body cannot be read is handled like a network failure: the portal may well have
    // stored the record, so the row stays queued and no attempt is counted.
    EXPECT_EQ(row(id).retryCount, 0);
    EXPECT_EQ(engine().lastError(), QStringLiteral("Network error, will retry later"));

    // The next start replays the row under the same key and survives the same answer.
    for (int start = 0; start < 2; ++start) {
        chain.reset();
        makeEngine();
        test::await(engine().start());
        // The earlier flush made one request and each start adds one, so the totals are 2 and then
        // 3. The isSyncing check matters because a request is counted on arrival, before the
        // engine has dealt with the reply.
        ASSERT_TRUE(waitUntil([&] { return !engine().isSyncing() && server.requestCount() == start + 2; }));
        EXPECT_EQ(row(id).status, "pending");
    }
    const auto sent = server.requestsTo("POST", kCardPath);
    ASSERT_EQ(sent.size(), 3U);
    // The key is stored with the row, so a replay after a restart carries the same one and the
    // portal can recognise the repeat.
    EXPECT_EQ(sent[0].header("X-Idempotency-Key"), sent[2].header("X-Idempotency-Key"));

    // Once the portal answers with the record itself, the row is done.
    server.script("POST", kCardPath, {{201, pj::attendance(91)}});
    flush();
    EXPECT_EQ(row(id).status, "synced");
    EXPECT_EQ(row(id).serverRecordId, 91);
}

TEST(SyncEngineStatusTest, StatusIsTheFirstRunOfThreeAsciiDigits) {
    // The scan takes the first three adjacent digits wherever they stand: "4001" gives 400, the
    // shorter runs 12 and 34 are passed over until 567, and 503 wins over the later 404.
    // Full-width digits are digits in Unicode but not in ASCII, so they give no status.
    const std::vector<std::pair<QString, std::optional<int>>> cases = {
        {"Failed to submit card attendance: 409 - taken", 409},
        {"Failed: 4001 - x", 400},
        {"Failed: 12 - 34 - 567", 567},
        {"Failed: 503 - 404", 503},
        {"Failed to delete attendance: SocketException: Connection refused", std::nullopt},
        {QStringLiteral("Failed: \uFF14\uFF10\uFF10 - wide digits"), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [message, status] : cases) {
        EXPECT_EQ(SyncEngine::statusInMessage(message), status) << message.toStdString();
    }
}

} // namespace
} // namespace pewmark
