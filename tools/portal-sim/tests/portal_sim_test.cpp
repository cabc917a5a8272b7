// Drives a real portal-sim over HTTP, with a client of its own, as the app and the other test
// suites will meet it.
#include "sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sys/resource.h>
#include <thread>

using namespace portal_sim_test;

namespace {

// Twenty-four characters long. PeopleSearchNeedsTheAccessKey relies on this: substr(0, 23) gives
// the key one character short, and its wrong key has the same length as this one. It holds letters
// and digits only, so it can go into a query string without encoding, and the command line test
// shows a key of the same length with a '-' in it being refused at start-up.
const std::string kAccessKey = "TestAccessKey0123456789A";
const std::string kAdminToken = "test-admin-token-42";

// Collects six bits per character and emits a byte as soon as eight are waiting. For "eyJ" the
// values are 30, 50 and 9: after two characters 12 bits are held and '{' comes out with 4 left;
// after the third there are 10, so '"' comes out and the last 2 bits are dropped. The input must
// be unpadded text in the URL alphabet, which is how JWT segments are written.
std::string base64UrlDecode(std::string text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        // The buffer is never cleared. Old bits shift out at the top, which is well defined for an
        // unsigned type, and at most 12 low bits are in use at once, so masking with 0xFF at
        // output is enough.
        buffer = (buffer << 6) | static_cast<unsigned>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// Reads the claims between the two dots without checking the signature, so a test learns what the
// server wrote, not whether the token would be accepted. Tests that care about acceptance send the
// token to an endpoint as well. A segment that is not JSON makes parse throw, which fails the
// test.
json jwtPayload(const std::string& token) {
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    return json::parse(base64UrlDecode(token.substr(first + 1, second - first - 1)));
}

// Uses the system clock because the exp claim counts seconds since the Unix epoch. Durations
// elsewhere use steady_clock, which clock adjustments do not move.
std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The result is a multimap, so a test that needs an idempotency key copies it into a non-const
// variable and adds X-Idempotency-Key with emplace.
httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}
// Admin endpoints are opened by this header alone; no bearer token goes with it. A wrong or absent
// value is answered 403 when the server has an admin token, and 404 when it was started without
// one.
httplib::Headers adminHeaders() {
    return {{"X-Admin-Token", kAdminToken}};
}

// All tests of this fixture share one server process and its data, so services, attendances and
// added people pile up from test to test. Each test therefore works on a service of its own and
// uses idempotency keys no other test uses, and checks on shared totals compare before and after
// or give a lower bound. A new test must do the same, or its result will depend on the order in
// which tests run.
class PortalSimTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the fixture. The fixed seed gives the same people on
    // each run, and 400 of them are enough for several directory pages and for both people with
    // and people without a card.
    static void SetUpTestSuite() {
        s_sim = std::make_unique<SimProcess>(
            makeTempDir(), std::vector<std::string>{"--people", "400", "--seed", "7", "--admin-token", kAdminToken,
                                                    "--people-search-access-key", kAccessKey});
        s_token = s_sim->login("superadmin", "demo-super-2026");
    }
    // Destroys the process object when the suite ends instead of leaving it to static destruction.
    // After this, sim() would dereference a null pointer.
    static void TearDownTestSuite() { s_sim.reset(); }
    // Runs after each test, also after one that stopped at a failed ASSERT. Without it a fault
    // rule left behind, above all one with no "times" limit, would go on answering for the tests
    // that follow.
    void TearDown() override { sim().send("DELETE", "/_admin/faults", {}, adminHeaders()); }

    static SimProcess& sim() { return *s_sim; }
    static const std::string& token() { return s_token; }

    // The path and query of one of the server's absolute links.
    static std::string local(const json& link) {
        const auto url = link.get<std::string>();
        // rfind with start position 0 can match only at the very front, so this is a prefix test.
        // It is an EXPECT because the ASSERT macros return without a value and cannot be used in a
        // function that returns one. What remains after the prefix starts with the slash of the
        // path, such as /media/people/7.png, and can be passed to get() or send() directly.
        EXPECT_EQ(url.rfind(sim().baseUrl(), 0), 0u) << url;
        return url.substr(sim().baseUrl().size());
    }

    // A service of its own keeps one test's attendance list apart from the others'.
    static std::int64_t newService(const std::string& name, std::int64_t churchId = 1) {
        // The name must be new within the church, because a second service of the same name there
        // is answered 400. The default church 1 lies in region 1, and some tests check both
        // numbers.
        const auto reply =
            sim().post("/api/services/", {{"service_name", name}, {"congregation_id", churchId}}, token());
        EXPECT_EQ(reply.status, 201) << reply.raw;
        return reply.body["id"].get<std::int64_t>();
    }

    // People of the directory that carry a card, in id order.
    static std::vector<json> peopleWithCards(std::size_t wanted) {
        // Reads one page of 200 and skips people without a card. The result can be shorter than
        // asked for, so callers check the size or use at(0), which throws on an empty list.
        // Repeated calls return the same leading people, which is why tests are kept apart by
        // service and not by person.
        std::vector<json> found;
        const auto page = sim().get("/api/people/directory/?page_size=200", token());
        for (const auto& entry : page.body["results"])
            if (!entry["nfc_number"].is_null() && found.size() < wanted)
                found.push_back(entry);
        return found;
    }

    // Asks the server how many attendances were recorded under an idempotency key, whatever the
    // service. This separates "answered twice" from "recorded twice", which the answer to a
    // submission cannot show. A key that has recorded nothing counts as 0. The key is put into the
    // query unencoded, so keep to letters, digits and hyphens.
    static std::int64_t countForKey(const std::string& key) {
        const auto reply = sim().send("GET", "/_admin/attendance-counts?idempotency_key=" + key, {}, adminHeaders());
        EXPECT_EQ(reply.status, 200) << reply.raw;
        return reply.body["count"].get<std::int64_t>();
    }

    // Static because the suite-level hooks are static and the process outlives each single test
    // object. The token is not constant: the test that revokes all tokens stores a fresh one here.
    inline static std::unique_ptr<SimProcess> s_sim;
    inline static std::string s_token;
};

// --- sign-in and tokens ---

TEST_F(PortalSimTest, EachDemoAccountSignsInWithItsAssignment) {
    // The two flags say whether the assignment keys must be in the sign-in answer at all. A key
    // present with a null value would count as present, so accounts without a region or church
    // must have the keys left out.
    struct Case {
        const char* username;
        const char* password;
        const char* userType;
        bool hasRegion;
        bool hasChurch;
    };
    const Case cases[] = {
        {"superadmin", "demo-super-2026", "superadmin", false, false},
        {"north_admin", "demo-region-2026", "region_admin", true, false},
        {"grace_admin", "demo-church-2026", "church_admin", true, true},
        {"grace_usher", "demo-usher-2026", "usher", true, true},
    };
    for (const auto& c : cases) {
        // Names the row in any failure message. The ASSERT below ends the whole test, so after a
        // failed sign-in the remaining accounts are not tried.
        SCOPED_TRACE(c.username);
        const auto reply = sim().post("/auth/login/", {{"username", c.username}, {"password", c.password}});
        ASSERT_EQ(reply.status, 200) << reply.raw;
        EXPECT_EQ(reply.body["user_type"], c.userType);
        EXPECT_EQ(reply.body["username"], c.username);
        EXPECT_EQ(reply.body.contains("region_id"), c.hasRegion);
        EXPECT_EQ(reply.body.contains("region_name"), c.hasRegion);
        EXPECT_EQ(reply.body.contains("congregation_id"), c.hasChurch);
        if (c.hasChurch) {
            EXPECT_EQ(reply.body["congregation_id"], 1);
            EXPECT_EQ(reply.body["region_id"], 1) << "a church's region comes with it";
        }
        // The same word serves as the key in the answer and as the expected token_type claim, so
        // two tokens handed out in each other's place would be noticed.
        for (const char* kind : {"access", "refresh"}) {
            const auto payload = jwtPayload(reply.body[kind].get<std::string>());
            ASSERT_TRUE(payload["exp"].is_number_integer());
            EXPECT_GT(payload["exp"].get<std::int64_t>(), unixNow());
            EXPECT_EQ(payload["token_type"], kind);
        }
        // Looks past the claims: the token must actually open an endpoint, for each of the account
        // types.
        EXPECT_EQ(sim().get("/api/regions/", reply.body["access"].get<std::string>()).status, 200);
    }
}

