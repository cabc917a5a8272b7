// The portal client against the reference portal server: every operation over loopback HTTP.

#include "platform/trace.h"
#include "portal/api_service.h"
#include "support/await_task.h"
#include "support/portal_sim_runner.h"

#include <QDateTime>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pewmark {
namespace {

using test::PortalSimRunner;

// One server for the whole suite: making its demo data is the slow part.
class ApiServicePortalTest : public ::testing::Test {
protected:
    // The tests count on both arguments. DirectoryDownloadAndPeopleSearch expects exactly 300
    // entries, and today() gives the UTC date, which matches the listed attendances only while the
    // server's clock runs in UTC.
    static void SetUpTestSuite() {
        sim = new PortalSimRunner(
            {QStringLiteral("--people"), QStringLiteral("300"), QStringLiteral("--time-zone"), QStringLiteral("UTC")});
        sim->start();
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }

    // The token and the client are new for each test, so a test may overwrite token freely. The
    // server is not: whatever one test creates there is still present for the next.
    void SetUp() override {
        setTraceSink([](const QString&) {});
        token = QString::fromStdString(sim->login("grace_admin", "demo-church-2026"));
        api = makeApi(QString::fromLatin1(PortalSimRunner::peopleSearchAccessKey));
    }
    // The client goes first because its send callback uses http, which is closed right after. The
    // empty function takes the place of the sink that SetUp installed.
    void TearDown() override {
        api.reset();
        http.close();
        setTraceSink({});
    }

    // Both callbacks capture the fixture itself, so the client must not outlive it. The second
    // reads token whenever it is called, so a later assignment to token reaches a client that
    // already exists. All clients made here share http.
    std::unique_ptr<ApiService> makeApi(const QString& searchKey) {
        ApiService::Options options;
        options.baseUrl = sim->baseUrl();
        options.peopleSearchAccessKey = searchKey;
        return std::make_unique<ApiService>([this](HttpRequest r) { return http.send(std::move(r)); },
                                            [this] { return token; }, options);
    }

    // Serves two ends: the whole UUID is an idempotency key, and its first eight characters make
    // service names unique. A fixed name would be refused once the shared server already held it.
    static QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    static QString today() { return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate); }

    static inline PortalSimRunner* sim = nullptr;
    HttpClient http;
    std::optional<QString> token;
    std::unique_ptr<ApiService> api;
};

TEST_F(ApiServicePortalTest, ReferenceDataAndServiceCreation) {
    const QList<Region> regions = test::await(api->getRegions());
    EXPECT_EQ(regions.size(), 4);
    const QList<Church> churches = test::await(api->getChurchesByRegion(regions[0].id()));
    // An empty list must stop the test here, because the loop below would then pass without
    // checking anything.
    ASSERT_FALSE(churches.isEmpty());
    for (const Church& church : churches) {
        EXPECT_EQ(church.region().id(), regions[0].id());
    }
    const QList<Service> before = test::await(api->getServices(1));
    ASSERT_GE(before.size(), 2);
    EXPECT_EQ(before[0].congregation().id(), 1);

    // The name is kept in a variable because the same text is needed three times: for the
    // creation, for the repeat that must fail, and inside the expected message.
    const QString name = QStringLiteral("Youth Night ") + newKey().left(8);
    const Service created = test::await(api->createService(name, 1));
    EXPECT_EQ(created.serviceName(), name);
    EXPECT_EQ(created.congregation().id(), 1);
    const QList<Service> after = test::await(api->getServices(1));
    EXPECT_TRUE(after.contains(created));

    // The portal refuses a second service of the same name with its own status.
    try {
        // Name and congregation are both those of the service just created. The line after this
        // call is reached only if nothing was thrown, which is why it records a failure.
        test::await(api->createService(name, 1));
        ADD_FAILURE() << "a repeated service name must be refused";
    } catch (const ApiException& e) {
        // The portal's own words, not its JSON.
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Failed to create service: This congregation already has a service named \"%1\"").arg(name));
    }
}

TEST_F(ApiServicePortalTest, DirectoryDownloadAndPeopleSearch) {
    QList<std::pair<qsizetype, std::int64_t>> progress;
    // The callback gets the number of entries held so far and the total. Only the last report is
    // compared, so the test does not depend on how many pages the download takes.
    const QList<DirectoryEntry> entries = test::await(api->getAllPeopleForCache([&](qsizetype n, std::int64_t total) {
        progress.append({n, total});
    }));
    EXPECT_EQ(entries.size(), 300);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.back(), (std::pair<qsizetype, std::int64_t>{300, 300}));
    // The set drops repeated ids, so its size of 300 shows that the 300 entries are 300 different
    // people and not some of them twice.
    QSet<std::int64_t> ids;
    for (const DirectoryEntry& entry : entries) {
        ids.insert(entry.person.id());
    }
    EXPECT_EQ(ids.size(), 300);

    const auto named = std::find_if(entries.begin(), entries.end(), [](const DirectoryEntry& e) {
        return e.person.englishName().has_value() && e.person.englishName()->contains(QLatin1Char(' '));
    });
    ASSERT_NE(named, entries.end());
    // Two words with a space between them: the space must reach the server as %20.
    const QList<Person> found = test::await(api->searchPeople(*named->person.englishName()));
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Person& p) { return p.id() == named->person.id(); }));

    // A second client with another key but the same token and connection. The refusal must show as
    // an empty list, not as an exception, because searchPeople reports its failures that way.
    auto wrongKey = makeApi(QStringLiteral("WrongKey0000000000000000"));
    EXPECT_TRUE(test::await(wrongKey->searchPeople(*named->person.englishName())).isEmpty());
}

