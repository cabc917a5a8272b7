// The portal client against a loopback server that answers exactly what each test scripts.

#include "platform/trace.h"
#include "portal/api_service.h"
#include "support/await_task.h"
#include "support/portal_json.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::ScriptedServer;
using Reply = ScriptedServer::Reply;
namespace pj = test::portal_json;

// One fixed instant for all submissions, so that no scripted test depends on the clock.
const DateTime scanTime = DateTime::utc(2025, 3, 9, 2, 15, 30);

class ApiServiceScriptedTest : public ::testing::Test {
protected:
    // The lines are collected during the test and checked in TearDown, so each test of this
    // fixture also checks what was traced, whatever else it is about.
    void SetUp() override {
        setTraceSink([this](const QString& line) { traces.append(line); });
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture and appends to traces. It must be replaced
        // before the list is walked and before the fixture is destroyed.
        setTraceSink({});
        // Neither the bearer token nor the people search key may reach a trace line.
        for (const QString& line : traces) {
            // A part of each secret is enough to find it. Every token these tests set starts with
            // "token-", and the second text is the first twelve characters of the search key, so a
            // shortened key would be noticed too. A new token must keep the prefix.
            EXPECT_FALSE(line.contains(QStringLiteral("token-"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("AbCdEfGhIjKl"))) << line.toStdString();
        }
    }

    // The two time-outs are separate so that a test can shorten one and leave the other. Five
    // seconds is well above the delays of the scripted replies, so only a client made with a
    // shorter limit runs into them.
    std::unique_ptr<ApiService> makeApi(std::chrono::milliseconds requestTimeout = 5s,
                                        std::chrono::milliseconds pageTimeout = 5s) {
        ApiService::Options options;
        options.baseUrl = server.baseUrl();
        options.peopleSearchAccessKey = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv12");
        options.requestTimeout = requestTimeout;
        options.directoryPageTimeout = pageTimeout;
        return std::make_unique<ApiService>([this](HttpRequest r) { return http.send(std::move(r)); },
                                            [this] {
                                                // Counting the calls lets a test tell a token asked
                                                // for with each request from one asked for once and
                                                // used again. The count goes up even when there is
                                                // no token to give.
                                                ++tokenRequests;
                                                return token;
                                            },
                                            options);
    }

    // Runs the operation and returns the message of the ApiException it raised.
    template <typename T> static QString apiFailure(QCoro::Task<T> task) {
        // Success and an exception of another type both count as failures and give an empty
        // string, so the caller's comparison fails as well. Operations that pass other errors on
        // unchanged must be tested with their own try block instead.
        try {
            test::await(std::move(task));
        } catch (const ApiException& e) {
            return e.message();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not an ApiException: " << e.what();
            return {};
        }
        ADD_FAILURE() << "the operation succeeded";
        return {};
    }

    // Members are destroyed in reverse order, so the HTTP client goes before the server it talks
    // to.
    ScriptedServer server;
    HttpClient http;
    std::optional<QString> token = QStringLiteral("token-one");
    int tokenRequests = 0;
    QStringList traces;
};

using Operation = std::function<QCoro::Task<>(ApiService&)>;

// This wrapper and those below drop the result, so that operations with different return types fit
// the one Operation type. Each is a coroutine that keeps a reference to the client, so the client
// must live until the task has been awaited.
QCoro::Task<> regions(ApiService& api) {
    co_await api.getRegions();
}
QCoro::Task<> churches(ApiService& api) {
    co_await api.getChurchesByRegion(4);
}
QCoro::Task<> services(ApiService& api) {
    co_await api.getServices(2);
}
QCoro::Task<> createService(ApiService& api) {
    co_await api.createService(QStringLiteral("Youth"), 2);
}
QCoro::Task<> attendances(ApiService& api) {
    // A query with only some fields set; the others stay unset. The server is scripted by path
    // without the query string, so these values do not affect which reply is sent.
    co_await api.getAttendances({.serviceId = 3, .date = QStringLiteral("2025-03-09")});
}
QCoro::Task<> submitManual(ApiService& api) {
    co_await api.submitManualAttendance(5, 3, QStringLiteral("key-m"), scanTime);
}
QCoro::Task<> submitCard(ApiService& api) {
    co_await api.submitCardAttendance(CardAttendanceRequest(QStringLiteral("0412345678"), 3, scanTime),
                                      QStringLiteral("key-c"));
}
QCoro::Task<> submitNewPerson(ApiService& api) {
    co_await api.submitNewPersonAttendance(
        NewPersonAttendanceRequest(QStringLiteral("李小明"), 3, scanTime, std::nullopt), QStringLiteral("key-n"));
}
QCoro::Task<> deleteOne(ApiService& api) {
    // The id is part of the path, so it must agree with "/api/attendances/77/" in the table below
    // and with the scripts that time this deletion out.
    co_await api.deleteAttendance(77, QStringLiteral("key-d"));
}
QCoro::Task<> directory(ApiService& api) {
    co_await api.getAllPeopleForCache();
}

// One row holds both sides of an exchange: method and path say where to script the reply, run
// sends the request, and failureText is the start of the message for a refused status. A new
// operation needs a wrapper above and a row here.
struct OperationCase {
    const char* method;
    const char* path;
    Operation run;
    const char* failureText;
    // Statuses that must not raise an error. The test sends each of them once and leaves them out
    // of the list of refused ones.
    QList<int> accepted;
    std::string successBody;
};

const std::vector<OperationCase>& operationCases() {
    // Listing operations accept only 200, so even 201 is an error for them, while the POST
    // operations take both. The deletion takes 404 as well, since a record that is already gone is
    // the wanted result. The directory gets a page without entries, which is a valid, empty
    // download.
    static const std::vector<OperationCase> cases = {
        {"GET", "/api/regions/", regions, "Failed to fetch regions", {200}, pj::page(pj::region())},
        {"GET", "/api/congregations/", churches, "Failed to fetch churches for region", {200}, pj::page(pj::church())},
        {"GET", "/api/services/", services, "Failed to fetch services", {200}, pj::page(pj::service())},
        {"POST", "/api/services/", createService, "Failed to create service", {200, 201}, pj::service()},
        {"GET", "/api/attendances/", attendances, "Failed to fetch attendances", {200}, pj::page(pj::attendance())},
        {"POST", "/api/attendances/", submitManual, "Failed to submit attendance", {200, 201}, pj::attendance()},
        {"POST",
         "/api/attendances/card/",
         submitCard,
         "Failed to submit card attendance",
         {200, 201},
         pj::attendance()},
        {"POST",
         "/api/attendances/new_people/",
         submitNewPerson,
         "Failed to submit new person attendance",
         {200, 201},
         pj::attendance()},
        {"DELETE", "/api/attendances/77/", deleteOne, "Failed to delete attendance", {200, 204, 404}, ""},
        {"GET", "/api/people/directory/", directory, "Failed to fetch people", {200}, pj::page("")},
    };
    return cases;
}

TEST_F(ApiServiceScriptedTest, EachOperationAcceptsItsStatusesAndReportsAnyOtherWithItsOwnText) {
    auto api = makeApi();
    for (const OperationCase& c : operationCases()) {
        SCOPED_TRACE(c.path);
        for (int status : c.accepted) {
            // A 204 reply has no body in HTTP, so the body is left out for it. Each script call
            // sets the answer for the request that follows it.
            server.script(c.method, c.path, {{status, status == 204 ? "" : c.successBody}});
            EXPECT_NO_THROW(test::await(c.run(*api))) << status;
        }
        // 201 is in this list for the operations that accept only some success codes. A GET row is
        // tried with all seven statuses, a POST row skips 201 and is tried with six, and the
        // deletion refuses 201 and is tried with all seven.
        for (int status : {201, 400, 401, 403, 409, 500, 503}) {
            if (c.accepted.contains(status)) {
                continue;
            }
            server.script(c.method, c.path, {{status, "nope 12"}});
            QString expected = QString::fromLatin1(c.failureText) + QStringLiteral(": nope 12");
            // The result here is "Failed to fetch people: ApiException: Failed to fetch people:
            // nope 12". The other operations give their own text once, followed by the body.
            if (QLatin1String(c.path) == QLatin1String("/api/people/directory/")) {
                // The directory download wraps its own page failure once more.
                expected = QStringLiteral("Failed to fetch people: ApiException: ") + expected;
            }
            EXPECT_EQ(apiFailure(c.run(*api)), expected);
        }
    }
}

TEST_F(ApiServiceScriptedTest, AttendancesFromANextLinkUseTheLinkAsSentAndTheirOwnText) {
    auto api = makeApi();
    // The two replies are used in turn: the first call reads the listing, and the second call to
    // the same link meets the 502.
    server.script("GET", "/api/attendances/", {{200, pj::page(pj::attendance(81))}, {502, "bad gateway"}});
    // The escape %2B shows whether the link is touched. Encoding it again would send %252B and
    // decoding it would send a plus sign; the path compared below must still hold %2B.
    const QString next = server.baseUrl().toString() + QStringLiteral("/api/attendances/?service_id=3&page=2&x=%2B");
    const AttendanceListResponse page = test::await(api->getAttendancesFromUrl(next));
    ASSERT_EQ(page.results().size(), 1);
    EXPECT_EQ(page.results()[0].id(), 81);
    EXPECT_EQ(server.requests().back().path, "/api/attendances/?service_id=3&page=2&x=%2B");
    EXPECT_EQ(apiFailure(api->getAttendancesFromUrl(next)), "Failed to fetch attendances from URL: bad gateway");
}

TEST_F(ApiServiceScriptedTest, RequestsCarryJsonTypeFreshBearerTokenAndIdempotencyKey) {
    auto api = makeApi();
    server.script("POST", "/api/attendances/card/", {{201, pj::attendance()}});
    server.script("DELETE", "/api/attendances/9/", {{204, ""}});

    const AttendanceRecord record = test::await(api->submitCardAttendance(
        CardAttendanceRequest(QStringLiteral("0412345678"), 3, scanTime), QStringLiteral("uuid-card")));
    EXPECT_EQ(record.id(), 77);
    // The same client is used for all three requests while the token changes from one value to
    // another and then to none. A client that remembered its first token would fail on the second
    // request.
    token = QStringLiteral("token-two");
    test::await(api->deleteAttendance(9));
    token.reset();
    test::await(api->deleteAttendance(9, QStringLiteral("uuid-del")));

    const auto sent = server.requests();
    // The number is asserted first because the checks below index into the list.
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer token-one");
    EXPECT_EQ(sent[0].header("X-Idempotency-Key"), "uuid-card");
    // The card number must be a JSON string, since a number would lose its leading zero, while the
    // service id must be a number. Comparing parsed values keeps the order of the fields out of
    // the test.
    const auto body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body["card_nfc_number"], "0412345678");
    EXPECT_EQ(body["service_id"], 3);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer token-two");
    // Without a key the header must be missing altogether, not sent empty. The same holds for
    // Authorization on the third request, where there is no token.
    EXPECT_FALSE(sent[1].hasHeader("X-Idempotency-Key"));
    EXPECT_FALSE(sent[2].hasHeader("Authorization"));
    EXPECT_EQ(sent[2].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[2].header("X-Idempotency-Key"), "uuid-del");
    // One call per request: the third request asks too, although the answer is that there is no
    // token.
    EXPECT_EQ(tokenRequests, 3);
}

