/*
 * Tests how AppState turns card reads into queued attendance. handleCardInput decides when typed
 * input is a complete number; processCardInput looks the card up among the cached people, writes a
 * pending row and lists a placeholder whose id is the negated row id. Results are read back from
 * the database, from todayAttendance and from lastOutcome. A scan needs a church and a service
 * chosen beforehand. The tests move the harness's clock by hand, which makes the gaps between taps
 * exact. The last tests cover card numbers written in another format than the directory's.
 */
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/offline_store_fixture.h"
#include "support/scoped_time_zone.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>

namespace pewmark {
namespace {

// "9:05": the instant's clock time in the church network's zone, UTC+8.
QString portalClock(const DateTime& time) {
    // A fixed offset of 28,800 seconds, so the result does not depend on the zone of the machine:
    // 01:05 UTC gives 9:05.
    const QTime clock = QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), QTimeZone(8 * 3600)).time();
    return QStringLiteral("%1:%2").arg(clock.hour()).arg(clock.minute(), 2, 10, QLatin1Char('0'));
}

using test::AppStateHarness;
using test::await;

// Each of these is built from the one before, so their order must stay: objects in one source file
// are initialised from top to bottom. The fixtures further down use them too.
const Region kRegion(1, QStringLiteral("North"), QString(), QString());
const Church kChurch(1, QStringLiteral("Grace"), kRegion, 1, QString(), QString());
const Service kService(10, QStringLiteral("Sunday"), kChurch, QString(), QString());

// The card is always set. A name left at std::nullopt is absent, while QString() is a name that is
// present but empty; the directory can hold both.
CachedPeopleCompanion cachedPerson(std::int64_t id, const QString& card, std::optional<QString> chinese,
                                   std::optional<QString> english = std::nullopt,
                                   std::optional<QString> photo = std::nullopt) {
    return CachedPeopleCompanion{.id = id,
                                 .chineseName = std::move(chinese),
                                 .englishName = std::move(english),
                                 .photoUrl = std::move(photo),
                                 .nfcNumber = std::optional<QString>(card)};
}

// Gives each test its own state and store, with people whose names cover the fallbacks: both
// names, English only, none, and empty ones.
class AppStateCardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        await(h.database().cachePeople(
            {cachedPerson(42, QStringLiteral("CARD0042"), QStringLiteral("陳大文"), QStringLiteral("David"),
                          QStringLiteral("http://p/42.png")),
             cachedPerson(43, QStringLiteral("CARD0043"), std::nullopt, QStringLiteral("Mary")),
             cachedPerson(44, QStringLiteral("CARD0044"), std::nullopt),
             cachedPerson(45, QStringLiteral("CARD0045"), QString(), QString())}));
        // Without a church and a service a scan is refused before anything is queued, so both are
        // chosen here.
        h.state().selection().choose(kChurch, kService);
        h.state().notify();
    }

    // Waits until the scan has ended, so row, placeholder and outcome can be checked right after
    // it. Tests with overlapping scans call processCardInput themselves and hold on to the task.
    void scan(const QString& card) { await(h.state().processCardInput(card)); }
    // In the order the rows were written.
    std::vector<PendingAttendance> queued() {
        auto rows = await(h.database().getPendingRecords());
        // Row ids grow with each write, so sorting by id gives the order of the scans, whatever
        // order the query returns.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return rows;
    }

    AppStateHarness h;
};

TEST_F(AppStateCardsTest, ALowerCaseReadIsQueuedUnderTheCardsOwnSpelling) {
    scan(QStringLiteral("card0042"));
    const auto rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    // The row takes the spelling from the directory, not the one the reader sent.
    EXPECT_EQ(rows[0].cardNumber, QStringLiteral("CARD0042"));
    EXPECT_EQ(rows[0].displayName, QStringLiteral("陳大文"));
    EXPECT_EQ(h.state().attendanceError(), std::nullopt);
}