// Separates two kinds of refusal. A well-formed body with credentials that do not match gives 401,
// the same for an unknown user as for a wrong password. A body of the wrong shape gives 400: a
// field absent, null or not a string, an array in place of an object, or text that is not JSON.
TEST_F(PortalSimTest, SignInRefusesWrongCredentialsAndBadBodies) {
    struct Case {
        const char* body;
        int status;
    };
    const Case cases[] = {
        {R"({"username":"superadmin","password":"wrong"})", 401},
        {R"({"username":"nobody","password":"demo-super-2026"})", 401},
        {R"({"username":"superadmin"})", 400},
        {R"({"username":"superadmin","password":12})", 400},
        {R"({"username":null,"password":"x"})", 400},
        {R"(["superadmin","demo-super-2026"])", 400},
        {R"({"username":"superadmin",)", 400},
        {"", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Uses send() with raw text, since post() takes a json value and could not carry the
        // truncated object.
        const auto reply = sim().send("POST", "/auth/login/", c.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(reply.status, c.status) << reply.raw;
        EXPECT_TRUE(reply.body.is_object() && reply.body.contains("detail")) << reply.raw;
    }
}

// Signs in separately so that a refresh and an access token of the same account are at hand. Only
// the untouched refresh token may be exchanged; the access token is correctly signed too, but is
// of the wrong kind.
TEST_F(PortalSimTest, RefreshGivesAWorkingAccessTokenAndRefusesAnythingElse) {
    const auto login = sim().post("/auth/login/", {{"username", "grace_admin"}, {"password", "demo-church-2026"}});
    const auto refreshToken = login.body["refresh"].get<std::string>();
    const auto accessToken = login.body["access"].get<std::string>();

    const auto renewed = sim().post("/auth/token/refresh/", {{"refresh", refreshToken}});
    ASSERT_EQ(renewed.status, 200) << renewed.raw;
    EXPECT_EQ(sim().get("/api/regions/", renewed.body["access"].get<std::string>()).status, 200);

    std::string tampered = refreshToken;
    // Changes one character of the signature and picks 'B' when it is already 'A', so the text is
    // sure to differ. The very last character of base64url text can carry unused bits, and
    // changing it might decode to the same bytes; the third from the end carries six real ones.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    const std::string rejected[] = {accessToken, tampered, "not.a.token", "abc", ""};
    for (const auto& bad : rejected) {
        SCOPED_TRACE(bad);
        const auto reply = sim().post("/auth/token/refresh/", {{"refresh", bad}});
        EXPECT_EQ(reply.status, 401) << reply.raw;
        EXPECT_TRUE(reply.body.contains("detail"));
    }
    // Leaving the field out is a malformed request and gives 400, unlike a token that is there but
    // not accepted, which gives 401.
    EXPECT_EQ(sim().post("/auth/token/refresh/", json::object()).status, 400);
    // A refresh token is not an access token.
    EXPECT_EQ(sim().get("/api/regions/", refreshToken).status, 401);
}

TEST_F(PortalSimTest, EveryApiCallNeedsAValidBearerToken) {
    // Every call is tried with every credential, 12 times 4 requests. The people search carries
    // the correct access key on purpose: that key must not stand in for a token. Add new protected
    // endpoints to this table.
    const std::pair<std::string, std::string> calls[] = {
        {"GET", "/api/regions/"},
        {"HEAD", "/api/regions/"},
        {"GET", "/api/congregations/?region_id=1"},
        {"GET", "/api/services/?congregation=1"},
        {"POST", "/api/services/"},
        {"GET", "/api/attendances/?service_id=1"},
        {"POST", "/api/attendances/"},
        {"POST", "/api/attendances/card/"},
        {"POST", "/api/attendances/new_people/"},
        {"DELETE", "/api/attendances/1/"},
        {"GET", "/api/people/directory/?page_size=500"},
        {"GET", "/api/people/all/?access_key=" + kAccessKey + "&search=a"},
    };
    // One entry for each way to fail: no header, text that is no token, a good token with one
    // character added, and the wrong scheme. The third needs token() to be valid, so that the
    // added character is the sole reason for refusal.
    const std::vector<httplib::Headers> credentials = {
        {}, bearer("garbage"), bearer(token() + "x"), {{"Authorization", "Basic c3VwZXJhZG1pbjp4"}}};
    for (const auto& [method, path] : calls) {
        for (const auto& headers : credentials) {
            SCOPED_TRACE(method + " " + path);
            // The "{}" lacks all required fields, and with a good token would be answered 400.
            // Expecting 401 fixes the order: the token is checked before the body. An answer to
            // HEAD has no body, so the detail check below leaves it out.
            const auto reply = sim().send(method, path, method == "POST" ? "{}" : "", headers);
            EXPECT_EQ(reply.status, 401) << reply.raw;
            if (method != "HEAD") {
                EXPECT_TRUE(reply.body.contains("detail")) << reply.raw;
            }
        }
    }
}

// --- reference data ---

TEST_F(PortalSimTest, RegionsChurchesAndServicesNestEachOther) {
    // Walks from regions to churches to services and checks at each level that the nested objects
    // name the parents they were asked for by. The numbers of regions and churches are exact
    // because no test adds any.
    const auto regions = sim().get("/api/regions/?page_size=10000", token());
    ASSERT_EQ(regions.status, 200);
    EXPECT_EQ(regions.body["count"], 4);
    // With a page size of 10000 everything fits on one page, so there is no further page to link
    // to.
    EXPECT_TRUE(regions.body["next"].is_null());
    for (const auto& region : regions.body["results"]) {
        for (const char* key : {"id", "region_name", "created_at", "updated_at"})
            EXPECT_TRUE(region.contains(key)) << key;
        const auto churches =
            sim().get("/api/congregations/?region_id=" + region["id"].dump() + "&page_size=10000", token());
        ASSERT_EQ(churches.status, 200);
        EXPECT_EQ(churches.body["count"], 3);
        for (const auto& church : churches.body["results"]) {
            EXPECT_EQ(church["region"]["id"], region["id"]);
            EXPECT_TRUE(church["status"].is_number_integer());
            const auto services =
                sim().get("/api/services/?congregation=" + church["id"].dump() + "&page_size=10000", token());
            ASSERT_EQ(services.status, 200);
            // A lower bound, because newService() and the service creation test add services to
            // churches 1 and 2. An exact number would depend on which tests ran first.
            EXPECT_GE(services.body["count"].get<int>(), 2);
            for (const auto& service : services.body["results"]) {
                EXPECT_EQ(service["congregation"]["id"], church["id"]);
                EXPECT_EQ(service["congregation"]["region"]["id"], region["id"]);
                EXPECT_TRUE(service["service_name"].is_string());
            }
        }
    }
    // Without a region filter all churches are listed: 4 regions with 3 churches each make 12.
    // Together with the 3 per region above, this shows that region_id really narrows the list.
    EXPECT_EQ(sim().get("/api/congregations/?page_size=10000", token()).body["count"], 12);
}

// HEAD must give the same status as GET would, with the body left empty.
TEST_F(PortalSimTest, RegionsAnswerTheReachabilityProbeWithoutABody) {
    const auto probe = sim().send("HEAD", "/api/regions/", {}, bearer(token()));
    EXPECT_EQ(probe.status, 200);
    EXPECT_TRUE(probe.raw.empty());
    // The app's probe carries no token; any answer below 500 means the portal is there.
    EXPECT_EQ(sim().send("HEAD", "/api/regions/").status, 401);
}

TEST_F(PortalSimTest, ReferenceQueriesWithBadNumbersAreRefused) {
    // Each value is nearly right or plainly wrong. "1x" must not be read as 1, %20 decodes to a
    // single blank, and 2026-02-30 has the right form but is no day of the calendar.
    const char* targets[] = {"/api/congregations/?region_id=north", "/api/services/?congregation=1x",
                             "/api/attendances/?service_id=%20", "/api/attendances/?service_id=1&date=2026-02-30",
                             "/api/attendances/?service_id=1&date=yesterday"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const auto reply = sim().get(target, token());
        EXPECT_EQ(reply.status, 400) << reply.raw;
        EXPECT_TRUE(reply.body.contains("detail"));
    }
}

TEST_F(PortalSimTest, CreatedServiceIsListedAndValidated) {
    // The blanks around the name are there to be trimmed, and the answer must show the trimmed
    // form. The first row of the bad table relies on that, since it repeats the name without
    // blanks and must be recognised as a duplicate.
    const auto created =
        sim().post("/api/services/", {{"service_name", "  Dawn Prayer  "}, {"congregation_id", 2}}, token());
    ASSERT_EQ(created.status, 201) << created.raw;
    EXPECT_EQ(created.body["service_name"], "Dawn Prayer");
    EXPECT_EQ(created.body["congregation"]["id"], 2);
    EXPECT_TRUE(created.body["congregation"]["region"].is_object());
    const auto listed = sim().get("/api/services/?congregation=2&page_size=10000", token());
    bool found = false;
    for (const auto& service : listed.body["results"])
        found = found || service["id"] == created.body["id"];
    EXPECT_TRUE(found);

    // Apart from the duplicate, each row has one defect: a name that is blank after trimming, a
    // church that does not exist, an id sent as a string, a name sent as a number, and no name at
    // all. The string "2" is refused even though church 2 exists, so ids are not converted from
    // text.
    const json bad[] = {
        {{"service_name", "Dawn Prayer"}, {"congregation_id", 2}}, // already there
        {{"service_name", "   "}, {"congregation_id", 2}},
        {{"service_name", "X"}, {"congregation_id", 999}},
        {{"service_name", "X"}, {"congregation_id", "2"}},
        {{"service_name", 5}, {"congregation_id", 2}},
        {{"congregation_id", 2}},
    };
    for (const auto& body : bad) {
        SCOPED_TRACE(body.dump());
        EXPECT_EQ(sim().post("/api/services/", body, token()).status, 400);
    }
}

// --- attendance ---

TEST_F(PortalSimTest, EachSubmissionKindRecordsAndAnswersTheAttendance) {
    // Submits by person id, by card number and as a new person, all to one fresh service, and then
    // reads the four records back as a list. Two different people are used so that each answer can
    // be matched to its own request.
    const auto serviceId = newService("Submission kinds");
    const auto people = peopleWithCards(2);
    ASSERT_EQ(people.size(), 2u);

    const auto manual = sim().post(
        "/api/attendances/",
        {{"people_id", people[0]["people_id"]}, {"service_id", serviceId}, {"time", "2026-03-09T10:15:30.250+08:00"}},
        token(), "kind-manual");
    ASSERT_EQ(manual.status, 201) << manual.raw;
    EXPECT_EQ(manual.body["people"]["id"], people[0]["people_id"]);
    EXPECT_EQ(manual.body["check_in_method"], "manual");
    EXPECT_EQ(manual.body["time"], "2026-03-09T10:15:30.250+08:00");

    const auto card = sim().post("/api/attendances/card/",
                                 {{"card_nfc_number", people[1]["nfc_number"]},
                                  {"service_id", serviceId},
                                  {"time", "2026-03-09T02:15:30.250123Z"}},
                                 token(), "kind-card");
    ASSERT_EQ(card.status, 201) << card.raw;
    EXPECT_EQ(card.body["people"]["id"], people[1]["people_id"]);
    EXPECT_EQ(card.body["check_in_method"], "nfc_card");
    // 02:15:30 UTC plus eight hours is 10:15:30, and all six decimal places must survive the
    // conversion. The fixture passes no --time-zone, so this is the server's default zone.
    EXPECT_EQ(card.body["time"], "2026-03-09T10:15:30.250123+08:00") << "times come back in the portal's zone";
    EXPECT_EQ(card.body["people"]["member_card"][0]["card_nfc_number"], people[1]["nfc_number"]);
    EXPECT_EQ(card.body["service"]["id"], serviceId);
    EXPECT_EQ(card.body["service"]["congregation"]["region"]["id"], 1);

    // With page_size=1 the answer stays small while "count" still covers the whole directory. The
    // total is compared before and after, because other tests register people too.
    const auto before = sim().get("/api/people/directory/?page_size=1", token()).body["count"].get<int>();
    const auto newcomer = sim().post("/api/attendances/new_people/",
                                     {{"chinese_name", "新朋友"},
                                      {"service_id", serviceId},
                                      {"time", "2026-03-09T10:20:00.000+08:00"},
                                      {"hp", "91234567"}},
                                     token(), "kind-new");
    ASSERT_EQ(newcomer.status, 201) << newcomer.raw;
    EXPECT_EQ(newcomer.body["people"]["chinese_name"], "新朋友");
    EXPECT_EQ(newcomer.body["people"]["hp"], "91234567");
    // The request names no church and the superadmin account has none; the value expected is the
    // church of the service.
    EXPECT_EQ(newcomer.body["people"]["congregation"]["id"], 1);
    EXPECT_EQ(sim().get("/api/people/directory/?page_size=1", token()).body["count"].get<int>(), before + 1);

    // Leaves out the phone number, the fraction of the second and the idempotency key, all of
    // which are optional. The answer still has "hp", with the value null.
    const auto noPhone = sim().post(
        "/api/attendances/new_people/",
        {{"chinese_name", "訪客"}, {"service_id", serviceId}, {"time", "2026-03-09T10:21:00+08:00"}}, token());
    ASSERT_EQ(noPhone.status, 201) << noPhone.raw;
    EXPECT_TRUE(noPhone.body["people"]["hp"].is_null());

    const auto listed = sim().get("/api/attendances/?service_id=" + std::to_string(serviceId) + "&date=2026-03-09" +
                                      "&page=1&page_size=20",
                                  token());
    ASSERT_EQ(listed.status, 200);
    // The manual and card submissions plus the two newcomers. By time the order is 10:21, 10:20,
    // then the card at 10:15:30.250123 and last the manual one at 10:15:30.250, so the records at
    // the two ends of the list are known.
    EXPECT_EQ(listed.body["count"], 4);
    // Newest first.
    EXPECT_EQ(listed.body["results"][0]["id"], noPhone.body["id"]);
    EXPECT_EQ(listed.body["results"][3]["id"], manual.body["id"]);
}

TEST_F(PortalSimTest, BadSubmissionsAreRefusedWithAJsonError) {
    // Each row spoils one part of a submission and would otherwise be accepted. An unknown card is
    // the one case answered 404; a service or person id that does not exist is treated as a bad
    // field and gives 400. Ids are not converted, so "1" and 1.5 are refused.
    const auto serviceId = newService("Bad submissions");
    const auto person = peopleWithCards(1).at(0);
    const std::string t = "2026-03-09T10:00:00.000+08:00";
    struct Case {
        const char* path;
        json body;
        int status;
    };
    const Case cases[] = {
        {"/api/attendances/card/", {{"card_nfc_number", "NOSUCHCARD00"}, {"service_id", serviceId}, {"time", t}}, 404},
        {"/api/attendances/card/",
         {{"card_nfc_number", person["nfc_number"]}, {"service_id", 99999}, {"time", t}},
         400},
        {"/api/attendances/card/", {{"card_nfc_number", 12345678}, {"service_id", serviceId}, {"time", t}}, 400},
        {"/api/attendances/card/", {{"card_nfc_number", ""}, {"service_id", serviceId}, {"time", t}}, 400},
        {"/api/attendances/card/", {{"card_nfc_number", person["nfc_number"]}, {"service_id", serviceId}}, 400},
        {"/api/attendances/card/",
         {{"card_nfc_number", person["nfc_number"]}, {"service_id", serviceId}, {"time", "2026-13-01T10:00:00"}},
         400},
        {"/api/attendances/card/",
         {{"card_nfc_number", person["nfc_number"]}, {"service_id", serviceId}, {"time", "10:00 yesterday"}},
         400},
        {"/api/attendances/", {{"people_id", 99999999}, {"service_id", serviceId}, {"time", t}}, 400},
        {"/api/attendances/", {{"people_id", "1"}, {"service_id", serviceId}, {"time", t}}, 400},
        {"/api/attendances/", {{"people_id", 1.5}, {"service_id", serviceId}, {"time", t}}, 400},
        {"/api/attendances/", {{"service_id", serviceId}, {"time", t}}, 400},
        {"/api/attendances/new_people/", {{"chinese_name", " "}, {"service_id", serviceId}, {"time", t}}, 400},
        {"/api/attendances/new_people/",
         {{"chinese_name", "甲"}, {"service_id", serviceId}, {"time", t}, {"hp", 5}},
         400},
        {"/api/attendances/new_people/", {{"service_id", serviceId}, {"time", t}}, 400},
        {"/api/attendances/new_people/", json::array({1, 2}), 400},
    };
    for (const auto& c : cases) {
        // The trace needs path and body together, because several rows share a path and differ in
        // one field only.
        SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
        const auto reply = sim().post(c.path, c.body, token());
        EXPECT_EQ(reply.status, c.status) << reply.raw;
        EXPECT_TRUE(reply.body.is_object() && reply.body["detail"].is_string()) << reply.raw;
    }
    // Cut off after the colon, so it has to go out as raw text. Here the error arises in parsing,
    // before any field is looked at.
    const auto malformed = sim().send("POST", "/api/attendances/card/", "{\"card_nfc_number\": ", bearer(token()));
    EXPECT_EQ(malformed.status, 400);
    // No date filter here, so a record stored by mistake would be counted whatever day it landed
    // on.
    EXPECT_EQ(sim().get("/api/attendances/?service_id=" + std::to_string(serviceId), token()).body["count"], 0);
}

TEST_F(PortalSimTest, DateFilterFollowsThePortalZone) {
    // Places times on both sides of local midnight. In the +08:00 zone 15:59:59Z is 23:59:59 on
    // the 9th, and one second later 16:00:00Z is midnight on the 10th. A filter working on UTC
    // days would put that last one, and the first row, on the wrong day.
    const auto serviceId = newService("Zone edges");
    const auto person = peopleWithCards(1).at(0);
    struct Case {
        const char* time;
        const char* day; // local day at UTC+8
    };
    const Case cases[] = {
        {"2026-03-09T00:00:00.000+08:00", "2026-03-09"},
        {"2026-03-09T23:59:59.999+08:00", "2026-03-09"},
        {"2026-03-09T15:59:59Z", "2026-03-09"},
        {"2026-03-09T16:00:00Z", "2026-03-10"},
        {"2026-03-08T23:59:59+08:00", "2026-03-08"},
        {"2026-03-10 08:00:00", "2026-03-10"}, // no zone: read in the portal's zone
    };
    // One person is recorded six times at one service. That is allowed: without an idempotency
    // key, submissions are not merged.
    for (const auto& c : cases)
        ASSERT_EQ(sim()
                      .post("/api/attendances/",
                            {{"people_id", person["people_id"]}, {"service_id", serviceId}, {"time", c.time}}, token())
                      .status,
                  201);
    for (const char* day : {"2026-03-08", "2026-03-09", "2026-03-10"}) {
        // Derived from the table: 1 for the 8th, 3 for the 9th and 2 for the 10th. The std::string
        // is needed because comparing two const char* would compare addresses, not text.
        int expected = 0;
        for (const auto& c : cases)
            expected += std::string(c.day) == day;
        const auto listed =
            sim().get("/api/attendances/?service_id=" + std::to_string(serviceId) + "&date=" + day, token());
        EXPECT_EQ(listed.body["count"], expected) << day;
        // The admin count is a separate endpoint with a day filter of its own, and must draw the
        // line between days at the same moment as the list.
        const auto counted = sim().send("GET",
                                        "/_admin/attendance-counts?people_id=" + person["people_id"].dump() +
                                            "&service_id=" + std::to_string(serviceId) + "&date=" + day,
                                        {}, adminHeaders());
        EXPECT_EQ(counted.body["count"], expected) << day;
    }
    // Equals the number of rows in the table and must be changed with it.
    EXPECT_EQ(sim().get("/api/attendances/?service_id=" + std::to_string(serviceId), token()).body["count"], 6);
}

TEST_F(PortalSimTest, AttendanceListPagesToTheEndWithItsFilters) {
    // Seven records at three to a page give pages of 3, 3 and 1. The test follows the server's own
    // "next" links instead of building page numbers, as a client would.
    const auto serviceId = newService("Paging");
    const auto people = peopleWithCards(7);
    ASSERT_EQ(people.size(), 7u);
    std::set<std::int64_t> submitted;
    for (std::size_t i = 0; i < people.size(); ++i) {
        // The index becomes the last digit of the minute, so times run from 09:00 to 09:06 and no
        // two are equal. This works for up to ten people.
        const auto reply = sim().post("/api/attendances/card/",
                                      {{"card_nfc_number", people[i]["nfc_number"]},
                                       {"service_id", serviceId},
                                       {"time", "2026-04-05T09:0" + std::to_string(i) + ":00.000+08:00"}},
                                      token());
        ASSERT_EQ(reply.status, 201);
        submitted.insert(reply.body["id"].get<std::int64_t>());
    }
    std::string target = "/api/attendances/?region_id=1&congregation_id=1&service_id=" + std::to_string(serviceId) +
                         "&date=2026-04-05&page=1&page_size=3";
    std::set<std::int64_t> seen;
    int pages = 0;
    // Sorts after any time that begins with 2026, so the first record passes. Comparing times as
    // text is valid here because all have the same zone, the same number of digits and leading
    // zeros.
    std::string lastTime = "9999";
    json previous;
    while (!target.empty()) {
        const auto page = sim().get(target, token());
        ASSERT_EQ(page.status, 200) << page.raw;
        ++pages;
        EXPECT_EQ(page.body["count"], 7);
        // Both sides are booleans: "previous" must be null on the first page and on no other.
        EXPECT_EQ(pages == 1, page.body["previous"].is_null());
        for (const auto& record : page.body["results"]) {
            // insert() reports false for an id already seen, which catches a record repeated on
            // two pages. A record skipped between pages is caught after the loop, where seen is
            // compared with submitted.
            EXPECT_TRUE(seen.insert(record["id"].get<std::int64_t>()).second);
            EXPECT_LT(record["time"].get<std::string>(), lastTime) << "newest first across pages";
            lastTime = record["time"].get<std::string>();
        }
        target = page.body["next"].is_null() ? "" : local(page.body["next"]);
        if (!target.empty()) {
            // The link must carry the filters along. If the service were dropped from it, the next
            // page would list attendances of other services.
            EXPECT_NE(target.find("service_id=" + std::to_string(serviceId)), std::string::npos);
        }
        // Kept for use after the loop, where it holds the link on the last page that leads back to
        // the one before.
        previous = page.body["previous"];
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen, submitted);
    EXPECT_FALSE(previous.is_null());
    EXPECT_EQ(sim().get(local(previous), token()).status, 200);

    // Page 4 lies just past the last of the three pages. A page that does not exist is answered
    // 404, and so are page 0 and a page that is not a number, while bad numbers in the filters
    // give 400.
    const auto pastTheEnd = sim().get(
        "/api/attendances/?service_id=" + std::to_string(serviceId) + "&date=2026-04-05&page=4&page_size=3", token());
    EXPECT_EQ(pastTheEnd.status, 404);
    EXPECT_EQ(sim().get("/api/attendances/?service_id=1&page=0", token()).status, 404);
    EXPECT_EQ(sim().get("/api/attendances/?service_id=1&page=abc", token()).status, 404);

    // Search by name, phone or card, as the records panel does; LIKE wildcards match only themselves.
    const auto& someone = people[4];
    // A person may have a name in one language only, in which case the other is null. The
    // directory test makes sure at least one of them is a string.
    const std::string name = someone["chi_name"].is_string() ? someone["chi_name"].get<std::string>()
                                                             : someone["eng_name"].get<std::string>();
    // Names can contain spaces or characters outside ASCII, so the value must be percent-encoded.
    // The helper comes from the library's detail namespace, which is not part of its public
    // interface.
    const auto found = sim().get("/api/attendances/?service_id=" + std::to_string(serviceId) +
                                     "&search=" + httplib::detail::encode_query_param(name),
                                 token());
    ASSERT_EQ(found.status, 200);
    // At least one, because two of the seven may share a name or part of it. Card numbers belong
    // to one person, so the card search below must find exactly one.
    EXPECT_GE(found.body["count"].get<int>(), 1);
    const auto byCard = sim().get("/api/attendances/?service_id=" + std::to_string(serviceId) +
                                      "&search=" + someone["nfc_number"].get<std::string>(),
                                  token());
    EXPECT_EQ(byCard.body["count"], 1);
    // %25 decodes to a single percent sign. Passed on as a wildcard it would match all seven
    // records; taken literally it matches none.
    EXPECT_EQ(
        sim().get("/api/attendances/?service_id=" + std::to_string(serviceId) + "&search=%25", token()).body["count"],
        0);
}

TEST_F(PortalSimTest, DeleteRemovesOnceThenAnswersNotFound) {
    const auto serviceId = newService("Deletions");
    const auto person = peopleWithCards(1).at(0);
    // Sends the same person, service and time on each call, without a key, so every call creates a
    // new record with its own id.
    const auto make = [&] {
        return sim()
            .post(
                "/api/attendances/",
                {{"people_id", person["people_id"]}, {"service_id", serviceId}, {"time", "2026-03-09T10:00:00+08:00"}},
                token())
            .body["id"]
            .get<std::int64_t>();
    };
    const auto first = make();
    const auto path = "/api/attendances/" + std::to_string(first) + "/";
    // Without a key the second deletion is judged by the state it finds, and the record is gone,
    // hence 404.
    EXPECT_EQ(sim().send("DELETE", path, {}, bearer(token())).status, 204);
    const auto again = sim().send("DELETE", path, {}, bearer(token()));
    EXPECT_EQ(again.status, 404);
    EXPECT_TRUE(again.body.contains("detail"));

    // With a key, a repeated deletion is answered like the first one.
    const auto second = make();
    auto headers = bearer(token());
    headers.emplace("X-Idempotency-Key", "delete-key-1");
    const auto secondPath = "/api/attendances/" + std::to_string(second) + "/";
    // The second 204 is the stored answer to the first request, since looking for the record again
    // would give 404. The 422 after it shows that the key is tied to the path as well, and is
    // checked before the record is looked up: that path names the record deleted earlier, which on
    // its own would be 404.
    EXPECT_EQ(sim().send("DELETE", secondPath, {}, headers).status, 204);
    EXPECT_EQ(sim().send("DELETE", secondPath, {}, headers).status, 204);
    EXPECT_EQ(sim().send("DELETE", path, {}, headers).status, 422) << "one key, another deletion";
    EXPECT_EQ(sim().get("/api/attendances/?service_id=" + std::to_string(serviceId), token()).body["count"], 0);
    // An id that is not a number is treated as a path that does not exist, so this is 404 and not
    // 400.
    EXPECT_EQ(sim().send("DELETE", "/api/attendances/abc/", {}, bearer(token())).status, 404);
}

// --- idempotency ---

TEST_F(PortalSimTest, RepeatedKeyGetsTheFirstAnswerAndChangesNothing) {
    // Goes through what a key stands for: one endpoint with one content. A match repeats the
    // stored answer, a mismatch is refused with 422, and neither writes anything. The count at the
    // end checks this for all steps together.
    const auto serviceId = newService("Replays");
    const auto person = peopleWithCards(1).at(0);
    const json body{{"card_nfc_number", person["nfc_number"]},
                    {"service_id", serviceId},
                    {"time", "2026-03-09T10:15:30.250+08:00"}};
    const auto first = sim().post("/api/attendances/card/", body, token(), "replay-1");
    ASSERT_EQ(first.status, 201);
    // Same request with its keys in another order and other spacing: still the same request.
    const std::string reordered =
        "{ \"time\": \"2026-03-09T10:15:30.250+08:00\", \"service_id\": " + std::to_string(serviceId) +
        ", \"card_nfc_number\": " + person["nfc_number"].dump() + " }";
    auto headers = bearer(token());
    headers.emplace("X-Idempotency-Key", "replay-1");
    for (int i = 0; i < 3; ++i) {
        const auto again = sim().send("POST", "/api/attendances/card/", reordered, headers);
        EXPECT_EQ(again.status, 201);
        // Compares the raw text, so the replay must match character for character, including the
        // id of the record.
        EXPECT_EQ(again.raw, first.raw);
    }
    EXPECT_EQ(countForKey("replay-1"), 1);

    // Same key and same endpoint but another time. This has to be refused: repeating the old
    // answer would tell the client that the new time had been recorded.
    json changed = body;
    changed["time"] = "2026-03-09T10:16:00.000+08:00";
    const auto conflict = sim().post("/api/attendances/card/", changed, token(), "replay-1");
    EXPECT_EQ(conflict.status, 422);
    EXPECT_TRUE(conflict.body.contains("detail"));
    EXPECT_EQ(sim()
                  .post("/api/attendances/",
                        {{"people_id", person["people_id"]},
                         {"service_id", serviceId},
                         {"time", "2026-03-09T10:15:30.250+08:00"}},
                        token(), "replay-1")
                  .status,
              422)
        << "a key belongs to one endpoint";

    // A refused submission is an answer too, and is repeated as it was.
    const json unknownCard{
        {"card_nfc_number", "UNKNOWNCARD1"}, {"service_id", serviceId}, {"time", "2026-03-09T10:00:00Z"}};
    const auto refused = sim().post("/api/attendances/card/", unknownCard, token(), "replay-2");
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(sim().post("/api/attendances/card/", unknownCard, token(), "replay-2").raw, refused.raw);

    // New-person replays do not register the person twice.
    const auto people = sim().get("/api/people/directory/?page_size=1", token()).body["count"].get<int>();
    const json newcomer{{"chinese_name", "重覆"}, {"service_id", serviceId}, {"time", "2026-03-09T11:00:00+08:00"}};
    const auto made = sim().post("/api/attendances/new_people/", newcomer, token(), "replay-3");
    EXPECT_EQ(sim().post("/api/attendances/new_people/", newcomer, token(), "replay-3").raw, made.raw);
    EXPECT_EQ(sim().get("/api/people/directory/?page_size=1", token()).body["count"].get<int>(), people + 1);
    // One card attendance and one newcomer. The replays, the two conflicts and the unknown card
    // have added nothing.
    EXPECT_EQ(sim().get("/api/attendances/?service_id=" + std::to_string(serviceId), token()).body["count"], 2);
}

// Sends 24 requests at once under 6 keys, so each key is used by four threads; threads 0, 6, 12
// and 18 share the first. The person is chosen by the same remainder, so all requests with one key
// have the same body and none may be refused as a conflict.
TEST_F(PortalSimTest, ConcurrentRepeatsOfOneKeyRecordOnce) {
    const auto serviceId = newService("Concurrent replays");
    const auto people = peopleWithCards(6);
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized afterwards. Each thread writes only its own
    // element, so no lock is needed.
    std::vector<Reply> replies(24);
    for (std::size_t i = 0; i < replies.size(); ++i)
        threads.emplace_back([&, i] {
            // The index is captured by value because the loop variable moves on while the thread
            // runs. Everything else is captured by reference and stays alive until the threads are
            // joined.
            const auto& person = people[i % people.size()];
            replies[i] = sim().post("/api/attendances/card/",
                                    {{"card_nfc_number", person["nfc_number"]},
                                     {"service_id", serviceId},
                                     {"time", "2026-03-09T10:00:00+08:00"}},
                                    token(), "concurrent-" + std::to_string(i % people.size()));
        });
    // All threads must have finished before the replies are read.
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].status, 201);
        // Compares each answer with the one from the lowest thread under the same key. Which of
        // the four requests did the work does not matter, as long as all four got the same text.
        EXPECT_EQ(replies[i].raw, replies[i % people.size()].raw);
    }
    for (std::size_t k = 0; k < people.size(); ++k)
        EXPECT_EQ(countForKey("concurrent-" + std::to_string(k)), 1);
    EXPECT_EQ(sim().get("/api/attendances/?service_id=" + std::to_string(serviceId), token()).body["count"], 6);
}

