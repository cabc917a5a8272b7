/*
 * Exercises the attendance state behind the app's listing: merging the device's own records with
 * fetched ones, rebuilding the day's list from the offline queue, saving and restoring a listing
 * through preferences, and counting and deleting. Each test gets its own harness with a service
 * already chosen, seeds the listing directly or drives the state through loads and submissions,
 * then checks the lists, the count, the queue rows or the stored preferences. A queued record
 * appears under its queue row id negated, a portal record under its own positive id, and many
 * expectations rest on that sign. No test takes the harness online, so loads fall back on saved
 * data and deletions go to the queue.
 */
#include "models/attendance_time.h"
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/stored_queue_row.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <nlohmann/json.hpp>

namespace pewmark {
namespace {

// The app's days are the portal's: a moment on its clock, whatever the PC's zone.
DateTime portalAt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return portalDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

using test::AppStateHarness;
using test::await;

// These constants are built from one another, so their order matters: objects in one source file
// are initialized in the order they are defined, and kChurch needs a finished kRegion just as the
// services need kChurch.
const Region kRegion(1, QStringLiteral("North"), QString(), QString());
const Church kChurch(1, QStringLiteral("Grace"), kRegion, 1, QString(), QString());
const Service kService(10, QStringLiteral("Sunday"), kChurch, QString(), QString());
// Same church as kService but a different id, so a test that mixes the two shows whether the
// service alone is enough to keep data apart.
const Service kOtherService(11, QStringLiteral("Youth"), kChurch, QString(), QString());

// Builds a record whose person shares its id when that is positive, and gets person id 0
// otherwise: record(5, ...) belongs to person 5, record(-7, ...) to person 0. A negative id thus
// gives the shape of a queued record, whose id says nothing about the person.
AttendanceRecord record(std::int64_t id, DateTime time, std::optional<QString> chinese,
                        std::optional<QString> english = std::nullopt, std::optional<QString> hp = std::nullopt) {
    return AttendanceRecord(id,
                            Person({.id = id > 0 ? id : 0, .chineseName = chinese, .englishName = english, .hp = hp}),
                            kService, time, QStringLiteral("manual"));
}

// Writes every stored value into `to` with the type it was stored with.
void copyPreferences(const QHash<QString, QVariant>& from, Preferences& to) {
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        switch (it.value().typeId()) {
        case QMetaType::Bool:
            await(to.setBool(it.key(), it.value().toBool()));
            break;
        case QMetaType::QString:
            await(to.setString(it.key(), it.value().toString()));
            break;
        // Whatever is neither a bool nor a string is written as an integer; a preference of
        // another type would need its own case here to come through unchanged.
        default:
            await(to.setInt(it.key(), it.value().toLongLong()));
        }
    }
}

// Gives a new random text on each call, so no two queue rows written by a test share a key.
QString key() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// GoogleTest constructs a new fixture object for each test, so the harness with its database,
// preferences and clock is never carried from one test to the next.
class AppStateHistoryTest : public ::testing::Test {
protected:
    // The service has to be chosen before anything else: the rebuild keeps only its rows, and the
    // listing cache is stored under its id.
    void SetUp() override { h.state().selection().choose(kChurch, kService); }

    // Keeps the order of the records, so comparing the result with an expected list checks both
    // which records are present and how they are sorted.
    QList<std::int64_t> ids(const QList<AttendanceRecord>& records) {
        QList<std::int64_t> out;
        for (const auto& r : records) {
            out.append(r.id());
        }
        return out;
    }