TEST_F(AppStateCardsTest, RecordsACardAsQueueRowAndPlaceholderAtTheFront) {
    const DateTime first = h.clock.now();
    scan(QStringLiteral("CARD0042"));
    // Well inside the 3 s cooldown, which goes by card: another person's card half a second later
    // is still recorded.
    h.clock.advanceMilliseconds(500);
    scan(QStringLiteral("CARD0043"));

    const auto rows = queued();
    ASSERT_EQ(rows.size(), 2u);
    // The queue row says "card" where the placeholder below says "nfc_card"; the two words are not
    // interchangeable.
    EXPECT_EQ(rows[0].submissionType, QStringLiteral("card"));
    EXPECT_EQ(rows[0].cardNumber, QStringLiteral("CARD0042"));
    EXPECT_EQ(rows[0].displayName, QStringLiteral("陳大文"));
    EXPECT_EQ(rows[0].serviceId, kService.id());
    // The row keeps whole seconds only, so the expected time is cut down the same way. The
    // placeholder keeps the full instant, as checked below.
    EXPECT_EQ(rows[0].scanTime, DateTime::fromSecondsSinceEpoch(first.secondsSinceEpoch()));
    // Text that is not a UUID parses to a null QUuid, whose version is not Random, so this checks
    // the form of the key as well. The next check makes sure that two rows never share one.
    EXPECT_EQ(QUuid(rows[0].idempotencyKey).version(), QUuid::Random);
    EXPECT_NE(rows[0].idempotencyKey, rows[1].idempotencyKey);

    const auto& shown = h.state().todayAttendance();
    ASSERT_EQ(shown.size(), 2);
    // The newest scan comes first. With row ids 1 and 2 the list shows -2, then -1; the sign keeps
    // placeholders apart from the positive ids of portal records.
    EXPECT_EQ(shown[0].id(), -rows[1].id);
    EXPECT_EQ(shown[1].id(), -rows[0].id);
    EXPECT_EQ(shown[1].people().id(), 42);
    EXPECT_EQ(shown[1].people().chineseName(), QStringLiteral("陳大文"));
    EXPECT_EQ(shown[1].people().photoUrl(), QStringLiteral("http://p/42.png"));
    EXPECT_EQ(shown[1].checkInMethod(), QStringLiteral("nfc_card"));
    EXPECT_EQ(shown[1].service().id(), kService.id());
    EXPECT_EQ(shown[1].time(), first);
    EXPECT_EQ(h.state().totalAttendanceCount(), 2);
    EXPECT_EQ(h.state().lastScannedCard(), QStringLiteral("CARD0043"));
    EXPECT_FALSE(h.state().attendanceError().has_value());
    EXPECT_FALSE(h.state().isProcessingAttendance());
}

// A card scan looks the card up and queues its row in one store job, deciding from what is on
// screen when the scan begins. A hand check-in of the same person already on its way to the store
// must still make the scan "already in", as it did when the scan looked up first and decided after.
TEST_F(AppStateCardsTest, AScanWhileAHandCheckInOfThePersonIsBeingWrittenIsAlreadyIn) {
    // Both tasks are started before either is awaited, so the scan begins while the hand check-in
    // is still being written.
    auto byHand = h.state().submitManualAttendance(Person(Person::Fields{.id = 42, .chineseName = QStringLiteral("陳大文")}));
    auto byCard = h.state().processCardInput(QStringLiteral("CARD0042"));
    await(std::move(byHand));
    await(std::move(byCard));

    const auto rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    // The row that remains is the one from the hand check-in, so the scan added none of its own.
    EXPECT_EQ(rows[0].submissionType, QStringLiteral("manual"));
    ASSERT_TRUE(h.state().lastOutcome().has_value());
    EXPECT_EQ(h.state().lastOutcome()->kind, ScanOutcome::Kind::alreadyRecorded);
    EXPECT_EQ(h.state().todayAttendance().size(), 1);

    // With nothing on its way, the next person's card is queued and shown at once.
    scan(QStringLiteral("CARD0043"));
    ASSERT_EQ(queued().size(), 2u);
    EXPECT_EQ(queued()[1].cardNumber, QStringLiteral("CARD0043"));
    EXPECT_EQ(h.state().lastOutcome()->kind, ScanOutcome::Kind::recorded);
    EXPECT_EQ(h.state().todayAttendance().front().id(), -queued()[1].id);
}

// A member's second tap within 3 s is no error: the member is in, and is told so in amber with the
// time of the first tap. A card refused a moment ago is refused with the wait.
TEST_F(AppStateCardsTest, SecondTapOfARecordedCardWithinThreeSecondsIsAlreadyIn) {
    // In a POSIX zone string the sign counts westwards, so "HKT-8" is UTC+8. The zone is pinned
    // because the message below names a clock time.
    const test::ScopedTimeZone zone("HKT-8");
    // The outcome is the same for every gap; what differs is the time kept for the card. At 2999
    // ms it is still the first tap's, so repeated taps do not stretch the cooldown. At 3000 ms the
    // cooldown is over and the second tap's time replaces it.
    const int gaps[] = {0, 999, 1200, 2999, 3000, 4000};
    for (const int gapMs : gaps) {
        SCOPED_TRACE(gapMs);
        // A new harness for each gap, or the cooldown, the queue and the list of one case would
        // reach into the next.
        AppStateHarness fresh;
        await(fresh.database().cachePeople({cachedPerson(42, QStringLiteral("CARD0042"), QStringLiteral("A"))}));
        fresh.state().selection().choose(kChurch, kService);
        fresh.state().notify();
        await(fresh.state().processCardInput(QStringLiteral("CARD0042")));
        const DateTime first = fresh.clock.now();
        fresh.clock.advanceMilliseconds(gapMs);
        await(fresh.state().processCardInput(QStringLiteral("CARD0042")));

        const std::optional<ScanOutcome>& o = fresh.state().lastOutcome();
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->kind, ScanOutcome::Kind::alreadyRecorded);
        EXPECT_EQ(o->message, QStringLiteral("Already checked in at 10:00"));
        EXPECT_EQ(o->name, QStringLiteral("A"));
        // The time told is that of the tap that was recorded, not of the repeat.
        EXPECT_EQ(o->earlierAt, first);
        EXPECT_FALSE(fresh.state().attendanceError().has_value()) << "not an error: the member is in";
        EXPECT_EQ(await(fresh.database().getPendingRecords()).size(), 1u);
        EXPECT_EQ(fresh.state().todayAttendance().size(), 1);
        // Within the cooldown the card's time stays the first tap's; after it the repeat is taken.
        EXPECT_EQ(fresh.state().recentCardScans().value(QStringLiteral("CARD0042")),
                  gapMs < 3000 ? first : fresh.clock.now());
    }
}