TEST_F(ApiServiceScriptedTest, AttendanceQueryIsFormEncodedInItsFixedOrder) {
    auto api = makeApi();
    // The one scripted reply answers all the queries below; only the request targets matter here.
    server.script("GET", "/api/attendances/", {{200, pj::page(pj::attendance())}});
    struct Case {
        AttendanceQuery query;
        std::string target;
    };
    // Form encoding writes a space as "+" and a real plus as %2B, so "a&b+c" becomes a%26b%2Bc. An
    // empty date or search is left out just like an unset one. The page number and size come last
    // in each target. The apostrophe and the parentheses are escaped here, unlike in the people
    // search.
    const std::vector<Case> cases = {
        {{.regionId = 1, .congregationId = 2, .serviceId = 3, .date = "2025-03-09", .search = "陳 a&b+c~x.y_z-"},
         "/api/attendances/?region_id=1&congregation_id=2&service_id=3&date=2025-03-09"
         "&search=%E9%99%B3+a%26b%2Bc~x.y_z-&page=1&page_size=20"},
        {{.serviceId = 3}, "/api/attendances/?service_id=3&page=1&page_size=20"},
        {{.serviceId = 3, .date = "", .search = ""}, "/api/attendances/?service_id=3&page=1&page_size=20"},
        {{.congregationId = 7, .serviceId = 12, .search = "O'Neil (x)"},
         "/api/attendances/?congregation_id=7&service_id=12&search=O%27Neil+%28x%29&page=1&page_size=20"},
    };
    for (const Case& c : cases) {
        test::await(api->getAttendances(c.query));
        EXPECT_EQ(server.requests().back().path, c.target);
    }
}

