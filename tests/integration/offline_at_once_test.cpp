// A submission or listing that cannot reach the portal takes the app offline at once, instead of
// leaving it "online" with rows piling up until the next probe; the rechecks take it from there.

#include "platform/trace.h"
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/portal_json.h"
#include "support/scripted_server.h"
#include "support/stored_queue_row.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <thread>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::ScriptedServer;
namespace pj = test::portal_json;

const std::string kLoginReply = R"({"access":"acc","refresh":"ref","user_type":"superadmin","username":"usher"})";

// The three ways a request can fail to get a usable answer: nobody listens, the reply breaks off
// after its status and first bytes, or it takes longer than the client waits.
enum class Fault { refused, cutOff, tooSlow };

struct Case {
    const char* name;
    Fault fault;
    bool listing; // the state hub's listing rather than the engine's submission
};

class OfflineAtOnceTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        setTraceSink([](const QString&) {});
    }
    void TearDown() override { setTraceSink({}); }
};

TEST_P(OfflineAtOnceTest, ARequestThatCannotReachThePortalGoesOfflineAndLosesNothing) {
    const Case c = GetParam();
    auto server = std::make_unique<ScriptedServer>();
    server->setHandler([](const httplib::Request& req, httplib::Response& res) {
        // No connection is kept, so stopping the server refuses the next request at once.
        res.set_header("Connection", "close");
        res.status = 200;
        res.set_content(req.path == "/auth/login/" ? kLoginReply : pj::page(""), "application/json");
    });
    QTemporaryDir dataDir;
    AppState::Options options;
    // Half of the 600 ms that the tooSlow handler sleeps, so the client gives up well before that
    // reply is sent.
    options.api.requestTimeout = 300ms;
    test::AppStateHarness h(server->baseUrl(), dataDir.path(), options);
    await(h.auth().login(QStringLiteral("usher"), QStringLiteral("pw")));
    // Sign-in and this probe go through the working server, and the fault comes later. Without an
    // online start, the offline checks at the end would prove nothing.
    ASSERT_TRUE(await(h.connectivity().checkConnectivity()));
    const Service service = Service::fromJson(nlohmann::ordered_json::parse(pj::service(3)));
    h.state().selection().choose(service.congregation(), service);
    h.state().notify();
    // Written straight to the database, so the row waits in the queue until the request under
    // test; its id finds it again at the end.
    const std::int64_t row =
        await(h.database().insertPending(QStringLiteral("key-1"), h.clock.now(), 3,
                                         CardSubmission{.cardNumber = QStringLiteral("0412345678")}))
            .id;

    switch (c.fault) {
    case Fault::refused:
        server->stop();
        break;
    case Fault::cutOff:
        server->setHandler([](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            // Promises 10,000 bytes but sends 18: the first call, at offset 0, writes the piece,
            // and the next one, at offset 18, returns false, which ends the connection. The client
            // has seen a 201 by then, yet the submission must still count as not having reached
            // the portal.
            res.set_content_provider(10'000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
                const std::string piece = R"({"id":77,"people":)";
                return offset == 0 && sink.write(piece.data(), piece.size());
            });
        });
        break;
    case Fault::tooSlow:
        server->setHandler([](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(600ms);
            res.status = 200;
        });
        break;
    }
    if (c.listing) {
        await(h.state().loadFirstPage(h.clock.now()));
    } else {
        await(h.engine().flushQueue());
    }

    EXPECT_FALSE(h.connectivity().isOnline());
    EXPECT_FALSE(h.state().isOnline());
    // The first recheck of the back-off is on its way.
    EXPECT_TRUE(h.connectivity().isRecheckTimerActive());
    EXPECT_EQ(h.connectivity().recheckDelay(), 2s);
    // Read from the database file rather than through the harness. An unreachable portal must not
    // use up one of the row's retries, so the count stays 0 even where the submission was tried.
    const test::StoredRow stored = test::readRow(dataDir.filePath(QStringLiteral("attendance_offline.sqlite")), row);
    EXPECT_EQ(stored.status, "pending");
    EXPECT_EQ(stored.retryCount, 0);
    // Ends the server while the harness is still alive; left to scope exit, the harness would go
    // first, being declared later.
    server.reset();
}

// The name ends up in the test's own name, so it has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Faults, OfflineAtOnceTest,
                         ::testing::Values(Case{"SubmissionRefused", Fault::refused, false},
                                           Case{"SubmissionCutOff", Fault::cutOff, false},
                                           Case{"SubmissionTimedOut", Fault::tooSlow, false},
                                           Case{"ListingRefused", Fault::refused, true},
                                           Case{"ListingTimedOut", Fault::tooSlow, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pewmark