TEST_F(AppStateCardsTest, SecondTapOfARefusedCardWithinThreeSecondsSaysHowLongToWait) {
    // The rest of the 3000 ms is rounded up to whole seconds: after 999 ms 2001 are left, told as
    // 3; after 1200 ms 1800, told as 2; after 2999 ms a single one, told as 1. At 3000 ms the card
    // is looked up again and refused for being unknown.
    const struct {
        int gapMs;
        const char* message;
    } cases[] = {
        {0, "Card was recently scanned. Please wait 3 more seconds."},
        {999, "Card was recently scanned. Please wait 3 more seconds."},
        {1200, "Card was recently scanned. Please wait 2 more seconds."},
        {2500, "Card was recently scanned. Please wait 1 more seconds."},
        {2999, "Card was recently scanned. Please wait 1 more seconds."},
        {3000, "Card not recognised"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gapMs);
        AppStateHarness fresh;
        fresh.state().selection().choose(kChurch, kService);
        fresh.state().notify();
        // This harness has no cached people, so the first tap is refused as unknown. It starts the
        // cooldown all the same.
        await(fresh.state().processCardInput(QStringLiteral("NOBODY123")));
        fresh.clock.advanceMilliseconds(c.gapMs);
        await(fresh.state().processCardInput(QStringLiteral("NOBODY123")));
        EXPECT_EQ(fresh.state().attendanceError(), QString::fromUtf8(c.message));
        EXPECT_EQ(fresh.state().lastOutcome()->kind, ScanOutcome::Kind::refused);
    }
}

// The reader's second read of one tap while the first is still being looked up tells nothing of
// its own: the first one's outcome follows.
TEST_F(AppStateCardsTest, RepeatWhileTheFirstScanIsInProgressAddsNoOutcome) {
    await(h.database().cachePeople({cachedPerson(42, QStringLiteral("CARD0042"), QStringLiteral("A"))}));
    // Held without awaiting, so that the second read is handled completely while the first is
    // still under way.
    auto first = h.state().processCardInput(QStringLiteral("CARD0042"));
    await(h.state().processCardInput(QStringLiteral("CARD0042")));
    EXPECT_FALSE(h.state().attendanceError().has_value());
    await(std::move(first));
    ASSERT_TRUE(h.state().lastOutcome().has_value());
    EXPECT_EQ(h.state().lastOutcome()->kind, ScanOutcome::Kind::recorded);
    // The serial goes up by one with each outcome. A 1 here shows that the second read did not
    // produce one of its own, not even one that was overwritten later.
    EXPECT_EQ(h.state().lastOutcome()->serial, 1u);
    EXPECT_EQ(queued().size(), 1u);
}

// A row the portal refuses for good turns the result shown for it into a refusal; a later
// outcome or another row's refusal leaves what is shown alone.
TEST_F(AppStateCardsTest, ARecordedOutcomeCanBeTurnedIntoARefusalOfItsRow) {
    // Cached over the fixture's entries for the same ids, so 43 is now called B and no longer
    // Mary.
    await(h.database().cachePeople({cachedPerson(42, QStringLiteral("CARD0042"), QStringLiteral("A")),
                                    cachedPerson(43, QStringLiteral("CARD0043"), QStringLiteral("B"))}));
    scan(QStringLiteral("CARD0042"));
    // Kept now, because the next scan replaces lastOutcome and with it the row id.
    const std::int64_t row42 = h.state().lastOutcome()->queueRowId;
    ASSERT_GT(row42, 0);
    EXPECT_EQ(-h.state().todayAttendance().first().id(), row42);
    scan(QStringLiteral("CARD0043"));
    const std::uint64_t serial = h.state().lastOutcome()->serial;
    // The result on show belongs to the second card's row by now, so refusing the first row must
    // not touch it.
    h.state().refuseRecordedOutcome(row42, QStringLiteral("Person is not a member of this church"));
    EXPECT_EQ(h.state().lastOutcome()->serial, serial) << "another row's refusal changed the shown result";

    const std::int64_t row43 = h.state().lastOutcome()->queueRowId;
    h.state().refuseRecordedOutcome(row43, QStringLiteral("Person is not a member of this church"));
    const std::optional<ScanOutcome>& o = h.state().lastOutcome();
    EXPECT_EQ(o->kind, ScanOutcome::Kind::refused);
    // Name and card stay those of the scan; the higher serial is what marks the refusal as a new
    // result to be told.
    EXPECT_EQ(o->serial, serial + 1) << "told anew";
    EXPECT_EQ(o->name, QStringLiteral("B"));
    EXPECT_EQ(o->card, QStringLiteral("CARD0043"));
    EXPECT_EQ(h.state().attendanceError(), QStringLiteral("Person is not a member of this church"));
}