TEST_F(ApiServiceScriptedTest, PeopleSearchEncodesTheQueryAsAUriComponentAndSkipsBlankQueries) {
    auto api = makeApi();
    server.script("GET", "/api/people/all/", {{200, R"({"results":[{"id":5,"chinese_name":"陳大文"}]})"}});
    struct Case {
        QString query;
        std::string search;
    };
    // The rules differ from the attendance query: a space becomes %20, and ' ( ) ! * ~ _ . - stay
    // as they are. The leading space of the second query is sent as well, so the text is tested
    // for being blank but not trimmed.
    const std::vector<Case> cases = {
        {"John Smith", "John%20Smith"},
        {" O'Neil (x)!*~_.-", "%20O'Neil%20(x)!*~_.-"},
        {"a+b&c=d/e", "a%2Bb%26c%3Dd%2Fe"},
        {"陳", "%E9%99%B3"},
    };
    for (const Case& c : cases) {
        const QList<Person> found = test::await(api->searchPeople(c.query));
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].chineseName(), QStringLiteral("陳大文"));
        EXPECT_EQ(server.requests().back().path,
                  "/api/people/all/?access_key=AbCdEfGhIjKlMnOpQrStUv12&search=" + c.search);
    }
    // An empty result alone would not show that the request was skipped, because a failed search
    // gives the same. The unchanged request count does. The blank values are a null string,
    // spaces, and a tab with a line break.
    const int before = server.requestCount();
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t \n")}) {
        EXPECT_TRUE(test::await(api->searchPeople(blank)).isEmpty());
    }
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(ApiServiceScriptedTest, PeopleSearchGivesAnEmptyListOnEveryFailure) {
    // The limit lies between the replies that come at once and the last one, which is held back
    // for 1000 ms.
    auto api = makeApi(200ms);
    // The first body would be a readable list, so it is the status of 500 that must empty the
    // result. The third cannot be parsed, and the fourth parses but its person has no id. Each is
    // a different step at which the search may fail.
    const std::vector<Reply> failures = {
        {500, R"({"results":[{"id":5}]})"},
        {401, ""},
        {200, "not json"},
        {200, R"({"results":[{"chinese_name":"no id"}]})"},
        {200, R"({"results":[{"id":5}]})", "application/json", 1000ms}, // slower than the time-out
    };
    for (const Reply& reply : failures) {
        server.script("GET", "/api/people/all/", {reply});
        EXPECT_TRUE(test::await(api->searchPeople(QStringLiteral("chan"))).isEmpty()) << reply.body;
    }
    // Stopped after the scripted cases, since no request can be answered from here on. This leaves
    // the case where no reply comes at all.
    server.stop();
    EXPECT_TRUE(test::await(api->searchPeople(QStringLiteral("chan"))).isEmpty());
}