    AppStateHarness h;
};

// The cases give the fetched list and the device's own list separately and compare the merged ids.
// Scan times are spaced by seconds, so the expected order is unambiguous wherever more than one
// record is left.
TEST_F(AppStateHistoryTest, AllAttendanceMergesByIdFiltersOwnRecordsAndSortsNewestFirst) {
    const DateTime t = portalAt(2025, 3, 9, 10, 0);
    const struct {
        const char* name;
        QList<AttendanceRecord> fetched;
        QList<AttendanceRecord> today;
        // No value means that no search is active; an empty string is a search that was made but
        // matches everything, and has its own case.
        std::optional<QString> search;
        // In the first case 4 is at t+30 s, -7 at t+20 s and 5 at t+10 s, hence 4, -7, 5. In the
        // "david" case -2 matches through DAVIDSON and -1 through David Chan, -3 and -4 drop out,
        // and the fetched 3 stays although Zed does not match.
        QList<std::int64_t> expected;
    } cases[] = {
        {"placeholder and portal records, newest first",
         {record(5, t.addSeconds(10), QStringLiteral("A")), record(4, t.addSeconds(30), QStringLiteral("B"))},
         {record(-7, t.addSeconds(20), QStringLiteral("C"))},
         std::nullopt,
         {4, -7, 5}},
        {"a synced record fetched too is listed once, as the device holds it",
         {record(9, t.addSeconds(5), QStringLiteral("portal"))},
         {record(9, t.addSeconds(5), QStringLiteral("device"))},
         std::nullopt,
         {9}},
        {"the search filters own records by name or phone, any case; fetched ones pass",
         {record(3, t, QStringLiteral("Zed"))},
         {record(-1, t.addSeconds(1), QStringLiteral("陳大文"), QStringLiteral("David Chan")),
          record(-2, t.addSeconds(2), std::nullopt, QStringLiteral("DAVIDSON")),
          record(-3, t.addSeconds(3), std::nullopt, std::nullopt, QStringLiteral("91234567")),
          record(-4, t.addSeconds(4), QStringLiteral("Other"))},
         QStringLiteral("david"),
         {-2, -1, 3}},
        {"a phone number search",
         {},
         {record(-3, t, std::nullopt, std::nullopt, QStringLiteral("91234567")),
          record(-4, t, QStringLiteral("Other"))},
         QStringLiteral("1234"),
         {-3}},
        {"an empty search filters nothing",
         {},
         {record(-1, t, QStringLiteral("x")), record(-2, t.addSeconds(1), std::nullopt)},
         QString(),
         {-2, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three inputs are set on every pass, so nothing from the previous case remains even
        // though the cases share one harness.
        h.state().listing().setFetchedAttendance(c.fetched);
        h.state().listing().setTodayAttendance(c.today);
        h.state().listing().setAttendanceSearchQuery(c.search);
        const QList<AttendanceRecord> all = h.state().allAttendance();
        EXPECT_EQ(ids(all), c.expected);
        // Both copies of record 9 have the same id and time, so the id list cannot tell which one
        // was kept; the name can.
        if (c.expected == QList<std::int64_t>{9}) {
            EXPECT_EQ(all[0].people().chineseName(), QStringLiteral("device"));
        }
    }
}

// Writes one queue row per case, rebuilds the list once, then matches each rebuilt record to its
// case. The rows are dated around 9 March 2025, which the harness clock must report as today.
TEST_F(AppStateHistoryTest, RebuildsOnlyTodaysUnsyncedRowsOfTheServiceWithTheirNames) {
    OfflineDatabase& db = h.database();
    // Person 42 can be found by card number and person 43 only by id, which covers both ways a row
    // may lead to a photo. The cached name of 42 is not used for the shown name: the card case
    // still expects "Card: CARD0042".
    await(db.cachePeople(
        {CachedPeopleCompanion{.id = 42,
                               .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                               .photoUrl = std::optional<QString>(QStringLiteral("http://p/42.png")),
                               .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))},
         CachedPeopleCompanion{.id = 43, .photoUrl = std::optional<QString>(QStringLiteral("http://p/43.png"))}}));
    // The included rows are one second apart from here on, so newest-first order is simply the
    // reverse of the table, with "Late" at 23:59:59 ahead of them all.
    const DateTime morning = portalAt(2025, 3, 9, 8, 0);
    // Rows as stored, some as this version never writes them (an earlier one, or another program, may).
    const auto insert = [&](DateTime at, std::int64_t service, const char* type, SubmissionRow columns) {
        // The parameter is a copy, so setting the type here leaves the case table as it was.
        columns.submissionType = QString::fromLatin1(type);
        return test::writeQueueRow(db, key(), at, service, columns);
    };
    const struct {
        const char* name;
        DateTime at;
        std::int64_t service;
        const char* type;
        SubmissionRow details;
        // The row is first written like the others and then marked as synced, so only that mark
        // can be the reason for leaving it out.
        bool synced;
        // Expected when rebuilt; a missing name means the row must not be rebuilt.
        std::optional<QString> shownName;
        // 0 stands for a person the device does not know, as for a new person or an unknown card.
        std::int64_t personId;
        std::optional<QString> photo;
        const char* method;
    } cases[] = {
        {"display name wins", morning.addSeconds(1), 10, "manual",
         SubmissionRow{.peopleId = 43, .chineseName = QStringLiteral("x"), .displayName = QStringLiteral("Shown")},
         false, QStringLiteral("Shown"), 43, QStringLiteral("http://p/43.png"), "manual"},
        {"Chinese name next", morning.addSeconds(2), 10, "new_person",
         SubmissionRow{.chineseName = QStringLiteral("新朋友")}, false, QStringLiteral("新朋友"), 0, std::nullopt,
         "manual"},
        {"known card: person and photo from the cache", morning.addSeconds(3), 10, "card",
         SubmissionRow{.cardNumber = QStringLiteral("CARD0042")}, false, QStringLiteral("Card: CARD0042"), 42,
         QStringLiteral("http://p/42.png"), "nfc_card"},
        {"unknown card", morning.addSeconds(4), 10, "card", SubmissionRow{.cardNumber = QStringLiteral("NOBODY99")},
         false, QStringLiteral("Card: NOBODY99"), 0, std::nullopt, "nfc_card"},
        {"nothing at all", morning.addSeconds(5), 10, "manual", SubmissionRow{}, false, QStringLiteral("Unknown"), 0,
         std::nullopt, "manual"},
        {"late tonight", portalAt(2025, 3, 9, 23, 59, 59), 10, "manual",
         SubmissionRow{.displayName = QStringLiteral("Late")}, false, QStringLiteral("Late"), 0, std::nullopt,
         "manual"},
        {"yesterday", portalAt(2025, 3, 8, 23, 59, 59), 10, "manual",
         SubmissionRow{.displayName = QStringLiteral("y")}, false, std::nullopt, 0, std::nullopt, ""},
        {"tomorrow", portalAt(2025, 3, 10, 0, 0), 10, "manual",
         SubmissionRow{.displayName = QStringLiteral("t")}, false, std::nullopt, 0, std::nullopt, ""},
        {"another service", morning, 11, "manual", SubmissionRow{.displayName = QStringLiteral("o")}, false,
         std::nullopt, 0, std::nullopt, ""},
        {"already synced", morning, 10, "manual", SubmissionRow{.displayName = QStringLiteral("s")}, true, std::nullopt,
         0, std::nullopt, ""},
        {"a queued deletion", morning, 10, "delete", SubmissionRow{.targetServerId = 77}, false, std::nullopt, 0,
         std::nullopt, ""},
    };
    // Leads from a rebuilt record back to its case: the row stored under id 3 is expected in the
    // list as -3, so the key is the negated row id.
    QHash<std::int64_t, std::size_t> caseOfRow;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::int64_t id = insert(c.at, c.service, c.type, c.details);
        if (c.synced) {
            await(db.markSynced(id, 500, QStringLiteral("{}")));
        }
        caseOfRow.insert(-id, i);
    }
    // This record has no queue row, so it must be gone afterwards: the rebuild replaces the list
    // instead of adding to it. If it stayed, the lookup of id 99 below would fail.
    h.state().listing().setTodayAttendance({record(99, morning, QStringLiteral("stale"))});