TEST_F(ApiServicePortalTest, SubmissionsListingsAndDeletion) {
    const QList<DirectoryEntry> entries = test::await(api->getAllPeopleForCache());
    // The lambda returns the optional itself, and find_if takes it as true when it holds a value.
    // The result is the first person with a card number.
    const auto carded =
        std::find_if(entries.begin(), entries.end(), [](const DirectoryEntry& e) { return e.nfcNumber; });
    ASSERT_NE(carded, entries.end());
    const QString name = QStringLiteral("Listing ") + newKey().left(8);
    const std::int64_t serviceId = test::await(api->createService(name, 1)).id();
    const DateTime now = DateTime::currentLocal();

    // Kept in a variable, unlike the other keys, because the retry must send it again and
    // attendanceCount looks it up on the server.
    const QString cardKey = newKey();
    const AttendanceRecord byCard =
        test::await(api->submitCardAttendance(CardAttendanceRequest(*carded->nfcNumber, serviceId, now), cardKey));
    EXPECT_EQ(byCard.people().id(), carded->person.id());
    EXPECT_EQ(byCard.checkInMethod(), QStringLiteral("nfc_card"));
    // A retry under the same key is answered like the first and recorded once.
    const AttendanceRecord again =
        test::await(api->submitCardAttendance(CardAttendanceRequest(*carded->nfcNumber, serviceId, now), cardKey));
    EXPECT_EQ(again.id(), byCard.id());
    EXPECT_EQ(sim->attendanceCount(cardKey.toStdString()), 1);

    const AttendanceRecord byHand =
        test::await(api->submitManualAttendance(entries[1].person.id(), serviceId, newKey(), now));
    EXPECT_EQ(byHand.checkInMethod(), QStringLiteral("manual"));
    const AttendanceRecord visitor = test::await(api->submitNewPersonAttendance(
        NewPersonAttendanceRequest(QStringLiteral("新朋友"), serviceId, now, QStringLiteral("91234567")), newKey()));
    EXPECT_EQ(visitor.people().chineseName(), QStringLiteral("新朋友"));
    // Twenty more records, for entries 2 to 21. With the card, the manual one and the visitor that
    // makes 20 + 3 = 23, just enough to spill over one page of 20 and leave 3 for the second.
    for (int i = 2; i < 22; ++i) {
        test::await(api->submitManualAttendance(entries[i].person.id(), serviceId, newKey(), now));
    }

    // The new service has no records but those of this test, so filtering by its id gives exact
    // counts even though the server is shared.
    const AttendanceListResponse first =
        test::await(api->getAttendances({.regionId = 1, .congregationId = 1, .serviceId = serviceId, .date = today()}));
    EXPECT_EQ(first.count(), 23);
    EXPECT_EQ(first.results().size(), 20);
    ASSERT_TRUE(first.next().has_value());
    const AttendanceListResponse second = test::await(api->getAttendancesFromUrl(*first.next()));
    EXPECT_EQ(second.results().size(), 3);

    const AttendanceListResponse searched =
        test::await(api->getAttendances({.serviceId = serviceId, .date = today(), .search = QStringLiteral("新朋友")}));
    ASSERT_EQ(searched.results().size(), 1);
    EXPECT_EQ(searched.results()[0].id(), visitor.id());

    try {
        test::await(api->submitCardAttendance(CardAttendanceRequest(QStringLiteral("NOBODY0000000"), serviceId, now),
                                              newKey()));
        ADD_FAILURE() << "an unknown card must be refused";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_EQ(e.message(),
                  QStringLiteral("Failed to submit card attendance: No person holds the card NOBODY0000000"));
    }

    // The first call carries a key and the second none, so the second is a new request and not a
    // replay. The final count of 22, one less than 23, shows that it removed nothing else.
    test::await(api->deleteAttendance(visitor.id(), newKey()));
    test::await(api->deleteAttendance(visitor.id())); // already gone: 404 counts as done
    const AttendanceListResponse afterDelete =
        test::await(api->getAttendances({.serviceId = serviceId, .date = today()}));
    EXPECT_EQ(afterDelete.count(), 22);
}

TEST_F(ApiServicePortalTest, RevokedSessionGetsTheStatusFailure) {
    // No new client is needed: the token callback reads this member at the next request. SetUp
    // logs in again before the next test, so the change does not spread.
    token = QStringLiteral("not-a-token");
    try {
        test::await(api->getRegions());
        ADD_FAILURE() << "a bad token must be refused";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 401);
        EXPECT_EQ(e.message(), QStringLiteral("Failed to fetch regions: Given token not valid for any token type"));
    }
}

} // namespace
} // namespace pewmark