TEST_F(ApiServiceScriptedTest, BodiesAreReadInTheCharsetOfTheReply) {
    auto api = makeApi();
    struct Case {
        std::string contentType;
        std::string body;
        QString text;
    };
    // C3 A9 is "é" in UTF-8 and E9 is "é" in Latin-1. Plain text without a charset is read as
    // Latin-1, so the same two bytes that give "é" for JSON come out as "Ã©" there.
    const std::vector<Case> cases = {
        {"application/json", "caf\xC3\xA9", QStringLiteral("café")},
        {"application/json; charset=utf-8", "caf\xC3\xA9", QStringLiteral("café")},
        {"text/plain; charset=ISO-8859-1", "caf\xE9", QStringLiteral("café")},
        {"text/plain", "caf\xC3\xA9", QStringLiteral("cafÃ©")},
        // A page is no words: the status is told instead.
        {"text/html", "caf\xE9", QStringLiteral("The portal answered 500 (Internal Server Error).")},
    };
    for (const Case& c : cases) {
        // Status 500 is used because the body then becomes part of the error message, which makes
        // the decoded text visible to the test.
        server.script("GET", "/api/regions/", {{500, c.body, c.contentType}});
        EXPECT_EQ(apiFailure(regions(*api)), QStringLiteral("Failed to fetch regions: ") + c.text) << c.contentType;
    }
    // A JSON reply without a charset is UTF-8 even where Latin-1 would also decode.
    server.script("GET", "/api/people/all/", {{200, R"({"results":[{"id":5,"chinese_name":"李"}]})"}});
    EXPECT_EQ(test::await(api->searchPeople(QStringLiteral("li")))[0].chineseName(), QStringLiteral("李"));
}