    await(h.state().rehydrateTodayAttendanceFromQueue());

    const QList<AttendanceRecord>& shown = h.state().todayAttendance();
    QStringList shownNames;
    for (const AttendanceRecord& r : shown) {
        // Has to stop the test, because value() on a missing key returns 0 and the record would
        // then be compared with the first case.
        ASSERT_TRUE(caseOfRow.contains(r.id())) << r.id();
        const auto& c = cases[caseOfRow.value(r.id())];
        SCOPED_TRACE(c.name);
        shownNames.append(*r.people().chineseName());
        // For a row that should be left out the expected name is empty, so a record wrongly
        // rebuilt from it fails here with the case's name in the trace.
        EXPECT_EQ(r.people().chineseName(), c.shownName);
        EXPECT_EQ(r.people().id(), c.personId);
        EXPECT_EQ(r.people().photoUrl(), c.photo);
        EXPECT_EQ(r.checkInMethod(), QString::fromLatin1(c.method));
        EXPECT_EQ(r.service().id(), kService.id());
        EXPECT_EQ(r.time(), c.at);
    }
    // Newest scan first; excluded rows are absent.
    EXPECT_EQ(shownNames,
              (QStringList{QStringLiteral("Late"), QStringLiteral("Unknown"), QStringLiteral("Card: NOBODY99"),
                           QStringLiteral("Card: CARD0042"), QStringLiteral("新朋友"), QStringLiteral("Shown")}));
}

