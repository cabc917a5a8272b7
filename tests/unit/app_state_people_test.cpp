/*
 * Checks how the app's state turns cached people into Person models, searches them offline, queues
 * attendance entered by hand and refuses to create a service. The fixture tests drive one AppState
 * through a harness, run its calls to completion with await and then read its getters. A
 * submission is looked at from two sides: the row queued in the database and the placeholder in
 * today's list, which share an id apart from the sign. Closing the database partway through a test
 * is how the failure paths are reached.
 */
#include "support/app_state_harness.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUuid>

#include <algorithm>

namespace pewmark {
namespace {

using test::AppStateHarness;
using test::await;

// A church holds its region and a service holds its church, so the three are defined in that
// order: objects in one source file are initialised from top to bottom.
const Region kRegion(1, QStringLiteral("North"), QString(), QString());
const Church kChurch(1, QStringLiteral("Grace"), kRegion, 1, QString(), QString());
const Service kService(10, QStringLiteral("Sunday"), kChurch, QString(), QString());

// The conversion is called on the class itself, so this test needs no harness and no database.
TEST(AppStatePeopleModelTest, CachedRowBecomesAPersonWithCardAndChurchRules) {
    const struct {
        const char* name;
        CachedPeopleData row;
        std::optional<QString> cardNfc; // of the one expected card; none: no card
        std::optional<QString> church;  // congregation name; none: no congregation
    } cases[] = {
        {"card number and church name",
         {.id = 1, .nfcNumber = QStringLiteral("CARD0001"), .congregation = QStringLiteral("恩典堂")},
         QStringLiteral("CARD0001"),
         QStringLiteral("恩典堂")},
        {"empty card number and church name",
         {.id = 2, .nfcNumber = QString(), .congregation = QString()},
         std::nullopt,
         std::nullopt},
        {"neither", {.id = 3}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Person p = AppState::cachedPersonToModel(c.row);
        EXPECT_EQ(p.id(), c.row.id);
        // The card list is present even for a person without cards, where it is empty. The checks
        // below dereference it, so a missing list has to stop the test here.
        ASSERT_TRUE(p.memberCard().has_value());
        if (c.cardNfc) {
            // A bare card number becomes exactly one card that carries the number as its NFC
            // number, while its id is 0, its printed number is empty and it points to no person.
            ASSERT_EQ(p.memberCard()->size(), 1);
            const MemberCard& card = p.memberCard()->front();
            EXPECT_EQ(card.id(), 0);
            EXPECT_EQ(card.cardNumber(), QString());
            EXPECT_EQ(card.cardNfcNumber(), c.cardNfc);
            EXPECT_FALSE(card.oldCardNumber().has_value());
            EXPECT_EQ(card.people(), nullptr);
        } else {
            EXPECT_TRUE(p.memberCard()->isEmpty());
        }
        // An empty church name counts as no church: the second row passes an empty string, the
        // third leaves the field out, and both must give no congregation.
        EXPECT_EQ(p.congregation().has_value(), c.church.has_value());
        if (c.church) {
            EXPECT_EQ(p.congregation()->id(), 0);
            EXPECT_EQ(p.congregation()->congregationName(), *c.church);
        }
        // The rows set none of these, so one true or filled value is enough to make the whole
        // expression true and fail the check.
        EXPECT_FALSE(p.isTrashed() || p.createdAt() || p.updatedAt() || p.service());
    }

    // Stored cards win over the bare card number.
    CachedPeopleData stored{.id = 4,
                            .chineseName = QStringLiteral("陳"),
                            .hp = QStringLiteral("9123"),
                            .photoUrl = QStringLiteral("http://p/4.png"),
                            .memberCardJson = QStringLiteral(
                                R"([{"id":7,"card_number":"A7","card_nfc_number":"NFC7","date":"2024-01-01"}])"),
                            .nfcNumber = QStringLiteral("OTHER")};
    const Person p = AppState::cachedPersonToModel(stored);
    // The row offers NFC7 in its JSON and OTHER as its bare number. A list of one card with id 7
    // shows that the bare number was neither preferred nor appended.
    ASSERT_EQ(p.memberCard()->size(), 1);
    EXPECT_EQ(p.memberCard()->front().id(), 7);
    EXPECT_EQ(p.memberCard()->front().cardNfcNumber(), QStringLiteral("NFC7"));
    EXPECT_EQ(p.chineseName(), QStringLiteral("陳"));
    EXPECT_EQ(p.hp(), QStringLiteral("9123"));
    EXPECT_EQ(p.photoUrl(), QStringLiteral("http://p/4.png"));
    // The row has no English name, and that must stay a missing value rather than turn into an
    // empty string.
    EXPECT_FALSE(p.englishName().has_value());
}

// GoogleTest builds a new fixture object for each test, so a selection made or a database closed
// in one test does not carry over to the next through this harness.
class AppStatePeopleTest : public ::testing::Test {
protected:
    // Sorting by id puts the rows in the order they were submitted, so a test can compare them by
    // index without relying on the order the store returns.
    std::vector<PendingAttendance> queued() {
        auto rows = await(h.database().getPendingRecords());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return rows;
    }

    AppStateHarness h;
};

TEST_F(AppStatePeopleTest, OfflineSearchReadsTheCacheAndBlankQueriesEmptyTheResults) {
    await(h.database().cachePeople(
        {CachedPeopleCompanion{.id = 1,
                               .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                               .nfcNumber = std::optional<QString>(QStringLiteral("CARDX123")),
                               .congregation = std::optional<QString>(QStringLiteral("恩典堂"))},
         CachedPeopleCompanion{.id = 2, .englishName = std::optional<QString>(QStringLiteral("Mary"))}}));
    AppState& s = h.state();
    QSignalSpy spy(&s, &AppState::changed);

    // The match works on part of a value and ignores case: x12 is found inside CARDX123.
    await(s.searchPeople(QStringLiteral("x12")));
    ASSERT_EQ(s.searchResults().size(), 1);
    EXPECT_EQ(s.searchResults()[0].memberCard()->front().cardNfcNumber(), QStringLiteral("CARDX123"));
    EXPECT_EQ(s.searchResults()[0].congregation()->congregationName(), QStringLiteral("恩典堂"));
    EXPECT_FALSE(s.isSearching());
    // The spy was attached before the search, so a complete offline search must emit changed
    // exactly twice. One more notification on that path breaks this count.
    EXPECT_EQ(spy.count(), 2);

    // Spaces alone count as no query. They drop the result found above instead of matching both
    // cached people.
    await(s.searchPeople(QStringLiteral("   ")));
    EXPECT_TRUE(s.searchResults().isEmpty());

    await(s.searchPeople(QStringLiteral("mary")));
    EXPECT_EQ(s.searchResults().size(), 1);
    s.clearSearchResults();
    EXPECT_TRUE(s.searchResults().isEmpty());

    // A failing cache search keeps the previous results.
    await(s.searchPeople(QStringLiteral("mary")));
    // The name in row 1 contains 陳, so finding id 2 after the next search shows that the list is
    // still the one from before the close.
    h.database().close();
    await(s.searchPeople(QStringLiteral("陳")));
    ASSERT_EQ(s.searchResults().size(), 1);
    EXPECT_EQ(s.searchResults()[0].id(), 2);
    // The busy flag has to be reset on the failure path too, or the search would seem to run
    // forever.
    EXPECT_FALSE(s.isSearching());
}

// Stored member cards (written by another program) are read when the search finds their row, so an
// unreadable one fails that search as before; every other search never reads a row.
TEST_F(AppStatePeopleTest, OfflineSearchFailsOnAnUnreadableMemberCardItFinds) {
    // Row 1 stores an object where a list of cards is expected, row 2 stores no cards and row 3
    // stores a proper list. Searching for lee finds rows 2 and 3 and avoids the bad one, while
    // mary finds rows 1 and 2 and runs into it.
    await(h.database().cachePeople(
        {CachedPeopleCompanion{.id = 1,
                               .englishName = std::optional<QString>(QStringLiteral("Mary Chan")),
                               .memberCardJson = std::optional<QString>(QStringLiteral(R"({"id":1})"))},
         CachedPeopleCompanion{.id = 2, .englishName = std::optional<QString>(QStringLiteral("Mary Lee"))},
         CachedPeopleCompanion{.id = 3,
                               .englishName = std::optional<QString>(QStringLiteral("Peter Lee")),
                               .memberCardJson = std::optional<QString>(QStringLiteral(
                                   R"([{"id":7,"card_number":"A7","card_nfc_number":"N7","date":"2024-01-01"}])"))}}));
    AppState& s = h.state();
    await(s.searchPeople(QStringLiteral("lee")));
    ASSERT_EQ(s.searchResults().size(), 2);
    EXPECT_EQ(s.searchResults()[1].memberCard()->front().cardNfcNumber(), QStringLiteral("N7"));

    await(s.searchPeople(QStringLiteral("mary")));
    EXPECT_EQ(s.searchResults().size(), 2) << "the previous results stay";
    // Both queries match two people, so the size alone cannot tell the kept list from a new one.
    // The first id helps to do that.
    EXPECT_EQ(s.searchResults()[0].id(), 2);
    EXPECT_FALSE(s.isSearching());
}

TEST_F(AppStatePeopleTest, SubmissionsAreRefusedWithoutServiceOrName) {
    AppState& s = h.state();
    // Nothing is selected yet, so both kinds of submission must stop with the same message,
    // although the new person's name is valid.
    await(s.submitManualAttendance(Person({.id = 1})));
    EXPECT_EQ(s.attendanceError(), QStringLiteral("Please select a service first"));
    await(s.submitNewPersonAttendance(QStringLiteral("新"), QString()));
    EXPECT_EQ(s.attendanceError(), QStringLiteral("Please select a service first"));
    s.selection().choose(kChurch, kService);
    s.notify();
    // Space, tab and space trim to nothing, so the name is refused even though a phone number is
    // given. The new message replaces the one about the service.
    await(s.submitNewPersonAttendance(QStringLiteral(" \t "), QStringLiteral("9123")));
    EXPECT_EQ(s.attendanceError(), QStringLiteral("Chinese name is required"));
    // A refusal must leave no trace: no queued row, no placeholder and no change to the count.
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(s.todayAttendance().isEmpty());
    EXPECT_EQ(s.totalAttendanceCount(), 0);
    s.clearAttendanceError();
    EXPECT_FALSE(s.attendanceError().has_value());
}

TEST_F(AppStatePeopleTest, SubmissionsQueueRowsAndShowPlaceholders) {
    AppState& s = h.state();
    s.selection().choose(kChurch, kService);
    s.notify();
    // A fixed moment on another day than the harness clock's. The first submission passes it
    // explicitly, the others leave the time out and get the clock's.
    const DateTime chosen = DateTime::local(2025, 3, 2, 9, 15);

    await(s.submitManualAttendance(Person({.id = 42,
                                           .chineseName = QStringLiteral("陳大文"),
                                           .englishName = QStringLiteral("David"),
                                           .photoUrl = QStringLiteral("http://p/42")}),
                                   chosen));
    EXPECT_EQ(s.lastScannedCard(), QStringLiteral("Manual Check-in"));
    // Persons 43 and 44 test the display name. A missing Chinese name becomes Unknown, but one
    // that is present and empty stays empty, and the English name E does not take its place.
    await(s.submitManualAttendance(Person({.id = 43})));
    await(s.submitManualAttendance(Person({.id = 44, .chineseName = QString(), .englishName = QStringLiteral("E")})));
    // The name is stored trimmed, and a phone number of blanks becomes no number. In the next
    // registration only the outer spaces go, so 9123 4567 keeps its inner one.
    await(s.submitNewPersonAttendance(QStringLiteral("  新朋友 "), QStringLiteral("   ")));
    EXPECT_EQ(s.lastScannedCard(), QStringLiteral("New Person Registration"));
    await(s.submitNewPersonAttendance(QStringLiteral("王"), QStringLiteral(" 9123 4567 ")));
    EXPECT_FALSE(s.attendanceError().has_value());
    EXPECT_FALSE(s.isProcessingAttendance());
    EXPECT_EQ(s.totalAttendanceCount(), 4) << "the check-in for another day counts on that day's listing";

    const auto rows = queued();
    // The loop below uses the row index on a table of five entries, so a different number of rows
    // has to stop the test first.
    ASSERT_EQ(rows.size(), 5u);
    const struct {
        const char* type;
        std::optional<std::int64_t> peopleId;
        std::optional<QString> chineseName;
        std::optional<QString> phone;
        QString displayName;
        // The expected times are read from the clock after the submissions have run, so the
        // comparison needs the harness clock to stand still in between.
        DateTime time;
    } expected[] = {
        {"manual", 42, std::nullopt, std::nullopt, QStringLiteral("陳大文"), chosen},
        {"manual", 43, std::nullopt, std::nullopt, QStringLiteral("Unknown"), h.clock.now()},
        {"manual", 44, std::nullopt, std::nullopt, QString(), h.clock.now()},
        {"new_person", std::nullopt, QStringLiteral("新朋友"), std::nullopt, QStringLiteral("新朋友"), h.clock.now()},
        {"new_person", std::nullopt, QStringLiteral("王"), QStringLiteral("9123 4567"), QStringLiteral("王"),
         h.clock.now()},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = expected[i];
        EXPECT_EQ(rows[i].submissionType, QString::fromLatin1(e.type));
        // A manual row identifies the person by id and leaves the Chinese name and phone empty. A
        // new person has no id yet, so the row carries the name and the phone instead.
        EXPECT_EQ(rows[i].peopleId, e.peopleId);
        EXPECT_EQ(rows[i].chineseName, e.chineseName);
        EXPECT_EQ(rows[i].phoneNumber, e.phone);
        EXPECT_EQ(rows[i].displayName, e.displayName);
        EXPECT_EQ(rows[i].serviceId, kService.id());
        EXPECT_EQ(rows[i].scanTime, e.time);
        // A key that is not a valid UUID parses to a null one, whose version is not Random, so
        // this also catches malformed keys.
        EXPECT_EQ(QUuid(rows[i].idempotencyKey).version(), QUuid::Random);
        // Newest first in the list.
        const AttendanceRecord& shown = s.todayAttendance()[static_cast<qsizetype>(rows.size() - 1 - i)];
        // The placeholder takes the negated row id, so row 3 is shown as -3. With five rows, row
        // index 0 is matched with list index 4 and row index 4 with list index 0.
        EXPECT_EQ(shown.id(), -rows[i].id);
        EXPECT_EQ(shown.people().chineseName(), e.displayName);
        EXPECT_EQ(shown.people().id(), e.peopleId.value_or(0));
        EXPECT_EQ(shown.checkInMethod(), QStringLiteral("manual"));
        EXPECT_EQ(shown.time(), e.time);
    }
    // Index 4 is the oldest entry, person 42, whose photo is carried over. Index 0 is the last
    // registration, which has no photo to show.
    EXPECT_EQ(s.todayAttendance()[4].people().photoUrl(), QStringLiteral("http://p/42"));
    EXPECT_FALSE(s.todayAttendance()[0].people().photoUrl().has_value());
}

TEST_F(AppStatePeopleTest, FailedSubmissionLeavesNoPlaceholder) {
    AppState& s = h.state();
    s.selection().choose(kChurch, kService);
    s.notify();
    // The service is chosen before the database closes, so the submissions pass the service check
    // and fail when they try to store the row.
    h.database().close();
    await(s.submitManualAttendance(Person({.id = 1})));
    ASSERT_TRUE(s.attendanceError().has_value());
    // Only the start of the message is compared, as the rest depends on the error that the closed
    // database reports.
    EXPECT_TRUE(s.attendanceError()->startsWith(QStringLiteral("Failed to record manual attendance: ")));
    await(s.submitNewPersonAttendance(QStringLiteral("新"), QString()));
    EXPECT_TRUE(s.attendanceError()->startsWith(QStringLiteral("Failed to register new person: ")));
    EXPECT_TRUE(s.todayAttendance().isEmpty());
    EXPECT_EQ(s.totalAttendanceCount(), 0);
    EXPECT_FALSE(s.isProcessingAttendance());
}

TEST_F(AppStatePeopleTest, CreateServiceRefusesInItsOrder) {
    AppState& s = h.state();
    // Two things are wrong here, no church and a blank name. Getting the church message shows that
    // the church is checked first.
    EXPECT_FALSE(await(s.createService(QStringLiteral("   "))).has_value());
    EXPECT_EQ(s.createServiceError(), QStringLiteral("No church selected"));
    // A church without a service is enough from here on, since the service is what is being
    // created.
    s.selection().choose(kChurch, std::nullopt);
    s.notify();
    // A blank name is refused before the (offline) network is considered.
    EXPECT_FALSE(await(s.createService(QStringLiteral("   "))).has_value());
    EXPECT_EQ(s.createServiceError(), QStringLiteral("Service name cannot be empty"));
    // With a church and a proper name both earlier checks pass, so the missing connection is the
    // reason that remains.
    EXPECT_FALSE(await(s.createService(QStringLiteral("Evening"))).has_value());
    EXPECT_EQ(s.createServiceError(), QStringLiteral("Creating services requires an internet connection"));
    EXPECT_FALSE(s.isCreatingService());
    EXPECT_TRUE(s.services().isEmpty());
    s.clearCreateServiceError();
    EXPECT_FALSE(s.createServiceError().has_value());
}

} // namespace
} // namespace pewmark