TEST_F(ApiServiceScriptedTest, ServicesComeAsAnEnvelopeOrABareArray) {
    auto api = makeApi();
    // Three calls use up these three replies in order: an envelope with one service, a bare array
    // with two, and a number that is neither.
    server.script(
        "GET", "/api/services/",
        {{200, pj::page(pj::service(3))}, {200, "[" + pj::service(3) + "," + pj::service(4) + "]"}, {200, "42"}});
    EXPECT_EQ(test::await(api->getServices(2)).size(), 1);
    const QList<Service> bare = test::await(api->getServices(2));
    ASSERT_EQ(bare.size(), 2);
    EXPECT_EQ(bare[1].id(), 4);
    EXPECT_EQ(bare[1].congregation().region().regionName(), QStringLiteral("North"));
    // This message stands alone, without the "Failed to fetch services" text that a refused status
    // gets.
    EXPECT_EQ(apiFailure(services(*api)), QStringLiteral("Unexpected response format"));
    EXPECT_EQ(server.requests().back().path, "/api/services/?congregation=2&page_size=10000");
}

// Errors without a status: listings and the deletion wrap them under their own text; the
// submissions pass them on unchanged so the sync engine can tell "not reached" from "refused".
TEST_F(ApiServiceScriptedTest, ErrorsWithoutAStatusAreWrappedOrPassedOnByOperation) {
    auto api = makeApi();
    // A second client on the same server. Its limit of 300 ms is far below the 1500 ms delay used
    // further down, while the first client keeps its five seconds for the replies that come at
    // once.
    auto impatient = makeApi(300ms);
    server.script("GET", "/api/regions/", {{200, "not json"}});
    const QString undecodable = apiFailure(regions(*api));
    // Only the start is compared, because the rest of the message is the wording of the parse
    // error.
    EXPECT_TRUE(undecodable.startsWith(QStringLiteral("Failed to fetch regions: "))) << undecodable.toStdString();

    // This region is valid JSON but has nothing except an id, so the error must come from reading
    // the record and not from parsing the text.
    server.script("GET", "/api/regions/", {{200, pj::page(R"({"id":1})")}});
    EXPECT_TRUE(apiFailure(regions(*api)).startsWith(QStringLiteral("Failed to fetch regions: invalid JSON field")));

    // The id is a string where a number belongs. The submission raises JsonFormatError itself, so
    // a caller can tell an unreadable answer from a refusal by its type.
    server.script("POST", "/api/attendances/card/", {{201, R"({"id":"x"})"}});
    EXPECT_THROW(test::await(submitCard(*api)), JsonFormatError);

    const Reply slow{200, pj::attendance(), "application/json", 1500ms};
    server.script("POST", "/api/attendances/card/", {slow});
    server.script("DELETE", "/api/attendances/77/", {slow});
    // The same delay has two outcomes: the submission lets the HttpException through with its
    // kind, while the deletion below turns it into an ApiTransportException that carries the
    // operation's text.
    try {
        test::await(submitCard(*impatient));
        ADD_FAILURE() << "a time-out must fail the submission";
    } catch (const HttpException& e) {
        EXPECT_EQ(e.kind(), HttpException::Kind::Timeout);
    }
    try {
        test::await(deleteOne(*impatient));
        ADD_FAILURE() << "a time-out must fail the deletion";
    } catch (const ApiTransportException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to delete attendance: TimeoutException: ")));
    }

    // This comes last because it ends the server for the whole test. The remaining two checks need
    // a connection that cannot be made.
    server.stop();
    EXPECT_THROW(test::await(submitManual(*api)), HttpException);
    EXPECT_TRUE(apiFailure(churches(*api)).startsWith(QStringLiteral("Failed to fetch churches for region: Socket")));
}