// With the database closed the queue cannot be read. The list must then stay as it was, since an
// empty result would make queued records seem lost to the user.
TEST_F(AppStateHistoryTest, RebuildFailureKeepsTheList) {
    h.state().listing().setTodayAttendance({record(-3, portalAt(2025, 3, 9, 9, 0), QStringLiteral("kept"))});
    h.database().close();
    await(h.state().rehydrateTodayAttendanceFromQueue());
    ASSERT_EQ(h.state().todayAttendance().size(), 1);
    EXPECT_EQ(h.state().todayAttendance()[0].id(), -3);
}

// Saves a listing, copies the stored preferences into new harnesses and loads there, so whatever
// reappears can only have come from the preferences.
TEST_F(AppStateHistoryTest, ListingCacheSurvivesARestartAndServesOnlyItsService) {
    const DateTime sunday = portalAt(2025, 3, 2, 9, 30);
    const QList<AttendanceRecord> fetched{record(21, sunday, QStringLiteral("甲")),
                                          record(20, sunday, QStringLiteral("乙"))};
    // Each value differs from what an untouched state would plausibly hold, such as page 2 and a
    // count of 45 for two records, so a field left out of the cache shows up after the restart.
    h.state().listing().setFetchedAttendance(fetched);
    h.state().listing().setSelectedDate(sunday);
    h.state().listing().setCurrentPage(2);
    h.state().listing().setPortalAttendanceCount(45);
    h.state().listing().setHasMorePages(true);
    h.state().listing().setAttendanceSearchQuery(QStringLiteral("甲"));
    await(h.state().saveAttendanceToCache());
    // One snapshot serves all the restarts below, so a load in one of them cannot alter what the
    // next one starts from.
    const QHash<QString, QVariant> stored = h.preferences.values();
    EXPECT_EQ(stored.value(QStringLiteral("cached_attendance_service_id")).toLongLong(), kService.id());
    EXPECT_EQ(stored.value(QStringLiteral("cached_attendance_search")).toString(), QStringLiteral("甲"));
    // The listing is stored as a JSON array in a string preference, with the person nested under
    // "people"; renaming these keys would make copies already saved on a device unreadable.
    const auto cachedJson =
        nlohmann::json::parse(stored.value(QStringLiteral("cached_attendance")).toString().toStdString());
    ASSERT_EQ(cachedJson.size(), 2u);
    EXPECT_EQ(cachedJson[0]["people"]["chinese_name"], "甲");

    // A new state hub over the same preferences, offline: the copy stands in for Sunday's listing
    // of its service, and for no other day's.
    const auto restarted = [&](const Service& service, const DateTime& asked) {
        auto next = std::make_unique<AppStateHarness>();
        // The preferences and the service must be in place before the load, which compares the
        // stored service and day with what is asked for.
        copyPreferences(stored, next->preferences);
        next->state().selection().choose(kChurch, service);
        next->state().notify();
        await(next->state().loadFirstPage(asked));
        return next;
    };
    {
        // Asks for 18:00 while the copy was saved for 9:30 the same day. The match is by day, and
        // the state takes over the stored moment, page, count and search, not the ones asked for.
        auto same = restarted(kService, portalAt(2025, 3, 2, 18, 0));
        const AppState& s = same->state();
        ASSERT_EQ(s.fetchedAttendance().size(), 2);
        EXPECT_EQ(s.fetchedAttendance()[0].id(), 21);
        EXPECT_EQ(s.fetchedAttendance()[0].people().chineseName(), QStringLiteral("甲"));
        EXPECT_EQ(s.selectedDate(), sunday);
        EXPECT_EQ(s.currentPage(), 2);
        EXPECT_EQ(s.totalAttendanceCount(), 45);
        EXPECT_TRUE(s.hasMorePages());
        EXPECT_EQ(s.attendanceSearchQuery(), QStringLiteral("甲"));
    }
    // Each pair breaks one condition only: the right service on another day, then another service
    // at exactly the stored moment. In both the list stays empty, the count is 0 and the date
    // asked for becomes the selected one.
    for (const auto& [service, asked] : {std::pair{kService, portalAt(2025, 3, 9, 10, 0)},
                                         std::pair{kOtherService, portalAt(2025, 3, 2, 9, 30)}}) {
        auto other = restarted(service, asked);
        EXPECT_TRUE(other->state().fetchedAttendance().isEmpty());
        EXPECT_EQ(other->state().totalAttendanceCount(), 0);
        EXPECT_EQ(other->state().selectedDate(), asked);
    }
}