TEST_F(AppStateCardsTest, CooldownForgetsOtherCardsOlderThanThreeSeconds) {
    scan(QStringLiteral("CARD0042"));
    // One millisecond past the cooldown. The entry of the first card is gone once another card has
    // been scanned, so the map does not keep the cards of a whole day.
    h.clock.advanceMilliseconds(3001);
    scan(QStringLiteral("CARD0043"));
    EXPECT_FALSE(h.state().recentCardScans().contains(QStringLiteral("CARD0042")));
    EXPECT_TRUE(h.state().recentCardScans().contains(QStringLiteral("CARD0043")));
}

TEST_F(AppStateCardsTest, UnknownCardIsRefusedAndStillStartsTheCooldown) {
    scan(QStringLiteral("NOBODY123"));
    EXPECT_EQ(h.state().attendanceError(), QStringLiteral("Card not recognised"));
    // The last scanned card is set for a card nobody owns as well, not only after a successful
    // lookup.
    EXPECT_EQ(h.state().lastScannedCard(), QStringLiteral("NOBODY123"));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(h.state().todayAttendance().isEmpty());
    EXPECT_EQ(h.state().totalAttendanceCount(), 0);

    // 2900 ms of the cooldown are left, which round up to 3 seconds.
    h.clock.advanceMilliseconds(100);
    scan(QStringLiteral("NOBODY123"));
    EXPECT_EQ(h.state().attendanceError(), QStringLiteral("Card was recently scanned. Please wait 3 more seconds."));
}

TEST_F(AppStateCardsTest, DisplayNameFallsBackFromChineseToEnglishToTheCard) {
    // The name goes into the placeholder's chineseName field whichever source it came from.
    // CARD0044 has no names and CARD0045 has empty ones; both must end at the card number, so an
    // empty name counts as missing.
    const struct {
        const char* card;
        const char* name;
    } cases[] = {
        {"CARD0042", "陳大文"}, {"CARD0043", "Mary"}, {"CARD0044", "Card: CARD0044"}, {"CARD0045", "Card: CARD0045"}};
    for (const auto& c : cases) {
        // These are four different cards, so no cooldown gets in the way although the clock stands
        // still.
        scan(QString::fromLatin1(c.card));
        ASSERT_FALSE(h.state().todayAttendance().isEmpty()) << c.card;
        EXPECT_EQ(h.state().todayAttendance().front().people().chineseName(), QString::fromUtf8(c.name));
        EXPECT_EQ(queued().back().displayName, QString::fromUtf8(c.name));
    }
}

TEST_F(AppStateCardsTest, PersonAlreadyInThePortalListingIsToldByNameAndNotQueued) {
    // The record carries only the person's id. The name in the outcome checked below therefore has
    // to come from the cached directory.
    h.state().listing().setFetchedAttendance(
        {AttendanceRecord(900, Person(Person::Fields{.id = 42}), kService, h.clock.now(), QStringLiteral("manual"))});
    scan(QStringLiteral("CARD0042"));
    EXPECT_TRUE(queued().empty());
    // Records fetched from the portal and this device's own scans are separate lists. The person
    // is found in the first, and nothing is added to the second.
    EXPECT_TRUE(h.state().todayAttendance().isEmpty());
    EXPECT_FALSE(h.state().attendanceError().has_value()) << "not an error: nothing went wrong";
    EXPECT_EQ(h.state().lastScannedCard(), QStringLiteral("CARD0042"));
    EXPECT_FALSE(h.state().isProcessingAttendance());
    ASSERT_TRUE(h.state().lastOutcome().has_value());
    EXPECT_EQ(h.state().lastOutcome()->kind, ScanOutcome::Kind::alreadyRecorded);
    // The earlier record's time, on the portal's clock.
    EXPECT_EQ(h.state().lastOutcome()->message, QStringLiteral("Already checked in at ") + portalClock(h.clock.now()));
    EXPECT_EQ(h.state().lastOutcome()->earlierAt, h.clock.now());
    EXPECT_EQ(h.state().lastOutcome()->name, QStringLiteral("陳大文"));
}

