/*
 * Checks the local copy of one service's check-ins for one day, kept newest first. mergeNewestPage
 * folds a freshly fetched first page into older records, and DayCheckIns builds on such pages to
 * answer who has checked in. It must be reset to a service and day, then filled by a full replace,
 * before a merge can report that the copy agrees with the expected count.
 */
#include "state/day_check_ins.h"

#include <gtest/gtest.h>

#include <vector>

namespace pewmark {
namespace {

const Region kRegion(1, QStringLiteral("North"), QString(), QString());
const Church kChurch(1, QStringLiteral("Grace"), kRegion, 1, QString(), QString());
const Service kService(10, QStringLiteral("Sunday"), kChurch, QString(), QString());
const QDate kDay(2025, 3, 9);

// Record `id` of person `id % 100` at 10:00 plus `minute` minutes.
AttendanceRecord at(std::int64_t id, int minute) {
    // Taking the person from id % 100 lets two records share one: 142 and 242 both belong to
    // person 42.
    return AttendanceRecord(id, Person(Person::Fields{.id = id % 100}), kService,
                            DateTime::local(2025, 3, 9, 10, 0).addSeconds(minute * 60), QStringLiteral("nfc_card"));
}

// Keeps the list order, so the comparisons below also check the sorting.
std::vector<std::int64_t> ids(const QList<AttendanceRecord>& records) {
    std::vector<std::int64_t> out;
    for (const AttendanceRecord& record : records) {
        out.push_back(record.id());
    }
    return out;
}

TEST(MergeNewestPageTest, FoldsThePageIntoTheCopyByItsTimeSpan) {
    // In the deletion case the page spans minutes 55 to 40. Record 105 at minute 50 lies inside
    // that span but is not on the page, so it goes, while 103 at minute 30 is older than the page
    // and stays.
    const QList<AttendanceRecord> copy{at(105, 50), at(104, 40), at(103, 30), at(102, 20), at(101, 10)};
    const struct {
        const char* what;
        QList<AttendanceRecord> page;
        bool isWhole;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"nothing new", {at(105, 50), at(104, 40)}, false, {105, 104, 103, 102, 101}},
        {"a new record on top", {at(106, 55), at(105, 50)}, false, {106, 105, 104, 103, 102, 101}},
        {"deleted inside the page's span", {at(106, 55), at(104, 40)}, false, {106, 104, 103, 102, 101}},
        // 103 has the page's oldest time and may sit just past its end: kept.
        {"a tie at the page's end", {at(105, 50), at(104, 40), at(107, 30)}, false, {105, 104, 107, 103, 102, 101}},
        {"the whole listing", {at(106, 55), at(101, 10)}, true, {106, 101}},
        {"an empty page that has more", {}, false, {105, 104, 103, 102, 101}},
        {"an empty whole listing", {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(mergeNewestPage(copy, c.page, c.isWhole)), c.expected);
    }
}

TEST(DayCheckInsTest, FindsEachPersonsFirstRecordAndTellsWhenTheCountDisagrees) {
    DayCheckIns known;
    known.reset(kService.id(), kDay);
    EXPECT_FALSE(known.merge({at(142, 5)}, 3, false)) << "a page alone is never a complete read";
    known.replace({at(242, 30), at(143, 20), at(142, 5)});
    ASSERT_TRUE(known.isComplete());
    EXPECT_EQ(known.find(42)->id(), 142) << "the earliest of two records";
    EXPECT_FALSE(known.find(44).has_value());
    EXPECT_FALSE(known.find(0).has_value()) << "people without an id are nobody";

    // The page adds 144 and repeats 242. With 143 and 142 kept from the replace that makes four
    // records, which matches the count passed in. The next merge reaches five against a count of 7
    // and so returns false.
    EXPECT_TRUE(known.merge({at(144, 40), at(242, 30)}, 4, false));
    EXPECT_EQ(known.find(44)->id(), 144);
    EXPECT_FALSE(known.merge({at(145, 50), at(144, 40)}, 7, false)) << "two more than the page shows";

    // Removing the earliest record must uncover the person's later one, not make the person look
    // absent.
    known.remove(142);
    EXPECT_EQ(known.find(42)->id(), 242);
    known.add(at(146, 45));
    // Record 146 at minute 45 is sorted between 145 at 50 and 144 at 40, although it was added
    // last.
    EXPECT_EQ(ids(known.records()), (std::vector<std::int64_t>{145, 146, 144, 242, 143}));
    AttendanceRecord otherDay(147, Person(Person::Fields{.id = 47}), kService, DateTime::local(2025, 3, 8, 10, 0),
                              QStringLiteral("manual"));
    known.add(otherDay);
    EXPECT_FALSE(known.find(47).has_value()) << "another day's record is not today's check-in";
    EXPECT_TRUE(known.isFor(kService.id(), kDay));
    EXPECT_FALSE(known.isFor(kService.id(), kDay.addDays(1)));
}

} // namespace
} // namespace pewmark