// --- people ---

TEST_F(PortalSimTest, DirectoryPagesThroughEveryPersonWithItsKeys) {
    // Pages through the directory by its "next" links and checks every entry. The counters for
    // cards and photos make sure the generated people include both kinds, so that the branches
    // below are really exercised.
    std::string target = "/api/people/directory/?page_size=150";
    std::set<std::int64_t> ids;
    int pages = 0, withCard = 0, withPhoto = 0, withoutCard = 0;
    std::int64_t count = 0;
    json photo;
    while (!target.empty()) {
        const auto page = sim().get(target, token());
        ASSERT_EQ(page.status, 200) << page.raw;
        ++pages;
        count = page.body["count"].get<std::int64_t>();
        for (const auto& entry : page.body["results"]) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : entry.items())
                keys.push_back(key);
            // Iterating a json object yields its keys in sorted order, so the expected list is
            // alphabetical. The comparison is exact: a key too many fails as well as one too few.
            EXPECT_EQ(keys, (std::vector<std::string>{"chi_name", "congregation", "date_of_birth", "eng_name",
                                                      "nfc_number", "people_id", "phone_number", "photo"}));
            EXPECT_TRUE(ids.insert(entry["people_id"].get<std::int64_t>()).second);
            EXPECT_TRUE(entry["chi_name"].is_string() || entry["eng_name"].is_string());
            if (entry["nfc_number"].is_string()) {
                const auto card = entry["nfc_number"].get<std::string>();
                EXPECT_GE(card.size(), 8u);
                EXPECT_LE(card.size(), 20u);
                ++withCard;
            } else {
                ++withoutCard;
            }
            if (entry["photo"].is_string()) {
                ++withPhoto;
                // Overwritten each time, so the last photo link of the directory is the one
                // fetched below.
                photo = entry["photo"];
            }
        }
        target = page.body["next"].is_null() ? "" : local(page.body["next"]);
    }
    EXPECT_EQ(static_cast<std::int64_t>(ids.size()), count);
    // Not an exact number, because other tests register newcomers in the same directory.
    EXPECT_GE(count, 400);
    // Division rounded up: 400 people give 549 / 150 = 3 pages, and 451 would give 600 / 150 = 4.
    EXPECT_EQ(pages, static_cast<int>((count + 149) / 150));
    EXPECT_GT(withCard, 0);
    EXPECT_GT(withoutCard, 0);
    ASSERT_GT(withPhoto, 0);

    // No headers are sent: photos are served without a token. The first eight bytes must be the
    // PNG signature, so an error page sent with status 200 would not pass.
    const auto image = sim().send("GET", local(photo));
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.raw.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(sim().send("GET", "/media/people/999999.png").status, 404);
}