// What observers see at every notification of a scan: "recorded" only once the placeholder is
// listed, and one new outcome per scan, whatever it ended in.
TEST_F(AppStateCardsTest, EveryScanEndsInExactlyOneOutcomeAndSuccessOnlyOnceQueued) {
    // A snapshot of the state at one notification. A scan can notify several times, and looking
    // only at the end would miss a success told too early.
    struct Seen {
        std::optional<ScanOutcome::Kind> kind;
        std::uint64_t serial;
        qsizetype listed;
    };
    std::vector<Seen> seen;
    // A lambda connected without a context object runs inside the emit, so it sees the state
    // exactly as any observer finds it at that moment.
    QObject::connect(&h.state(), &AppState::changed, [&] {
        const auto& o = h.state().lastOutcome();
        seen.push_back(
            {o ? std::optional(o->kind) : std::nullopt, o ? o->serial : 0, h.state().todayAttendance().size()});
    });
    // The scans build on each other, so their order matters. The clock does not move, so the third
    // scan finds the person already in, and the fourth still has the full 3 seconds of the first
    // refusal ahead of it.
    const struct {
        const char* card;
        ScanOutcome::Kind kind;
        QString message;
        qsizetype listedAfter;
    } scans[] = {
        {"CARD9999", ScanOutcome::Kind::refused, QStringLiteral("Card not recognised"), 0},
        {"CARD0042", ScanOutcome::Kind::recorded, QString(), 1},
        {"CARD0042", ScanOutcome::Kind::alreadyRecorded,
         QStringLiteral("Already checked in at ") + portalClock(h.clock.now()), 1},
        {"CARD9999", ScanOutcome::Kind::refused,
         QStringLiteral("Card was recently scanned. Please wait 3 more seconds."), 1},
    };
    std::uint64_t lastSerial = 0;
    for (const auto& c : scans) {
        SCOPED_TRACE(c.card);
        seen.clear();
        scan(QString::fromLatin1(c.card));
        ASSERT_FALSE(seen.empty());
        for (const Seen& s : seen) {
            // At the start of a scan the previous outcome may still be on show. Only a serial
            // above lastSerial belongs to this scan: during the third one, the "recorded" of the
            // second has serial 2, equals lastSerial and is skipped.
            if (s.kind == ScanOutcome::Kind::recorded && s.serial > lastSerial) {
                EXPECT_EQ(s.listed, c.listedAfter) << "told recorded before its placeholder was listed";
            }
        }
        const auto& o = h.state().lastOutcome();
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->kind, c.kind);
        // Exactly one more: a scan without an outcome would leave the serial as it was, and one
        // that told two would raise it by 2.
        EXPECT_EQ(o->serial, lastSerial + 1);
        EXPECT_EQ(o->message, c.message);
        EXPECT_EQ(o->card, QString::fromLatin1(c.card));
        EXPECT_EQ(h.state().todayAttendance().size(), c.listedAfter);
        lastSerial = o->serial;
    }
    h.state().clearAttendanceError();
    EXPECT_FALSE(h.state().lastOutcome().has_value()) << "a dismissed refusal is not told again";
}

// Offline, the listing kept from last Sunday must not refuse today's scans of the people on it.
TEST_F(AppStateCardsTest, CachedListingOfAnotherDayDoesNotRefuseTodaysScan) {
    // The LL makes the product 64 bits wide; seven days are 604,800,000,000 microseconds, far more
    // than a 32-bit int holds.
    const DateTime lastSunday = h.clock.now().addMicroseconds(-7LL * 24 * 3600 * 1'000'000);
    h.state().listing().setFetchedAttendance(
        {AttendanceRecord(900, Person(Person::Fields{.id = 42}), kService, lastSunday, QStringLiteral("nfc_card"))});
    // The listing is given the look of a loaded first page for last Sunday, with no search and no
    // further pages, before it is saved.
    h.state().listing().setSelectedDate(lastSunday);
    h.state().listing().setCurrentPage(1);
    h.state().listing().setPortalAttendanceCount(1);
    h.state().listing().setHasMorePages(false);
    h.state().listing().setAttendanceSearchQuery(std::nullopt);
    await(h.state().saveAttendanceToCache());
    // The listing in memory is emptied after saving, so whatever appears in it later can only have
    // been read from the cache.
    h.state().listing().setFetchedAttendance({});
    h.state().listing().setSelectedDate(std::nullopt);
    h.state().listing().setCurrentPage(1);
    h.state().listing().setPortalAttendanceCount(0);
    h.state().listing().setHasMorePages(false);
    h.state().listing().setAttendanceSearchQuery(std::nullopt);
    // Were the state online, the listing could come from the portal and the test would say nothing
    // about the cache.
    ASSERT_FALSE(h.state().isOnline());

    // As a restart does: the service is selected again, then the scanner tab asks for today.
    await(h.state().selectService(kService));
    await(h.state().loadFirstPage(h.clock.now()));
    EXPECT_TRUE(h.state().fetchedAttendance().isEmpty()) << "last Sunday's listing is not today's";
    scan(QStringLiteral("CARD0042"));
    EXPECT_EQ(queued().size(), 1u);
    EXPECT_EQ(h.state().lastOutcome()->kind, ScanOutcome::Kind::recorded);

    // Shown for its own day, it still works offline.
    await(h.state().loadFirstPage(lastSunday));
    // The counterpart to the empty list above: the page really was stored, so today's list was
    // empty because of the date and not because the cache held nothing.
    ASSERT_EQ(h.state().fetchedAttendance().size(), 1);
    EXPECT_EQ(h.state().fetchedAttendance()[0].id(), 900);
}