// A person nested 100,000 levels deep would exhaust the stack of the record readers; every
// operation refuses it before reading, as it refuses any reply it cannot decode.
TEST_F(ApiServiceScriptedTest, RepliesNestedTooDeepFailLikeAnyUndecodableReply) {
    auto api = makeApi();
    const std::string person = pj::deeplyNestedPerson(100'000);
    const std::string record = pj::deeplyNestedAttendance(100'000);
    // The full text is compared in each case below. It shows that the depth check stopped the
    // reply, and not some later error about a field of the wrong type.
    const QString tooDeep = QStringLiteral("invalid JSON: nested deeper than 64 levels");

    server.script("GET", "/api/attendances/", {{200, pj::page(record)}});
    EXPECT_EQ(apiFailure(attendances(*api)), QStringLiteral("Failed to fetch attendances: ") + tooDeep);
    // The deep value stands where a region name, a string, is expected. The message must still be
    // about depth, which shows that the check runs before the fields are read.
    server.script("GET", "/api/regions/", {{200, pj::page(R"({"id":1,"region_name":)" + person + "}")}});
    EXPECT_EQ(apiFailure(regions(*api)), QStringLiteral("Failed to fetch regions: ") + tooDeep);
    server.script("GET", "/api/people/directory/", {{200, pj::page(R"({"people_id":1,"chi_name":)" + person + "}")}});
    EXPECT_EQ(apiFailure(directory(*api)), QStringLiteral("Failed to fetch people: ") + tooDeep);

    // A submission passes the error on unchanged: the portal answered, but not with a record.
    server.script("POST", "/api/attendances/card/", {{201, record}});
    try {
        test::await(submitCard(*api));
        ADD_FAILURE() << "a reply nested too deep must fail the submission";
    } catch (const JsonFormatError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), tooDeep);
    }

    // The search keeps to its own rule here too and gives an empty list, so this is the one
    // operation in the test that does not raise the error.
    server.script("GET", "/api/people/all/", {{200, "{\"results\":[" + person + "]}"}});
    EXPECT_TRUE(test::await(api->searchPeople(QStringLiteral("chan"))).isEmpty());

    // The limit leaves room: a listing as deep as the portal's own still reads.
    server.script("GET", "/api/attendances/", {{200, pj::page(pj::deeplyNestedAttendance(50))}});
    EXPECT_EQ(test::await(api->getAttendances({.serviceId = 3})).results().size(), 1);
}

// The whole reply is held in memory, so one that grows past the limit is cut off while it arrives,
// whether its length was announced or it comes in chunks. (Sent as a type the test server does not
// compress, so the bytes that arrive are the bytes counted.)
TEST_F(ApiServiceScriptedTest, RepliesLargerThanTheLimitAreCutOffWithAClearError) {
    // The time-out is long because many megabytes must arrive before the size limit is reached.
    // With a short one the request could fail on time and hide the error under test.
    auto api = makeApi(20s);
    // Shared with the server's threads, which may still be streaming it after the client gave up.
    const auto huge = std::make_shared<const std::string>(
        pj::page(R"({"id":1,"region_name":")" + std::string(40 * 1024 * 1024, 'x') + "\"}"));
    const QString tooLarge = QStringLiteral("The server's reply is larger than 32 MB");
    struct Case {
        const char* name;
        bool chunked;
    };
    for (const Case c : {Case{"announced length", false}, Case{"chunked", true}}) {
        SCOPED_TRACE(c.name);
        // The handler replaces the scripted replies and answers any path, so the listing and the
        // submission below get the same body. Its captures are copies, because it runs on the
        // server's threads.
        server.setHandler([huge, chunked = c.chunked](const httplib::Request&, httplib::Response& res) {
            if (!chunked) {
                res.set_content(*huge, "application/octet-stream");
                return;
            }
            // The library calls this function again and again with the number of bytes sent so
            // far, and no length is announced. When the offset reaches the end, done() closes the
            // stream; without it the reply would have no end.
            res.set_chunked_content_provider(
                "application/octet-stream", [huge](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= huge->size()) {
                        sink.done();
                        return true;
                    }
                    // Pieces are 65,536 bytes, and the minimum makes the last one shorter so that
                    // the read does not run past the end of the string.
                    const std::size_t n = std::min<std::size_t>(64 * 1024, huge->size() - offset);
                    // A client that went away ends the stream.
                    return sink.write(huge->data() + offset, n);
                });
        });
        // The listing wraps the error under its own text, while the submission below passes
        // ReplyTooLargeError on unchanged, as with the other errors that have no status.
        EXPECT_EQ(apiFailure(regions(*api)), QStringLiteral("Failed to fetch regions: ") + tooLarge);
        try {
            test::await(submitCard(*api));
            ADD_FAILURE() << "a reply larger than the limit must fail the submission";
        } catch (const ReplyTooLargeError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), tooLarge);
        }
    }
}

TEST_F(ApiServiceScriptedTest, DirectoryPagesHaveTheirOwnTimeOut) {
    // The reply delay of 600 ms lies between the two limits, 200 ms for a directory page and five
    // seconds for other requests. The same slow reply must therefore succeed for the regions and
    // fail for the directory.
    auto api = makeApi(5s, 200ms);
    const Reply slow{200, pj::page(pj::region()), "application/json", 600ms};
    server.script("GET", "/api/regions/", {slow});
    server.script("GET", "/api/people/directory/", {slow});
    EXPECT_EQ(test::await(api->getRegions()).size(), 1);
    const QString failure = apiFailure(directory(*api));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Failed to fetch people: TimeoutException: ")))
        << failure.toStdString();
}