TEST_F(PortalSimTest, PeopleSearchNeedsTheAccessKey) {
    // The search needs two things, a bearer token and the access key. The token is good
    // throughout, so each 403 is due to the key alone.
    const auto person = peopleWithCards(1).at(0);
    const std::string name =
        person["eng_name"].is_string() ? person["eng_name"].get<std::string>() : person["chi_name"].get<std::string>();
    const std::string query = httplib::detail::encode_query_param(name);
    // Includes near misses: the key one character short, the key with one added and another of the
    // same length. The comparison must therefore cover the whole key and its length.
    for (const std::string& key :
         std::vector<std::string>{"", "WrongAccessKey0123456789", kAccessKey.substr(0, 23), kAccessKey + "0"}) {
        SCOPED_TRACE(key);
        const auto reply = sim().get("/api/people/all/?access_key=" + key + "&search=" + query, token());
        EXPECT_EQ(reply.status, 403);
        EXPECT_TRUE(reply.body.contains("detail"));
    }
    EXPECT_EQ(sim().get("/api/people/all/?search=" + query, token()).status, 403);

    const auto found = sim().get("/api/people/all/?access_key=" + kAccessKey + "&search=" + query, token());
    ASSERT_EQ(found.status, 200);
    bool hit = false;
    // The same person has other field names here than in the directory: "id" for "people_id" and
    // "hp" for "phone_number". The hit is looked for by id among all results, because a name can
    // match several people.
    for (const auto& p : found.body["results"]) {
        for (const char* key : {"id", "chinese_name", "english_name", "hp", "member_card", "photo_url", "congregation"})
            EXPECT_TRUE(p.contains(key)) << key;
        hit = hit || p["id"] == person["people_id"];
    }
    EXPECT_TRUE(hit);
    const auto byCard = sim().get(
        "/api/people/all/?access_key=" + kAccessKey + "&search=" + person["nfc_number"].get<std::string>(), token());
    ASSERT_EQ(byCard.body["results"].size(), 1u);
    EXPECT_EQ(byCard.body["results"][0]["member_card"][0]["card_nfc_number"], person["nfc_number"]);
    // Two blanks, a percent sign and an underscore. None may turn into a search that matches
    // everybody, so blanks alone find nothing and the LIKE wildcards stand for themselves.
    for (const char* q : {"%20%20", "%25", "_"})
        EXPECT_EQ(
            sim().get("/api/people/all/?access_key=" + kAccessKey + "&search=" + q, token()).body["results"].size(), 0u)
            << q;
}