TEST_F(AppStateCardsTest, ScanTimeOverrideStampsRowAndPlaceholder) {
    // A time without fractions of a second, so it comes back unchanged from the row, which keeps
    // whole seconds only.
    const DateTime chosen = DateTime::local(2025, 2, 2, 9, 30);
    h.state().setScanTimeOverride(chosen);
    scan(QStringLiteral("CARD0042"));
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].scanTime, chosen);
    EXPECT_EQ(h.state().todayAttendance().front().time(), chosen);
}

TEST_F(AppStateCardsTest, MissingSelectionIsReportedChurchFirst) {
    // The church is checked first: in the second case a service is chosen, and the message still
    // asks for the church.
    const struct {
        std::optional<Church> church;
        std::optional<Service> service;
        const char* message;
    } cases[] = {{std::nullopt, std::nullopt, "Please select a church first"},
                 {std::nullopt, kService, "Please select a church first"},
                 {kChurch, std::nullopt, "Please select a service first"}};
    for (const auto& c : cases) {
        h.state().selection().choose(c.church, c.service);
        h.state().notify();
        scan(QStringLiteral("CARD0042"));
        EXPECT_EQ(h.state().attendanceError(), QString::fromLatin1(c.message));
        // A scan without a selection does not start the cooldown. The member can tap again as soon
        // as the choice is made, and this loop can use the same card in every case.
        EXPECT_TRUE(h.state().recentCardScans().isEmpty());
    }
    EXPECT_TRUE(queued().empty());
}

TEST_F(AppStateCardsTest, StoreFailureIsReportedAndLeavesTheListAlone) {
    // With the store closed, the scan's lookup and write must fail. Only the start of the message
    // is compared, as the rest comes from the store.
    h.database().close();
    scan(QStringLiteral("CARD0042"));
    ASSERT_TRUE(h.state().attendanceError().has_value());
    EXPECT_TRUE(h.state().attendanceError()->startsWith(QStringLiteral("Failed to record attendance: ")))
        << h.state().attendanceError()->toStdString();
    // The busy flag has to be cleared on the failure path too, not only after a recorded scan.
    EXPECT_FALSE(h.state().isProcessingAttendance());
    EXPECT_TRUE(h.state().todayAttendance().isEmpty());
}

TEST_F(AppStateCardsTest, PlaceholderAndExistingAttendanceRules) {
    // Row id 7 gives record id -7. The person gets id 0, since a name alone does not say who it
    // is.
    const AttendanceRecord placeholder =
        h.state().createPlaceholderRecord(QStringLiteral("manual"), QStringLiteral("Visitor"), 7, h.clock.now());
    EXPECT_EQ(placeholder.id(), -7);
    EXPECT_EQ(placeholder.people().id(), 0);
    EXPECT_EQ(placeholder.people().chineseName(), QStringLiteral("Visitor"));
    EXPECT_FALSE(placeholder.people().photoUrl().has_value());
    EXPECT_EQ(placeholder.checkInMethod(), QStringLiteral("manual"));

    h.state().listing().setTodayAttendance({placeholder});
    // The list does hold a record with person id 0 at this point. If 0 counted as a match, one
    // unidentified visitor would make the next one "already in".
    EXPECT_FALSE(h.state().hasExistingAttendance(0)) << "ids below 1 never count";
    h.state().listing().setTodayAttendance(
        {AttendanceRecord(5, Person(Person::Fields{.id = 8}), kService, h.clock.now(), std::nullopt)});
    EXPECT_TRUE(h.state().hasExistingAttendance(8));
    EXPECT_FALSE(h.state().hasExistingAttendance(9));

    // A church alone is not enough: a placeholder carries the chosen service, and without one the
    // call throws instead of making up a record.
    h.state().selection().choose(kChurch, std::nullopt);
    h.state().notify();
    EXPECT_THROW(h.state().createPlaceholderRecord(QStringLiteral("manual"), QStringLiteral("x"), 1, h.clock.now()),
                 std::logic_error);
}

TEST_F(AppStateCardsTest, SyncedRecordReplacesItsPlaceholderInPlace) {
    scan(QStringLiteral("CARD0042"));
    h.clock.advanceMilliseconds(10);
    scan(QStringLiteral("CARD0043"));
    const auto rows = queued();
    // Created after both scans, so it counts only the notifications that onRecordSynced causes.
    QSignalSpy changed(&h.state(), &AppState::changed);

    const AttendanceRecord confirmed(777, Person(Person::Fields{.id = 42}), kService, h.clock.now(),
                                     QStringLiteral("nfc_card"));
    // rows[0] is the older scan and so stands second in the list. The confirmed record must take
    // that same place and not move to the front.
    h.state().onRecordSynced(rows[0].id, confirmed);
    ASSERT_EQ(h.state().todayAttendance().size(), 2);
    EXPECT_EQ(h.state().todayAttendance()[0].id(), -rows[1].id);
    EXPECT_EQ(h.state().todayAttendance()[1].id(), 777);
    EXPECT_EQ(changed.count(), 1);

    // No placeholder has this row id, so there is nothing to replace and observers are not told.
    h.state().onRecordSynced(rows[0].id + 100, confirmed);
    EXPECT_EQ(changed.count(), 1) << "a row that is not shown changes nothing";
}