// The device's own records of another day (the record tab's) stay on that day's listing.
TEST_F(AppStateHistoryTest, RecordsOfAnotherDayAreListedAndCountedOnTheirDayOnly) {
    const DateTime today = h.clock.now();
    const DateTime lastSunday = portalAt(2025, 3, 2, 9, 30);
    // Fixes the listed day to today before the first submission, which passes no date and
    // therefore belongs to today.
    await(h.state().loadFirstPage(today));
    await(h.state().submitManualAttendance(Person(Person::Fields{.id = 7, .chineseName = QStringLiteral("今天")})));

    // On the record tab: last Sunday chosen, two people recorded for it.
    await(h.state().selectDate(lastSunday));
    await(h.state().submitManualAttendance(Person(Person::Fields{.id = 8, .chineseName = QStringLiteral("甲")}),
                                           lastSunday));
    await(h.state().submitManualAttendance(Person(Person::Fields{.id = 9, .chineseName = QStringLiteral("乙")}),
                                           lastSunday));
    // Nothing was fetched, so these two are the device's own records for last Sunday. Today's
    // record is still held but must not show here, or both numbers would be 3.
    EXPECT_EQ(h.state().allAttendance().size(), 2);
    EXPECT_EQ(h.state().totalAttendanceCount(), 2);

    // Back on the scanner tab: today's list and count only.
    await(h.state().loadFirstPage(today));
    const QList<AttendanceRecord> shown = h.state().allAttendance();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].people().chineseName(), QStringLiteral("今天"));
    EXPECT_EQ(h.state().totalAttendanceCount(), 1);
}

// The count is the portal's for the listing plus the device's records it has not counted yet,
// after every step an usher takes offline and through a sync.
TEST_F(AppStateHistoryTest, CountEqualsPortalRecordsPlusQueuedAfterEveryStep) {
    const DateTime t = portalAt(2025, 3, 9, 9, 0);
    h.state().listing().setFetchedAttendance(
        {record(300, t, QStringLiteral("a")), record(301, t, QStringLiteral("b"))});
    h.state().listing().setSelectedDate(t);
    h.state().listing().setCurrentPage(1);
    // The portal reports 5 records while only two are loaded, so a count taken from the loaded
    // rows would give 2 and fail.
    h.state().listing().setPortalAttendanceCount(5);
    h.state().listing().setHasMorePages(true);
    h.state().listing().setAttendanceSearchQuery(std::nullopt);
    // The load that follows is offline and takes its listing from this saved copy, so saving must
    // come first and t must lie on the clock's day.
    await(h.state().saveAttendanceToCache());
    AppState& s = h.state();
    await(s.loadFirstPage(h.clock.now()));
    EXPECT_EQ(s.totalAttendanceCount(), 5);

    await(s.submitManualAttendance(Person(Person::Fields{.id = 7, .chineseName = QStringLiteral("x")})));
    await(s.submitManualAttendance(Person(Person::Fields{.id = 8, .chineseName = QStringLiteral("y")})));
    // 5 from the portal plus 2 queued makes 7.
    EXPECT_EQ(s.totalAttendanceCount(), 7) << "two queued";

    const std::int64_t firstQueued = s.todayAttendance().back().id();
    EXPECT_TRUE(await(s.deleteAttendance(firstQueued)));
    EXPECT_EQ(s.totalAttendanceCount(), 6) << "a deleted queued record is no longer counted";

    // Leaving the service and coming back (the tabs are rebuilt) restores the same listing.
    await(s.selectService(kService));
    await(s.loadFirstPage(h.clock.now()));
    // One queued record and the two fetched ones make 3 entries, while the count is 5 + 1 = 6:
    // entries and count differ because the portal has more pages.
    EXPECT_EQ(s.todayAttendance().size(), 1);
    EXPECT_EQ(s.allAttendance().size(), 3);
    EXPECT_EQ(s.totalAttendanceCount(), 6);

    // The sync engine confirms the queued one: still counted once.
    const std::int64_t rowId = -s.todayAttendance().front().id();
    // The placeholder is replaced by portal record 900. The portal's 5 were counted before that
    // record reached it, so it must still be added once: not dropped, which gives 5, nor added
    // twice, which gives 7.
    s.onRecordSynced(rowId, AttendanceRecord(900, Person(Person::Fields{.id = 8}), kService, h.clock.now(),
                                             QStringLiteral("manual")));
    EXPECT_EQ(s.totalAttendanceCount(), 6);
    EXPECT_TRUE(await(s.deleteAttendance(900)));
    EXPECT_EQ(s.totalAttendanceCount(), 5) << "deleting it takes it off the count once";
    // Record 300 was among the portal's original 5, unlike 900, so this deletion has to lower the
    // portal's part of the count.
    EXPECT_TRUE(await(s.deleteAttendance(300)));
    EXPECT_EQ(s.totalAttendanceCount(), 4);
}