// --- bad requests ---

TEST_F(PortalSimTest, UnknownPathsMethodsAndHugeBodiesGetJsonErrors) {
    // All rows are sent with a valid token, so a 401 cannot hide the status under test. An unknown
    // path gives 404, and that includes a known one without its final slash; a known path with the
    // wrong method gives 405. The body is a std::string because the last row builds one of 2 MiB,
    // which must be refused with 413.
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"GET", "/api/nothing/", "", 404},
        {"GET", "/api/regions", "", 404},
        {"GET", "/", "", 404},
        {"PUT", "/api/regions/", "{}", 405},
        {"DELETE", "/api/regions/", "", 405},
        {"PATCH", "/api/attendances/1/", "{}", 405},
        {"GET", "/auth/login/", "", 405},
        {"POST", "/api/attendances/card/", std::string(2 * 1024 * 1024, 'x'), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const auto reply = sim().send(c.method, c.path, c.body, bearer(token()));
        EXPECT_EQ(reply.status, c.status) << reply.raw;
        EXPECT_TRUE(reply.body.is_object() && reply.body.contains("detail")) << reply.raw;
    }
    // Bodies built to hurt the parser: deep nesting (also on the idempotent path, which compares
    // bodies) and numbers no integer can hold.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto keyed = bearer(token());
    keyed.emplace("X-Idempotency-Key", "deep-body");
    for (const auto& headers : {bearer(token()), keyed}) {
        const auto reply = sim().send("POST", "/api/attendances/card/", deep, headers);
        EXPECT_EQ(reply.status, 400) << reply.raw;
    }
    // All are valid JSON values but none is an integer id. 1e300 is far beyond the largest 64-bit
    // integer, about 9.2e18, and must be refused before it is converted.
    for (const char* number : {"1e300", "-1e300", "12.5", "\"12\"", "true"}) {
        const auto reply = sim().send("POST", "/api/attendances/",
                                      std::string(R"({"people_id": )") + number +
                                          R"(, "service_id": 1, "time": "2026-03-09T10:00:00Z"})",
                                      bearer(token()));
        EXPECT_EQ(reply.status, 400) << number << " " << reply.raw;
    }
    // A crash or a hung worker would show here, even if every answer above had looked right.
    EXPECT_EQ(sim().get("/api/regions/", token()).status, 200) << "still serving";
}