TEST(AppStateCardInputTest, CompletesAtOnceOnLineEndOrLengthElseAfterAPause) {
    AppState::Options options;
    options.cardInputCompletion = std::chrono::milliseconds(40);
    // A line end completes the input at once and is not part of the number; the 25 digits complete
    // it by their length alone. Eight letters and digits wait for the pause. Seven characters, or
    // a hyphen among them, never become a scan.
    const struct {
        const char* input;
        bool immediate;      // processed within the call
        bool afterPause;     // processed once the pause has passed
        const char* scanned; // what reached processing
    } cases[] = {
        {"12345678\n", true, true, "12345678"}, {"1234567890123456789012345", true, true, "1234567890123456789012345"},
        {"ABCD1234", false, true, "ABCD1234"},  {"1234567", false, false, nullptr},
        {"ABCD-1234", false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        AppStateHarness h(QUrl(QStringLiteral("http://127.0.0.1:9")), QString(), options);
        h.state().selection().choose(kChurch, kService);
        h.state().notify();
        h.state().handleCardInput(QString::fromLatin1(c.input));
        // Checked before the event loop runs again, so a value found here was set within the call
        // itself.
        EXPECT_EQ(h.state().lastScannedCard().has_value(), c.immediate);
        EXPECT_EQ(h.state().cardInputBuffer().isEmpty(), c.immediate);
        if (c.afterPause) {
            EXPECT_TRUE(test::waitUntil([&] { return h.state().lastScannedCard().has_value(); }));
        } else {
            test::letTimePass(150); // well past the 40 ms pause, which must end without a scan
        }
        ASSERT_EQ(h.state().lastScannedCard().has_value(), c.afterPause);
        // Once a scan has taken the input, buffer and time are cleared, so the next card starts
        // from nothing. Input that did not qualify stays in the buffer.
        if (c.scanned) {
            EXPECT_EQ(h.state().lastScannedCard(), QString::fromLatin1(c.scanned));
            EXPECT_TRUE(h.state().cardInputBuffer().isEmpty());
            EXPECT_FALSE(h.state().lastCardInputTime().has_value());
        } else {
            EXPECT_EQ(h.state().cardInputBuffer(), QString::fromLatin1(c.input));
        }
    }
}

TEST(AppStateCardInputTest, NewInputRestartsThePauseAndReplacesTheBuffer) {
    AppState::Options options;
    options.cardInputCompletion = std::chrono::milliseconds(80);
    AppStateHarness h(QUrl(QStringLiteral("http://127.0.0.1:9")), QString(), options);
    h.state().selection().choose(kChurch, kService);
    h.state().notify();
    h.state().handleCardInput(QStringLiteral("ABCD"));
    test::letTimePass(40); // halfway through the first input's 80 ms pause
    // This comes at about 40 ms and moves the end of the pause from 80 to 120 ms. The check below
    // falls at about 90 ms, where a pause that had not been restarted would already have ended.
    h.state().handleCardInput(QStringLiteral("ABCD1234"));
    test::letTimePass(50); // past the end of the first input's pause, not of the second's
    EXPECT_FALSE(h.state().lastScannedCard().has_value()) << "the pause restarts with each input";
    ASSERT_TRUE(test::waitUntil([&] { return h.state().lastScannedCard().has_value(); }));
    // Each call passes the whole text so far, so it replaces the buffer; appending would have
    // given ABCDABCD1234.
    EXPECT_EQ(h.state().lastScannedCard(), QStringLiteral("ABCD1234"));
}

TEST(AppStateLifetimeTest, DestroyedWhileAScanWaitsForTheStore) {
    AppStateHarness h;
    h.state().selection().choose(kChurch, kService);
    h.state().notify();
    // The line end starts the scan within this call, so its lookup is already on its way when the
    // state is destroyed.
    h.state().handleCardInput(QStringLiteral("CARD0042\n"));
    h.destroyState();
    // Waiting lets the late result arrive while the test is still running. The test passes if that
    // does no harm to the rest of the program.
    test::waitForStore(h.database()); // the lookup the scan started comes back to nobody
    SUCCEED();
}

} // namespace
} // namespace pewmark

namespace pewmark {
namespace {

// A hex directory; this PC's reader is set to one format and the cards are read in another.
class AppStateCardFormatsTest : public ::testing::Test {
protected:
    // The cards are chosen so that one number can mean two of them: 12345678 is card C read as hex
    // and card B read as decimal.
    void SetUp() override {
        await(h.database().cachePeople({cachedPerson(1, QStringLiteral("04A2B3C4"), QStringLiteral("A")),
                                        // 0x00BC614E is 12345678, and "12345678" is also a hex number.
                                        cachedPerson(2, QStringLiteral("00BC614E"), QStringLiteral("B")),
                                        cachedPerson(3, QStringLiteral("12345678"), QStringLiteral("C"))}));
        h.state().selection().choose(kChurch, kService);
        h.state().notify();
    }