TEST_F(ApiServiceScriptedTest, DirectoryKeepsTheFirstEntryOfEachPersonAndFollowsNextLinks) {
    auto api = makeApi();
    // The link is built at run time because it must contain the address of this test's server. The
    // quotes belong to the value, as it is inserted into the JSON as it stands.
    const std::string next = "\"" + server.baseUrl().toString().toStdString() + "/api/people/directory/?page=2\"";
    // The first page has five elements, but null, the one without an id and the one whose id is
    // null are skipped, which leaves persons 1 and 2. The second page repeats person 1, which is
    // dropped, and adds person 3. The result is three entries although the count says four, and
    // that is not an error.
    server.script(
        "GET", "/api/people/directory/",
        {{200, R"({"count":4,"next":)" + next + R"(,"results":[
                        {"people_id":1,"chi_name":"陳大文","eng_name":"David","phone_number":"91234567",
                         "date_of_birth":"1990-05-01","photo":"http://x/1.png","nfc_number":"0412345678","congregation":"Grace"},
                        null,
                        {"chi_name":"no id"},
                        {"people_id":null},
                        {"people_id":2}]})"},
         {200, R"({"count":4,"next":null,"results":[{"people_id":1,"chi_name":"later copy"},{"people_id":3}]})"}});
    QList<std::pair<qsizetype, std::int64_t>> progress;
    const QList<DirectoryEntry> entries = test::await(api->getAllPeopleForCache([&](qsizetype n, std::int64_t total) {
        progress.append({n, total});
    }));

    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].person.id(), 1);
    EXPECT_EQ(entries[0].person.chineseName(), QStringLiteral("陳大文"));
    EXPECT_EQ(entries[0].person.englishName(), QStringLiteral("David"));
    EXPECT_EQ(entries[0].person.hp(), QStringLiteral("91234567"));
    EXPECT_EQ(entries[0].person.birthDate(), QStringLiteral("1990-05-01"));
    EXPECT_EQ(entries[0].person.photoUrl(), QStringLiteral("http://x/1.png"));
    // The member card is present but empty, while the email has no value at all. The card number
    // from the page is kept in the entry and not in the person.
    ASSERT_TRUE(entries[0].person.memberCard().has_value());
    EXPECT_TRUE(entries[0].person.memberCard()->isEmpty());
    EXPECT_FALSE(entries[0].person.email().has_value());
    EXPECT_EQ(entries[0].nfcNumber, QStringLiteral("0412345678"));
    EXPECT_EQ(entries[0].congregation, QStringLiteral("Grace"));
    EXPECT_EQ(entries[1].person.id(), 2);
    EXPECT_FALSE(entries[1].nfcNumber.has_value());
    EXPECT_EQ(entries[2].person.id(), 3);
    // One report per page, with the kept entries and not the elements read: two after the first
    // page and three after the second, each with the count the portal gave.
    EXPECT_EQ(progress, (QList<std::pair<qsizetype, std::int64_t>>{{2, 4}, {3, 4}}));

    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2U);
    // Only the first request asks for a page size. The second is the link exactly as the page gave
    // it, with nothing added.
    EXPECT_EQ(sent[0].path, "/api/people/directory/?page_size=500");
    EXPECT_EQ(sent[1].path, "/api/people/directory/?page=2");
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer token-one");
    EXPECT_EQ(tokenRequests, 1); // headers are taken once for the whole download
}

TEST_F(ApiServiceScriptedTest, DirectoryWithABadPageFailsAsAWhole) {
    auto api = makeApi();
    // A missing or null id only skips an entry, but a value of the wrong type fails the download:
    // a fractional id, a count sent as text, results that are not a list, an element that is not
    // an object, a name that is a number. The last two are not a page at all.
    const std::vector<std::string> badPages = {
        R"({"results":[{"people_id":12.5}]})",
        R"({"count":"4","results":[]})",
        R"({"results":{"people_id":1}})",
        R"({"results":[7]})",
        R"({"results":[{"people_id":1,"chi_name":5}]})",
        R"([])",
        "not json",
    };
    for (const std::string& page : badPages) {
        server.script("GET", "/api/people/directory/", {{200, page}});
        const QString failure = apiFailure(directory(*api));
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Failed to fetch people: "))) << page;
        // These replies have status 200, so no page failure is wrapped a second time. That word
        // appears only after a refused status.
        EXPECT_FALSE(failure.contains(QStringLiteral("ApiException"))) << page;
    }
}