// --- fault injection and inspection ---

TEST_F(PortalSimTest, StatusSequenceIsAnsweredInTurnThenTheRealHandlerRuns) {
    const auto serviceId = newService("Status sequence");
    const auto person = peopleWithCards(1).at(0);
    // Each request to the path takes the next status from the list. A 0 lets the request through
    // to the real handler, and so does the end of the list.
    const auto rule =
        sim().send("POST", "/_admin/faults",
                   json{{"path", "/api/attendances/card/"}, {"statuses", {500, 503, 0, 409}}}.dump(), adminHeaders());
    ASSERT_EQ(rule.status, 201) << rule.raw;
    const json body{
        {"card_nfc_number", person["nfc_number"]}, {"service_id", serviceId}, {"time", "2026-03-09T10:00:00Z"}};
    std::vector<int> statuses;
    // A new key for each attempt. With a single key, the fifth request would be a replay of the
    // third and would prove nothing about the rule.
    for (int i = 0; i < 5; ++i)
        statuses.push_back(sim().post("/api/attendances/card/", body, token(), "seq-" + std::to_string(i)).status);
    // The forced 500 and 503, then the 0 that becomes a real 201, then the forced 409, and with
    // the list used up another real 201.
    EXPECT_EQ(statuses, (std::vector<int>{500, 503, 201, 409, 201}));
    // A forced status is answered without running the handler, so nothing was recorded and nothing
    // stored under this key.
    EXPECT_EQ(countForKey("seq-0"), 0);
    EXPECT_EQ(countForKey("seq-2"), 1);
    EXPECT_EQ(countForKey("seq-4"), 1);
    // A failed attempt leaves its key unused: the retry is carried out.
    EXPECT_EQ(sim().post("/api/attendances/card/", body, token(), "seq-0").status, 201);
    EXPECT_EQ(countForKey("seq-0"), 1);
}