TEST_F(AppStateHistoryTest, EmptyListingRemovesTheCacheButKeepsTheServiceId) {
    h.state().listing().setFetchedAttendance({record(1, portalAt(2025, 3, 9, 9, 0), QStringLiteral("a"))});
    await(h.state().saveAttendanceToCache());
    h.state().listing().setFetchedAttendance({});
    await(h.state().saveAttendanceToCache());
    // Compares the complete set of keys, so a leftover date, page, total or search from the first
    // save would fail as well.
    EXPECT_EQ(h.preferences.values().keys(), QStringList{QStringLiteral("cached_attendance_service_id")});
    await(h.state().loadFirstPage(std::nullopt));
    EXPECT_TRUE(h.state().fetchedAttendance().isEmpty());
}

// Loads a stored listing that cannot be read and expects the list already on screen to stay, with
// no part of the damaged copy taken over.
TEST_F(AppStateHistoryTest, DamagedCacheChangesNothing) {
    const QList<AttendanceRecord> shown{record(1, portalAt(2025, 3, 9, 9, 0), QStringLiteral("a"))};
    // Three depths of damage: text that is not JSON, valid JSON that is an object instead of an
    // array, and an array whose entry has an id of the wrong type.
    for (const char* damaged : {"not json", "{\"id\": 1}", "[{\"id\": \"x\"}]"}) {
        SCOPED_TRACE(damaged);
        h.state().listing().setFetchedAttendance(shown);
        await(h.preferences.setString(QStringLiteral("cached_attendance"), QString::fromUtf8(damaged)));
        // The service and date are valid for the current state, so the copy can only be turned
        // down for its damaged text.
        await(h.preferences.setInt(QStringLiteral("cached_attendance_service_id"), kService.id()));
        await(h.preferences.setString(QStringLiteral("cached_attendance_date"), isoDateTimeText(h.clock.now())));
        // 99 is a marker: if the total were applied before the list had been parsed, it would show
        // up in the count.
        await(h.preferences.setInt(QStringLiteral("cached_attendance_total"), 99));
        await(h.state().loadCachedAttendance());
        ASSERT_EQ(h.state().fetchedAttendance().size(), 1);
        EXPECT_NE(h.state().totalAttendanceCount(), 99);
    }
}