// A directory of `people` people, `perPage` to a page, whose "next" links name page numbers; past
// the last page the links go on if `endless`. `count` is what each page reports (none: left out).
ScriptedServer::Handler directoryPages(int people, int perPage, std::optional<int> count, bool endless, int port) {
    // The values are copied because the handler runs long after this function has returned.
    return [=](const httplib::Request& req, httplib::Response& res) {
        // The client's first request names no page, so it counts as page 1. The page size it asks
        // for is ignored, and perPage decides.
        const int page = req.has_param("page") ? std::stoi(req.get_param_value("page")) : 1;
        std::string results;
        // With 40 people and 2 to a page, page 20 holds 39 and 40. Page 21 would start at 41,
        // which is over the minimum of 40, so it comes out empty but still valid.
        for (int id = (page - 1) * perPage + 1; id <= std::min(people, page * perPage); ++id) {
            results += (results.empty() ? "" : ",") + std::string(R"({"people_id":)") + std::to_string(id) + "}";
        }
        // With 660 people and 3 to a page, page 220 gives 660 < 660, which is false, so the link
        // is null and the download ends there.
        const bool more = endless || page * perPage < people;
        const std::string next = more ? "\"http://127.0.0.1:" + std::to_string(port) +
                                            "/api/people/directory/?page=" + std::to_string(page + 1) + "\""
                                      : "null";
        const std::string countField = count ? R"("count":)" + std::to_string(*count) + "," : "";
        res.set_content("{" + countField + R"("next":)" + next + R"(,"results":[)" + results + "]}",
                        "application/json");
    };
}

TEST_F(ApiServiceScriptedTest, DirectoryOfManyPagesIsFollowedToItsLastPage) {
    auto api = makeApi();
    // 660 people at 3 to a page make 220 requests. That is more than the 200 pages after which a
    // directory without a count is given up, so the count must be what lets the download go on.
    server.setHandler(directoryPages(660, 3, 660, false, server.port()));
    const QList<DirectoryEntry> entries = test::await(api->getAllPeopleForCache());
    EXPECT_EQ(entries.size(), 660);
    EXPECT_EQ(entries.back().person.id(), 660);
    EXPECT_EQ(server.requestCount(), 220);
}

TEST_F(ApiServiceScriptedTest, DirectoryThatNeverEndsFailsInsteadOfBeingCutShortSilently) {
    // The first handler sends the same link on every page, so the second reply repeats a link
    // already followed and the download stops after two requests. For the counted one, 40 people
    // at 2 to a page need 20 pages, and 20 + 2 + 10 = 32. Without a count the limit is a fixed
    // 200.
    const struct {
        const char* name;
        ScriptedServer::Handler pages;
        int requests;
        const char* failure;
    } cases[] = {
        {"the same next link again",
         [this](const httplib::Request&, httplib::Response& res) {
             res.set_content(R"({"count":100000,"next":"http://127.0.0.1:)" + std::to_string(server.port()) +
                                 R"(/api/people/directory/?page=more","results":[{"people_id":1}]})",
                             "application/json");
         },
         2,
         "Failed to fetch people: the portal sent the page link http://127.0.0.1:{port}/api/people/directory/"
         "?page=more a second time, after 2 pages"},
        // 20 pages needed, a tenth and ten more allowed.
        {"more pages than the count needs", directoryPages(40, 2, 40, true, server.port()), 32,
         "Failed to fetch people: the portal's directory did not end after 32 pages (its count of 40 people needs "
         "20)"},
        {"no count and pages without end", directoryPages(40, 2, std::nullopt, true, server.port()), 200,
         "Failed to fetch people: the portal's directory did not end after 200 pages (it gave no count of people)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto api = makeApi();
        server.setHandler(c.pages);
        // The server and its request count are shared by the three cases, so only the difference
        // belongs to this one.
        const int before = server.requestCount();
        QString failure;
        try {
            test::await(api->getAllPeopleForCache());
            ADD_FAILURE() << "the download succeeded";
        } catch (const DirectoryCutShortError& e) {
            failure = e.message();
        }
        // The port is known only at run time, so the expected text holds a mark that is replaced
        // here. The texts without the mark are unchanged by this.
        EXPECT_EQ(failure,
                  QString::fromUtf8(c.failure).replace(QStringLiteral("{port}"), QString::number(server.port())));
        EXPECT_EQ(server.requestCount() - before, c.requests);
    }
}

} // namespace
} // namespace pewmark
