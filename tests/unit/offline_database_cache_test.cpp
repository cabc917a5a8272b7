/*
 * Exercises the offline cache of people, regions, churches and services against a real SQLite
 * file. Each cache call hands over a complete new set that replaces the previous one for its
 * scope, and the tests read it back through lookups, lists and search. They also check that a
 * refresh that fails midway leaves the old rows in place, and that rows without an id are refused
 * before the file is opened. Some tests go around the store with a raw connection, to plant
 * failing triggers or to inspect a query plan.
 */
#include "support/offline_store_fixture.h"

#include <QFile>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>

namespace pewmark::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

class CacheTest : public OfflineStoreFixture {
protected:
    // Collecting into a set drops order and duplicates, so it suits checks of who was found, not
    // of how often or in what order.
    std::set<std::int64_t> idsOf(const std::vector<CachedPeopleData>& people) {
        std::set<std::int64_t> ids;
        for (const CachedPeopleData& p : people) {
            ids.insert(p.id);
        }
        return ids;
    }
    // The member pointer lets one helper read the name column of different row types. Nulls become
    // "<null>", so they show up in the compared list in their sorted place.
    template <typename Row>
    static std::vector<QString> names(const std::vector<Row>& rows, std::optional<QString> Row::*field) {
        std::vector<QString> out;
        for (const Row& r : rows) {
            out.push_back((r.*field).value_or("<null>"));
        }
        return out;
    }
    // Makes the next insert of a row with this id fail inside SQLite, as a full disk would.
    void refuseInsertOf(const char* table, std::int64_t id) {
        // ABORT undoes just the failing INSERT and leaves an enclosing transaction open, so rows
        // inserted before it vanish only if the store rolls back. The trigger is named after the
        // table alone, so a second call for the same table in one database would fail.
        raw().exec((std::string("CREATE TRIGGER refuse_") + table + " BEFORE INSERT ON " + table +
                    " WHEN NEW.id = " + std::to_string(id) + " BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                       .c_str());
    }
};

TEST_F(CacheTest, EveryPeopleColumnRoundTripsAndAbsentCachedAtIsNow) {
    // The cachedAt value carries 999,999 microseconds, while the row expected below ends at
    // exactly 30 seconds: the store keeps whole seconds and cuts the rest off without rounding up.
    const CachedPeopleCompanion full{.id = 42,
                                     .chineseName = QString::fromUtf8("陳大文"),
                                     .englishName = "Tai Man Chan",
                                     .identityNumber = "A123456789",
                                     .identityType = "passport",
                                     .sex = 1,
                                     .birthDate = "1985-03-12",
                                     .email = "tm@example.org",
                                     .hp = "0912345678",
                                     .religion = 3,
                                     .photoUrl = "https://photos.example.org/42.jpg",
                                     .memberCardJson = R"([{"nfc_number":"04A1"}])",
                                     .nfcNumber = "04A1B2C3",
                                     .congregation = "Grace",
                                     .cachedAt = DateTime::local(2025, 3, 9, 10, 15, 30, 999'999)};
    // One column is set to null and others are simply left out; both kinds must read back as
    // nullopt. With no cachedAt given, the store fills in the current time.
    const CachedPeopleCompanion sparse{.id = 43, .chineseName = std::nullopt};
    // The clock is read on both sides of the write because the exact second cannot be known; the
    // bounds are inclusive, as all three readings may fall in the same second.
    const std::int64_t before = std::time(nullptr);
    await(db().cachePeople({full, sparse}));
    const std::int64_t after = std::time(nullptr);

    const auto a = await(db().getPeopleById(42));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, (CachedPeopleData{.id = 42,
                                    .chineseName = QString::fromUtf8("陳大文"),
                                    .englishName = "Tai Man Chan",
                                    .identityNumber = "A123456789",
                                    .identityType = "passport",
                                    .sex = 1,
                                    .birthDate = "1985-03-12",
                                    .email = "tm@example.org",
                                    .hp = "0912345678",
                                    .religion = 3,
                                    .photoUrl = "https://photos.example.org/42.jpg",
                                    .memberCardJson = R"([{"nfc_number":"04A1"}])",
                                    .nfcNumber = "04A1B2C3",
                                    .congregation = "Grace",
                                    .cachedAt = DateTime::local(2025, 3, 9, 10, 15, 30)}));
    const auto b = await(db().getPeopleById(43));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->chineseName, std::nullopt);
    EXPECT_EQ(b->nfcNumber, std::nullopt);
    EXPECT_GE(b->cachedAt.secondsSinceEpoch(), before);
    EXPECT_LE(b->cachedAt.secondsSinceEpoch(), after);
    // An unknown id is an ordinary empty result, not an error.
    EXPECT_EQ(await(db().getPeopleById(44)), std::nullopt);
}

TEST_F(CacheTest, ARefreshReplacesOnlyItsOwnSet) {
    await(db().cacheRegions({{.id = 1, .regionName = "North"}, {.id = 2, .regionName = "East"}}));
    await(db().cacheRegions(
        {{.id = 3, .regionName = "West"}, {.id = 4, .regionName = std::nullopt}, {.id = 5, .regionName = "Central"}}));
    // North and East are gone, as regions form one single set. The list comes back sorted by name
    // and not in insertion order, with the null name first, where SQLite places nulls in ascending
    // order.
    EXPECT_THAT(names(await(db().getAllCachedRegions()), &CachedRegion::regionName),
                ElementsAre("<null>", "Central", "West"));

    await(db().cacheChurchesForRegion(
        3, {{.id = 30, .name = "Zion", .regionId = 3}, {.id = 31, .name = "Bethel", .regionId = 3}}));
    await(db().cacheChurchesForRegion(4, {{.id = 40, .name = "Grace", .regionId = 4}}));
    // Replaces Zion and Bethel with Hope for region 3 alone; Grace, cached for region 4, must
    // survive.
    await(db().cacheChurchesForRegion(3, {{.id = 32,
                                           .name = "Hope",
                                           .regionId = 3,
                                           .status = 1,
                                           .createdAt = "2024-01-01T00:00:00Z",
                                           .regionJson = R"({"id":3)"}}));
    const std::vector<CachedChurche> region3 = await(db().getCachedChurchesByRegion(3));
    ASSERT_EQ(region3.size(), 1u);
    EXPECT_EQ(region3[0].id, 32);
    EXPECT_EQ(region3[0].regionJson, R"({"id":3)") << "a malformed JSON text comes back unchanged";
    EXPECT_THAT(names(await(db().getCachedChurchesByRegion(4)), &CachedChurche::name), ElementsAre("Grace"));

    await(db().cacheServicesForCongregation(30, {{.id = 300, .serviceName = "Sunday", .congregationId = 30},
                                                 {.id = 301, .serviceName = "Friday", .congregationId = 30}}));
    await(db().cacheServicesForCongregation(40, {{.id = 400, .serviceName = "Youth", .congregationId = 40}}));
    EXPECT_THAT(names(await(db().getCachedServicesByCongregation(30)), &CachedService::serviceName),
                ElementsAre("Friday", "Sunday"));
    // An empty list is a real refresh: it clears congregation 30 and leaves the services of 40
    // untouched.
    await(db().cacheServicesForCongregation(30, {}));
    EXPECT_THAT(await(db().getCachedServicesByCongregation(30)), IsEmpty());
    EXPECT_THAT(names(await(db().getCachedServicesByCongregation(40)), &CachedService::serviceName),
                ElementsAre("Youth"));
}

TEST_F(CacheTest, AFailedRefreshKeepsThePreviousSet) {
    // The first sets go in before the triggers exist, so that every table has something to lose
    // when its refresh fails.
    await(db().cachePeople({{.id = 5, .nfcNumber = "AAAA0005"}, {.id = 6, .nfcNumber = "AAAA0006"}}));
    await(db().cacheChurchesForRegion(3, {{.id = 30, .name = "Zion", .regionId = 3}}));
    await(db().cacheRegions({{.id = 1, .regionName = "North"}}));
    await(db().cacheServicesForCongregation(30, {{.id = 300, .serviceName = "Sunday", .congregationId = 30}}));
    refuseInsertOf("cached_people", 999);
    refuseInsertOf("cached_churches", 999);
    refuseInsertOf("cached_regions", 999);
    refuseInsertOf("cached_services", 999);

    // The refused row comes last, after rows that did go in within the same refresh.
    EXPECT_THAT(errorOf(db().cachePeople({{.id = 7}, {.id = 999}})), HasSubstr("disk full"));
    EXPECT_THAT(errorOf(db().cacheChurchesForRegion(3, {{.id = 31, .regionId = 3}, {.id = 999, .regionId = 3}})),
                HasSubstr("disk full"));
    EXPECT_THAT(errorOf(db().cacheRegions({{.id = 2}, {.id = 999}})), HasSubstr("disk full"));
    EXPECT_THAT(errorOf(db().cacheServicesForCongregation(30, {{.id = 301}, {.id = 999}})), HasSubstr("disk full"));

    // Finding both earlier people again shows that removing the old rows was undone together with
    // the partial insert.
    EXPECT_EQ(idsOf(await(db().searchPeopleCache("AAAA"))), (std::set<std::int64_t>{5, 6}));
    EXPECT_EQ(await(db().getPersonByNfcNumber("AAAA0005"))->id, 5);
    EXPECT_THAT(names(await(db().getCachedChurchesByRegion(3)), &CachedChurche::name), ElementsAre("Zion"));
    EXPECT_THAT(names(await(db().getAllCachedRegions()), &CachedRegion::regionName), ElementsAre("North"));
    EXPECT_THAT(names(await(db().getCachedServicesByCongregation(30)), &CachedService::serviceName),
                ElementsAre("Sunday"));
}

TEST_F(CacheTest, ARowWithoutIdIsRefusedBeforeAnySqlRuns) {
    // Rows are counted from zero, so the second person, the one without an id, is row 1. The valid
    // row before it must not be stored either.
    const std::string people = errorOf(db().cachePeople({{.id = 1}, {.englishName = "no id"}}));
    EXPECT_THAT(people, HasSubstr("cached_people row 1 lacks the required column id"));
    EXPECT_THAT(errorOf(db().cacheRegions({{.regionName = "x"}})), HasSubstr("cached_regions row 0"));
    EXPECT_THAT(errorOf(db().cacheChurchesForRegion(3, {{.name = "x"}})), HasSubstr("cached_churches row 0"));
    EXPECT_THAT(errorOf(db().cacheServicesForCongregation(3, {{.serviceName = "x"}})),
                HasSubstr("cached_services row 0"));
    // Holds only while the store opens its file on first real use, so nothing earlier in this test
    // may make a call that gets as far as SQL.
    EXPECT_FALSE(QFile::exists(m_path)) << "the store was not even opened";
}

TEST_F(CacheTest, DuplicateIdsCoexistAndOnlyTheIdLookupObjects) {
    // The id column does not enforce uniqueness, so both rows are stored. The lookup by id reports
    // the ambiguity as an error, whereas the lookup by card returns the first of two equally exact
    // matches.
    await(db().cachePeople({{.id = 7, .englishName = "First", .nfcNumber = "CARD0007"},
                            {.id = 7, .englishName = "Second", .nfcNumber = "CARD0007"}}));
    EXPECT_EQ(await(db().getCachedPeopleCount()), 2);
    EXPECT_THAT(errorOf(db().getPeopleById(7)), HasSubstr("Several cached people have id 7"));
    const auto byCard = await(db().getPersonByNfcNumber("CARD0007"));
    ASSERT_TRUE(byCard.has_value());
    EXPECT_EQ(byCard->englishName, "First");
}

TEST_F(CacheTest, CardLookupIsExactFirstThenIgnoresAsciiCase) {
    // The lookup first wants the exact spelling and then accepts a different letter case if it
    // points to one person. "04A1B2C3FF" has no exact match but a single folded one, id 2.
    // "Ab12cd34" folds to both 4 and 5, so it finds nobody. The whole number must match: a missing
    // last character or a trailing space finds no one.
    await(db().cachePeople({{.id = 1, .nfcNumber = "04A1B2C3"},
                            {.id = 2, .nfcNumber = "04a1b2c3ff"},
                            {.id = 3, .nfcNumber = std::nullopt},
                            {.id = 4, .nfcNumber = "ab12cd34"},
                            {.id = 5, .nfcNumber = "AB12CD34"},
                            {.id = 6, .nfcNumber = "0000FFFF"},
                            {.id = 7, .nfcNumber = "0000ffff"},
                            {.id = 8, .nfcNumber = QString::fromUtf8("ÄBCD1234")}}));
    struct Case {
        const char* card;
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        {"04A1B2C3", 1},
        {"04a1b2c3", 1},
        {"04A1b2C3", 1},
        {"04A1B2C3FF", 2},
        // Two people's cards differ only in case: the exact one wins, and a third spelling is no one.
        {"ab12cd34", 4},
        {"AB12CD34", 5},
        {"Ab12cd34", std::nullopt},
        {"0000FfFf", std::nullopt},
        // ASCII only: SQLite's NOCASE does not fold other letters.
        {"Ã¤"
         "bcd1234",
         std::nullopt},
        {"04A1B2C", std::nullopt},
        {"04A1B2C3 ", std::nullopt},
        {"%", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        const auto person = await(db().getPersonByNfcNumber(QString::fromUtf8(c.card)));
        // Turns the found person into an optional id, so that "nobody" and a particular person can
        // be compared in one statement.
        EXPECT_EQ(person ? std::optional<std::int64_t>(person->id) : std::nullopt, c.id);
    }
}

TEST_F(CacheTest, TheCaseInsensitiveCardLookupUsesAnIndex) {
    await(db().cachePeople({{.id = 1, .nfcNumber = "04A1B2C3"}}));
    closeDb();
    SqliteConnection connection = raw();
    // The query is written out here, so its column and collation must be kept in step with the
    // lookup. SQLite can use an index for this comparison only if the index has the same NOCASE
    // collation; otherwise the plan would show a scan.
    SqliteStatement plan =
        connection.prepare("EXPLAIN QUERY PLAN SELECT id FROM cached_people WHERE nfc_number = ?1 COLLATE NOCASE");
    plan.bind(1, QStringLiteral("04a1b2c3"));
    QString detail;
    while (plan.step()) {
        // Column 3 of the query plan output holds the readable description of a step; the steps
        // are joined because the index may be named in any of them.
        detail += plan.text(3) + QLatin1Char('\n');
    }
    EXPECT_THAT(detail.toStdString(), HasSubstr("USING INDEX cached_people_nfc_number_nocase"));
}

TEST_F(CacheTest, AnEmptyDirectoryEmptiesThePeopleCache) {
    await(db().cachePeople({{.id = 1, .nfcNumber = "04A1B2C3"}}));
    // An empty list must remove the earlier person and not be taken as "nothing to do".
    await(db().cachePeople({}));
    EXPECT_EQ(await(db().getCachedPeopleCount()), 0);
    EXPECT_EQ(await(db().getPersonByNfcNumber("04A1B2C3")), std::nullopt);
}

TEST_F(CacheTest, SearchMatchesNamesPhoneCardAndDateOfBirth) {
    // Several rows are near misses. Person 5 was born one day after the date searched for, person
    // 6 has a month 13 that would match if the query's month were not checked, and person 8 has
    // "851312" as a phone number, which plain substring search still finds. Person 9 has no
    // searchable column set, so even a bare wildcard must skip that row.
    std::vector<CachedPeopleCompanion> people{
        {.id = 1, .chineseName = QString::fromUtf8("李小明"), .englishName = "Li Wei"},
        {.id = 2, .englishName = "LILY TAN", .hp = "0912-000111"},
        {.id = 3, .englishName = "Julia", .birthDate = "1985-03-12"},
        {.id = 4, .englishName = "Bob", .birthDate = "2085-03-12", .hp = "0987654321"},
        {.id = 5, .englishName = "Carl", .birthDate = "1985-03-13", .nfcNumber = "00006543"},
        {.id = 6, .chineseName = QString::fromUtf8("陳大文"), .englishName = std::nullopt, .birthDate = "1985-13-12"},
        {.id = 7, .englishName = QString::fromUtf8("Élodie")},
        {.id = 8, .englishName = "Ann_Lee", .hp = "851312"},
        {.id = 9}, // nothing to match but its id
    };
    await(db().cachePeople(std::move(people)));
    struct Case {
        const char* query;
        std::set<std::int64_t> ids;
    };
    // "li" also finds Julia, because the match may start anywhere in a word. "850312" is read as
    // 85-03-12 and compared with the end of the birth date, so it finds both 1985-03-12 and
    // 2085-03-12. With " trailing" added the text matches nothing as a substring, and the date
    // pattern alone brings the two people back.
    const Case cases[] = {
        {"li", {1, 2, 3}},
        {"LI", {1, 2, 3}},
        {"6543", {4, 5}},            // inside a phone and inside a card number
        {"李", {1}},                 // a Chinese name
        {"850312", {3, 4}},          // date of birth yy-mm-dd, any century
        {"850312 trailing", {3, 4}}, // only the first six characters build that pattern
        {"851312", {8}},             // month 13: substring matches only
        {"850012", {}},              // month 0
        {"850332", {}},              // day 32
        {"85031", {}},               // five digits: no date pattern
        {"élodie", {}},              // letter case folds for ASCII only
        {"Élodie", {7}},
        {"_", {1, 2, 3, 4, 5, 6, 7, 8}}, // _ stays a wildcard: any one character
        {"n_l", {8}},                    // ... inside a word too
        {"%", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"", {1, 2, 3, 4, 5, 6, 7, 8}}, // every row with any searched column set
        {" wei", {1}},                  // not trimmed
        {"' OR 1=1 --", {}},            // text, never SQL
        {"nobody", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Only the set of ids is compared, so the order of search results is not fixed by this
        // test.
        EXPECT_EQ(idsOf(await(db().searchPeopleCache(QString::fromUtf8(c.query)))), c.ids);
    }
}

} // namespace
} // namespace pewmark::test