    // Stored after the state was created, so a scan has to go by the preference as it stands then.
    // Tests that do not call this run with nothing stored.
    void setReaderFormat(const char* name) {
        await(h.preferences.setString(QString::fromLatin1(AppState::readerCardFormatKey), QString::fromLatin1(name)));
    }
    void scan(const QString& card) { await(h.state().processCardInput(card)); }
    // Gives no value when nothing was queued, which is how the tests below check a refusal. They
    // queue one row at most, so the order of the rows does not matter.
    std::optional<QString> queuedCard() {
        const auto rows = await(h.database().getPendingRecords());
        return rows.empty() ? std::nullopt : rows.back().cardNumber;
    }

    AppStateHarness h;
};

TEST_F(AppStateCardFormatsTest, ANumberInThisPcsFormatIsConvertedBeforeLookup) {
    // 0x04A2B3C4 is 77771716 in decimal, and leading zeros from the reader make no difference.
    // Reversing goes by bytes and not by digits: c4 b3 a2 04 becomes 04 a2 b3 c4. The row takes
    // the directory's upper case in every case.
    const struct {
        const char* readerFormat;
        const char* read;
        const char* queued;
    } cases[] = {{"decimal", "0077771716", "04A2B3C4"},
                 {"decimal", "77771716", "04A2B3C4"},
                 {"reversed_hex", "c4b3a204", "04A2B3C4"},
                 {"hex", "04a2b3c4", "04A2B3C4"}};
    for (const auto& c : cases) {
        // A fresh harness with this one card, so that neither the cooldown nor an earlier row
        // affects the next case.
        AppStateHarness fresh;
        await(fresh.database().cachePeople({cachedPerson(1, QStringLiteral("04A2B3C4"), QStringLiteral("A"))}));
        fresh.state().selection().choose(kChurch, kService);
        fresh.state().notify();
        await(fresh.preferences.setString(QString::fromLatin1(AppState::readerCardFormatKey),
                                          QString::fromLatin1(c.readerFormat)));
        await(fresh.state().processCardInput(QString::fromLatin1(c.read)));
        const auto rows = await(fresh.database().getPendingRecords());
        ASSERT_EQ(rows.size(), 1u) << c.read;
        EXPECT_EQ(rows[0].cardNumber, QString::fromLatin1(c.queued)) << c.read;
        ASSERT_TRUE(fresh.state().lastOutcome());
        EXPECT_EQ(fresh.state().lastOutcome()->kind, ScanOutcome::Kind::recorded);
        EXPECT_EQ(fresh.state().lastOutcome()->message, QString()) << "the expected format needs no word";
    }
}

TEST_F(AppStateCardFormatsTest, AnUnknownNumberWhoseOtherFormIsOneCardIsRecordedUnderIt) {
    // This PC is set to hex, but the tap came from a reader writing byte-reversed hex.
    scan(QStringLiteral("C4B3A204"));
    // As plain hex the number is nobody's card; with its bytes turned round it is exactly one.
    // That single match is what allows recording it, and the message tells the user what was
    // assumed.
    EXPECT_EQ(queuedCard(), QStringLiteral("04A2B3C4"));
    ASSERT_TRUE(h.state().lastOutcome());
    EXPECT_EQ(h.state().lastOutcome()->kind, ScanOutcome::Kind::recorded);
    EXPECT_EQ(h.state().lastOutcome()->message,
              QStringLiteral("Read as byte-reversed hex C4B3A204 – recorded as card 04A2B3C4"));
}

TEST_F(AppStateCardFormatsTest, ANumberThatIsSeveralCardsInOtherFormsIsRefusedWithTheReason) {
    setReaderFormat("reversed_hex");
    // Not "12345678" reversed (78563412); as hex it is C's card, as decimal B's.
    scan(QStringLiteral("12345678"));
    // Two people's cards fit, and choosing one could check in the wrong person. Nothing is
    // written, and the message names both cards.
    EXPECT_EQ(queuedCard(), std::nullopt);
    ASSERT_TRUE(h.state().lastOutcome());
    EXPECT_EQ(h.state().lastOutcome()->kind, ScanOutcome::Kind::refused);
    EXPECT_EQ(h.state().attendanceError(),
              QStringLiteral("Card number 12345678 could be any of the cards 12345678, 00BC614E written another way – "
                             "not recorded. Test the card reader to set this PC's number format."));
}

TEST_F(AppStateCardFormatsTest, ARandomUidIsNeverMatchedInAnotherForm) {
    // 08 first: a phone's random id. Reversed it would be 04A2B3C4's neighbour; it is not tried.
    await(h.database().cachePeople({cachedPerson(4, QStringLiteral("C4B3A208"), QStringLiteral("D"))}));
    // Turned round, its bytes are C4 B3 A2 08, which is D's card. Only the rule about a leading 08
    // keeps this scan from being recorded for D.
    scan(QStringLiteral("08A2B3C4"));
    EXPECT_EQ(queuedCard(), std::nullopt);
    EXPECT_EQ(h.state().attendanceError(), QStringLiteral("Card not recognised"));
}

} // namespace
} // namespace pewmark