TEST_F(PortalSimTest, ForcedStatusesAndLatencyFollowTheirRule) {
    // Registers a rule and returns its id, which is needed only for a rule that has to be removed
    // by hand.
    const auto add = [](const json& rule) {
        const auto reply = sim().send("POST", "/_admin/faults", rule.dump(), adminHeaders());
        EXPECT_EQ(reply.status, 201) << reply.raw;
        return reply.body["id"].get<std::int64_t>();
    };
    // "times" limits the rule to two requests; the third gets the real answer.
    add({{"path", "/api/regions/"}, {"method", "GET"}, {"status", 401}, {"times", 2}});
    EXPECT_EQ(sim().get("/api/regions/", token()).status, 401);
    EXPECT_EQ(sim().get("/api/regions/", token()).status, 401);
    EXPECT_EQ(sim().get("/api/regions/", token()).status, 200);

    // Has no "times", so it stays until it is deleted by id below. The trailing * matches whatever
    // follows the prefix. "body" replaces the usual JSON error with plain text, as a proxy in
    // front of the portal might send.
    const auto forever = add({{"path", "/api/services/*"}, {"status", 502}, {"body", "upstream down"}});
    for (int i = 0; i < 3; ++i) {
        const auto reply = sim().get("/api/services/?congregation=1", token());
        EXPECT_EQ(reply.status, 502);
        EXPECT_EQ(reply.raw, "upstream down");
    }
    EXPECT_EQ(sim().get("/api/regions/", token()).status, 200) << "other paths are untouched";
    EXPECT_EQ(sim().send("DELETE", "/_admin/faults/" + std::to_string(forever), {}, adminHeaders()).status, 204);
    EXPECT_EQ(sim().get("/api/services/?congregation=1", token()).status, 200);

    // A rule with latency alone delays the request and then lets the real handler answer, hence
    // the 200. The path matches although the request has a query, so the query is not part of the
    // comparison.
    add({{"path", "/api/congregations/"}, {"latency_ms", 400}, {"times", 1}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sim().get("/api/congregations/?region_id=1", token()).status, 200);
    // Only a lower bound, since a busy machine can add any amount of delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

    // In order: not an object, no path, no effect given, a status that is none, an unknown kind of
    // drop, a negative delay, two effects that exclude each other, and an empty list.
    const json badRules[] = {json::array(),
                             {{"status", 500}},
                             {{"path", "/x"}},
                             {{"path", "/x"}, {"status", 42}},
                             {{"path", "/x"}, {"drop", "sideways"}},
                             {{"path", "/x"}, {"latency_ms", -1}},
                             {{"path", "/x"}, {"status", 500}, {"drop", "before"}},
                             {{"path", "/x"}, {"statuses", json::array()}}};
    for (const auto& rule : badRules) {
        SCOPED_TRACE(rule.dump());
        EXPECT_EQ(sim().send("POST", "/_admin/faults", rule.dump(), adminHeaders()).status, 400);
    }
    // The limited rules are used up, the lasting one was deleted and the bad ones were never
    // stored. A used-up rule thus leaves the list by itself.
    EXPECT_EQ(sim().send("GET", "/_admin/faults", {}, adminHeaders()).body["rules"].size(), 0u);
}

TEST_F(PortalSimTest, DroppedConnectionsBeforeAndAfterTheWork) {
    const auto serviceId = newService("Drops");
    const auto person = peopleWithCards(1).at(0);
    const json body{
        {"card_nfc_number", person["nfc_number"]}, {"service_id", serviceId}, {"time", "2026-03-09T10:00:00Z"}};

    sim().send("POST", "/_admin/faults",
               json{{"path", "/api/attendances/card/"}, {"drop", "before"}, {"times", 1}}.dump(), adminHeaders());
    // Status 0 is what the test client reports when no answer arrives. With "before" the
    // connection is cut ahead of the handler, so nothing is recorded.
    EXPECT_EQ(sim().post("/api/attendances/card/", body, token(), "drop-before").status, 0);
    EXPECT_EQ(countForKey("drop-before"), 0);

    // The worst case for a client: the work is done but the answer never arrives. The retry with the
    // same key must get the answer without a second attendance.
    sim().send("POST", "/_admin/faults",
               json{{"path", "/api/attendances/card/"}, {"drop", "after"}, {"times", 1}}.dump(), adminHeaders());
    EXPECT_EQ(sim().post("/api/attendances/card/", body, token(), "drop-after").status, 0);
    EXPECT_EQ(countForKey("drop-after"), 1);
    // The rule was good for one request, so this one goes through. It has to be the same body with
    // the same key, or it would be a conflict or a second attendance.
    const auto retry = sim().post("/api/attendances/card/", body, token(), "drop-after");
    EXPECT_EQ(retry.status, 201);
    EXPECT_EQ(countForKey("drop-after"), 1);
    EXPECT_EQ(sim().get("/api/attendances/?service_id=" + std::to_string(serviceId), token()).body["count"], 1);
}

TEST_F(PortalSimTest, AdminControlsCountRequestsAndRevokeTokens) {
    // Clears what earlier tests have added, so that exactly the two requests below are counted.
    // Counters are named by method and path.
    EXPECT_EQ(sim().send("DELETE", "/_admin/requests", {}, adminHeaders()).status, 204);
    sim().get("/api/regions/", token());
    sim().get("/api/regions/", token());
    const auto counts = sim().send("GET", "/_admin/requests", {}, adminHeaders());
    EXPECT_EQ(counts.body["counts"]["GET /api/regions/"], 2);

    const auto stats = sim().send("GET", "/_admin/stats", {}, adminHeaders());
    EXPECT_EQ(stats.body["regions"], 4);
    EXPECT_EQ(stats.body["accounts"], 4);

    for (const auto& headers : std::vector<httplib::Headers>{{}, {{"X-Admin-Token", "wrong-token-000"}}})
        EXPECT_EQ(sim().send("GET", "/_admin/stats", {}, headers).status, 403);
    // A person alone is not a complete question for this endpoint; it takes either an idempotency
    // key, or a person with a service and a date.
    EXPECT_EQ(sim().send("GET", "/_admin/attendance-counts?people_id=1", {}, adminHeaders()).status, 400);

    const auto login = sim().post("/auth/login/", {{"username", "grace_usher"}, {"password", "demo-usher-2026"}});
    const auto access = login.body["access"].get<std::string>();
    ASSERT_EQ(sim().get("/api/regions/", access).status, 200);
    // Revokes every token issued so far, refresh tokens as well, not just those of the account
    // signed in above.
    ASSERT_EQ(sim().send("POST", "/_admin/revoke-tokens", {}, adminHeaders()).status, 200);
    EXPECT_EQ(sim().get("/api/regions/", access).status, 401);
    EXPECT_EQ(sim().post("/auth/token/refresh/", {{"refresh", login.body["refresh"]}}).status, 401);
    // The suite's own token was revoked too. Without this renewal each later test of the fixture
    // would get 401.
    s_token = sim().login("superadmin", "demo-super-2026");
    EXPECT_EQ(sim().get("/api/regions/", token()).status, 200);
}

// --- whole-process behaviour ---

TEST(PortalSimProcess, KeepsEverythingAcrossARestart) {
    // Runs two servers, one after the other, on the same data directory. The inner block ends the
    // first before the second opens the directory, and the variables declared out here carry its
    // tokens and answers across.
    const auto dir = makeTempDir();
    std::string access, refresh, firstAnswer;
    std::int64_t attendanceId = 0;
    json firstPage;
    {
        SimProcess sim(dir, {"--people", "50", "--admin-token", kAdminToken});
        const auto login = sim.post("/auth/login/", {{"username", "grace_admin"}, {"password", "demo-church-2026"}});
        access = login.body["access"].get<std::string>();
        refresh = login.body["refresh"].get<std::string>();
        // Read before the newcomer is added, which is why the count after the restart is expected
        // to be one higher.
        firstPage = sim.get("/api/people/directory/?page_size=500", access).body;
        const auto reply =
            sim.post("/api/attendances/new_people/",
                     {{"chinese_name", "留下"}, {"service_id", 1}, {"time", "2026-03-09T10:00:00+08:00"}}, access,
                     "restart-key");
        ASSERT_EQ(reply.status, 201);
        firstAnswer = reply.raw;
        attendanceId = reply.body["id"].get<std::int64_t>();
        EXPECT_EQ(sim.stop(), 0) << "stops cleanly on SIGTERM";
    }
    // Other seeds and sizes do not touch an existing data dir.
    SimProcess sim(dir, {"--people", "10", "--seed", "99", "--admin-token", kAdminToken});
    // Uses the token issued by the first process. It can be verified only if the second process
    // signs with the same secret, and the refresh token below depends on that as well.
    EXPECT_EQ(sim.get("/api/regions/", access).status, 200) << "the signing secret survived";
    EXPECT_EQ(sim.post("/auth/token/refresh/", {{"refresh", refresh}}).status, 200);
    EXPECT_EQ(sim.login("grace_admin", "demo-church-2026").empty(), false);
    // The stored answer must have been kept on disk with the record. If it had lived in memory
    // only, this would register a second person and a second attendance.
    const auto replay = sim.post("/api/attendances/new_people/",
                                 {{"chinese_name", "留下"}, {"service_id", 1}, {"time", "2026-03-09T10:00:00+08:00"}},
                                 access, "restart-key");
    EXPECT_EQ(replay.raw, firstAnswer);
    const auto listed = sim.get("/api/attendances/?service_id=1&date=2026-03-09", access);
    ASSERT_EQ(listed.body["count"], 1);
    EXPECT_EQ(listed.body["results"][0]["id"], attendanceId);
    const auto page = sim.get("/api/people/directory/?page_size=500", access).body;
    // 50 people plus the newcomer. A directory generated anew would have 10.
    EXPECT_EQ(page["count"], firstPage["count"].get<int>() + 1);
    EXPECT_EQ(page["results"][0], firstPage["results"][0]);
}

TEST(PortalSimProcess, DemoDataFollowsTheSeed) {
    // Starts a server in a new directory, takes one page of people and stops the server on return.
    // The number of services is placed inside the page, so that a single comparison covers both.
    const auto pageOf = [](const std::vector<std::string>& args) {
        SimProcess sim(makeTempDir(), args);
        const auto access = sim.login("superadmin", "demo-super-2026");
        auto page = sim.get("/api/people/directory/?page_size=100", access).body;
        page["services"] = sim.get("/api/services/?page_size=10000", access).body["count"];
        // Links carry the port, which differs between runs.
        page.erase("next");
        // Photo links are absolute as well. Cutting them at /media/ leaves the part that depends
        // on the data alone.
        for (auto& entry : page["results"])
            if (entry["photo"].is_string())
                entry["photo"] =
                    entry["photo"].get<std::string>().substr(entry["photo"].get<std::string>().find("/media/"));
        return page;
    };
    const auto a = pageOf({"--seed", "11", "--people", "120"});
    const auto b = pageOf({"--seed", "11", "--people", "120"});
    const auto c = pageOf({"--seed", "12", "--people", "120"});
    EXPECT_EQ(a, b);
    // Compares the people only. The totals are the same for both seeds, so the difference has to
    // be in the entries.
    EXPECT_NE(a["results"], c["results"]);
    EXPECT_EQ(a["count"], 120);
}

TEST(PortalSimProcess, AccountsFileReplacesTheDemoAccounts) {
    const auto dir = makeTempDir();
    const auto file = dir + "/accounts.json";
    {
        // The surrounding block closes the stream, and so writes the file out, before the server
        // is started and reads it.
        std::ofstream out(file);
        out << R"([{"username": "ops", "password": "s3cret-ops", "user_type": "region_admin", "region_id": 2}])";
    }
    SimProcess sim(dir + "/data", {"--people", "10", "--accounts", file});
    const auto login = sim.post("/auth/login/", {{"username", "ops"}, {"password", "s3cret-ops"}});
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.body["region_id"], 2);
    // The accounts file gives only the region's id. The name is looked up by the server in its own
    // data.
    EXPECT_EQ(login.body["region_name"], "Central Region");
    EXPECT_EQ(sim.post("/auth/login/", {{"username", "superadmin"}, {"password", "demo-super-2026"}}).status, 401);
    // Without an admin token the endpoints do not exist at all, hence 404 where a wrong token
    // would get 403.
    EXPECT_EQ(sim.send("GET", "/_admin/stats").status, 404) << "no admin token, no admin endpoints";
}