TEST_F(AppStateHistoryTest, OfflineDeletionGoesThroughTheQueueAndNeverTakesTheCountBelowZero) {
    OfflineDatabase& db = h.database();
    const DateTime t = portalAt(2025, 3, 9, 9, 0);
    // Uses a real queue row, because deleting the placeholder must find it by its id; the record
    // below carries that id negated.
    const std::int64_t rowId = await(db.insertPending(key(), t, kService.id(), ManualSubmission{.peopleId = 42})).id;
    h.state().listing().setTodayAttendance({record(-rowId, t, QStringLiteral("queued"))});
    h.state().listing().setFetchedAttendance({record(300, t, QStringLiteral("portal"))});
    h.state().listing().setSelectedDate(t);
    h.state().listing().setCurrentPage(1);
    h.state().listing().setPortalAttendanceCount(1);
    h.state().listing().setHasMorePages(false);
    h.state().listing().setAttendanceSearchQuery(std::nullopt);

    // The placeholder: its queue row goes, the count stays.
    EXPECT_TRUE(await(h.state().deleteAttendance(-rowId)));
    EXPECT_TRUE(h.state().todayAttendance().isEmpty());
    EXPECT_TRUE(await(db.getPendingRecords()).empty());
    // The portal's 1 is all that is left to count. The placeholder was never part of it, so
    // removing it must not lower it to 0.
    EXPECT_EQ(h.state().totalAttendanceCount(), 1);

    // The portal record: a "delete" row for later, the entry gone, the count lowered and cached.
    EXPECT_TRUE(await(h.state().deleteAttendance(300)));
    const auto rows = await(db.getPendingRecords());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].submissionType, QStringLiteral("delete"));
    EXPECT_EQ(rows[0].targetServerId, 300);
    EXPECT_EQ(rows[0].serviceId, kService.id());
    EXPECT_TRUE(h.state().fetchedAttendance().isEmpty());
    EXPECT_EQ(h.state().totalAttendanceCount(), 0);
    EXPECT_FALSE(h.preferences.contains(QStringLiteral("cached_attendance")));

    // The portal count is already 0 here while a record is listed, so plain subtraction would give
    // -1; the count has to stop at 0.
    h.state().listing().setFetchedAttendance({record(301, t, QStringLiteral("more"))});
    EXPECT_TRUE(await(h.state().deleteAttendance(301)));
    EXPECT_EQ(h.state().totalAttendanceCount(), 0);
    EXPECT_FALSE(h.state().deleteAttendanceError().has_value());
}

// Offline, deleting a portal record means storing a "delete" row. When that cannot be written the
// call returns false, and the record and count must stay, or the user would believe in a deletion
// that nothing will carry out.
TEST_F(AppStateHistoryTest, FailedOfflineDeletionKeepsTheRecordAndSaysWhy) {
    const DateTime t = portalAt(2025, 3, 9, 9, 0);
    h.state().listing().setFetchedAttendance({record(300, t, QStringLiteral("portal"))});
    h.state().listing().setSelectedDate(t);
    h.state().listing().setCurrentPage(1);
    h.state().listing().setPortalAttendanceCount(1);
    h.state().listing().setHasMorePages(false);
    h.state().listing().setAttendanceSearchQuery(std::nullopt);
    h.database().close();
    EXPECT_FALSE(await(h.state().deleteAttendance(300)));
    EXPECT_EQ(h.state().fetchedAttendance().size(), 1);
    EXPECT_EQ(h.state().totalAttendanceCount(), 1);
    ASSERT_TRUE(h.state().deleteAttendanceError().has_value());
    EXPECT_FALSE(h.state().deleteAttendanceError()->isEmpty());
    // The message stays until it is cleared explicitly, so whoever shows it must also clear it.
    h.state().clearDeleteAttendanceError();
    EXPECT_FALSE(h.state().deleteAttendanceError().has_value());
}

// Both clears must leave the lists alone while offline, because nothing could be fetched to fill
// them again. The two are checked separately since each guards its own list.
TEST_F(AppStateHistoryTest, OfflineTheClearsKeepWhatTheDeviceCanStillShow) {
    const DateTime t = portalAt(2025, 3, 9, 9, 0);
    h.state().listing().setTodayAttendance({record(-1, t, QStringLiteral("a"))});
    h.state().listing().setFetchedAttendance({record(2, t, QStringLiteral("b"))});
    h.state().clearTodayAttendance();
    h.state().clearFetchedAttendance();
    EXPECT_EQ(h.state().todayAttendance().size(), 1);
    EXPECT_EQ(h.state().fetchedAttendance().size(), 1);
}

} // namespace
} // namespace pewmark