TEST(PortalSimProcess, CommandLineIsCheckedBeforeStarting) {
    const auto help = runToExit({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Every option must be named in the help text. A new option should be added to this list.
    for (const char* option :
         {"--port", "--bind", "--data-dir", "--seed", "--people", "--accounts", "--people-search-access-key",
          "--admin-token", "--access-ttl", "--refresh-ttl", "--time-zone", "--cert", "--key"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;

    const auto dir = makeTempDir();
    // Apart from the rows about --data-dir itself, each row gives a valid data directory, so the
    // error is the one under test. A port must not exceed 65535, "12a" must not be read as 12, and
    // the longer access key has an accepted length but contains a '-'. A certificate without its
    // key is refused, as are an unknown option and one without its value.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--data-dir", dir, "--port", "70000"},
        {"--data-dir", dir, "--port", "12a"},
        {"--data-dir", dir, "--people-search-access-key", "short"},
        {"--data-dir", dir, "--people-search-access-key", "DemoAccessKey0123456789-"},
        {"--data-dir", dir, "--time-zone", "Mars/Olympus"},
        {"--data-dir", dir, "--cert", "only-a-cert.pem"},
        {"--data-dir", dir, "--accounts", dir + "/missing.json"},
        {"--data-dir", dir, "--frobnicate"},
        {"--data-dir"},
    };
    for (const auto& args : bad) {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const auto result = runToExit(args);
        // Exit code 2 stands for a refused command line. The word "listening" must not appear
        // either, which shows that the server gave up before it opened its port.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.output.find("listening"), std::string::npos);
    }
}

TEST(PortalSimProcess, ServesHttpsWithAGivenCertificate) {
    const auto dir = makeTempDir();
    // Makes a self-signed certificate valid for one day. -nodes leaves the key without a pass
    // phrase, so the server can load it with nobody there to type one.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + dir +
                                "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "no openssl command to make a certificate";
    SimProcess sim(dir + "/data", {"--people", "10", "--cert", dir + "/cert.pem", "--key", dir + "/key.pem"});
    EXPECT_EQ(sim.baseUrl().rfind("https://", 0), 0u);
    const auto access = sim.login("superadmin", "demo-super-2026");
    const auto directory = sim.get("/api/people/directory/?page_size=5", access);
    ASSERT_EQ(directory.status, 200);
    // Five of ten people are asked for, so there is sure to be a "next" link. It must begin with
    // https, or a client following it would leave the encrypted connection.
    EXPECT_EQ(directory.body["next"].get<std::string>().rfind(sim.baseUrl(), 0), 0u) << "links keep the scheme";
}

TEST(PortalSimProcess, ExpiredTokensAreRefused) {
    // Lifetimes of one and two seconds let one wait of 2.1 seconds outlast both tokens.
    SimProcess sim(makeTempDir(), {"--people", "10", "--access-ttl", "1", "--refresh-ttl", "2"});
    const auto login = sim.post("/auth/login/", {{"username", "superadmin"}, {"password", "demo-super-2026"}});
    const auto access = login.body["access"].get<std::string>();
    const auto exp = jwtPayload(access)["exp"].get<std::int64_t>();
    // The server fixed the expiry before this line runs, so it can be at most one second after the
    // present time.
    EXPECT_LE(exp, unixNow() + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(sim.get("/api/regions/", access).status, 401);
    EXPECT_EQ(sim.post("/auth/token/refresh/", {{"refresh", login.body["refresh"]}}).status, 401);
}

// Adds user and system time and brings seconds and microseconds together: 1 s 600000 µs plus 0 s
// 500000 µs gives 2.1. With RUSAGE_CHILDREN the system counts only children that have ended and
// been waited for.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A directory the size of a large church network, paged the way the app downloads it. The times are
// printed for the record; they are not a pass mark.
TEST(PortalSimLarge, HundredThousandPeopleInTwoHundredPages) {
    // Servers started by earlier tests are already in this figure, so it is subtracted at the end.
    const double childCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto startedAt = std::chrono::steady_clock::now();
    // Held by pointer so that the server can be ended in the middle of the test, before its CPU
    // time is read.
    auto sim = std::make_unique<SimProcess>(makeTempDir(), std::vector<std::string>{"--people", "100000"});
    const auto listeningAt = std::chrono::steady_clock::now();
    const auto access = sim->login("superadmin", "demo-super-2026");
    std::string target = "/api/people/directory/?page_size=500";
    std::set<std::int64_t> ids;
    int pages = 0;
    // Taken after the sign-in, so the paging time covers the page requests alone.
    const auto pagingFrom = std::chrono::steady_clock::now();
    while (!target.empty()) {
        const auto page = sim->get(target, access);
        ASSERT_EQ(page.status, 200) << target;
        ++pages;
        ASSERT_EQ(page.body["count"], 100000);
        for (const auto& entry : page.body["results"])
            ids.insert(entry["people_id"].get<std::int64_t>());
        // Strips the base URL here because local() belongs to the other fixture and its server.
        target = page.body["next"].is_null() ? "" : page.body["next"].get<std::string>().substr(sim->baseUrl().size());
    }
    const auto doneAt = std::chrono::steady_clock::now();
    // 100000 people at 500 to a page make exactly 200 pages, with no empty one at the end. The
    // distinct ids counted next rule out repeated and skipped people.
    EXPECT_EQ(pages, 200);
    EXPECT_EQ(ids.size(), 100000u);
    // Has to come before the CPU time is read below: a child that is still running does not count,
    // and the difference would leave this server out.
    sim.reset();
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::cout << "[ timing ] generate 100000 people and start: " << ms(listeningAt - startedAt)
              << " ms; page through 200 pages of 500: " << ms(doneAt - pagingFrom)
              << " ms; server CPU for both: " << cpuSeconds(RUSAGE_CHILDREN) - childCpuBefore << " s" << std::endl;
}

} // namespace
