/*
 * Checks how attendance times are turned into JSON text and how ISO 8601 text is parsed back. The
 * conversions depend on the process's local time zone, so the tests set a zone before touching a
 * time and compare against results worked out by hand. Encoding is checked directly, then through
 * three request bodies; parsing is checked directly, then through a full attendance record that is
 * written and read again. On Windows one more test compares the encoder with the system's own
 * conversion.
 */
#include "models/attendance.h"
#include "models/attendance_time.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cstdlib>

#include <optional>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace pewmark;
using pewmark::test::ScopedTimeZone;

namespace {

// POSIX TZ strings give what must be added to local time to reach UTC, so the sign is the reverse
// of an ISO offset: "HKT-8" is +08:00 and "NST3:30" is -03:30.
constexpr const char* kPlus8 = "HKT-8";
constexpr const char* kMinus0330 = "NST3:30";
// With an offset of less than an hour the minus sign cannot come from the hour number, as -0
// prints like 0. The expected text for this zone therefore ends in -00:30.
constexpr const char* kMinus0030 = "XXX0:30";
constexpr const char* kPlus0545 = "NPT-5:45";
constexpr const char* kUtc = "UTC0";
// Newfoundland-like: -03:30 in winter, -02:30 from the second Sunday of March.
constexpr const char* kDaylight = "NST3:30NDT,M3.2.0,M11.1.0";

// The other tests mean little if the pinned zone never reaches toLocal(), so this one checks that
// first, with one zone after another in the same process to show that a change takes effect too.
TEST(DateTimeZone, PinnedZoneReachesLocalTime) {
    const DateTime instant = DateTime::utc(2025, 3, 9, 2, 15, 30);
    {
        const ScopedTimeZone zone(kPlus8);
        EXPECT_EQ(instant.toLocal().offsetFromUtcSeconds(), 8 * 3600);
    }
    {
        const ScopedTimeZone zone(kMinus0330);
        EXPECT_EQ(instant.toLocal().offsetFromUtcSeconds(), -(3 * 3600 + 30 * 60));
    }
}

struct EncodeCase {
    const char* zone;
    DateTime instant;
    const char* expected;
};

TEST(AttendanceTimeToJson, LocalWallTimeWithNumericOffset) {
    // The fraction has three digits when the microseconds are whole milliseconds and six
    // otherwise: 250'000 gives .250, 250'123 gives .250123 and 1 gives .000001. The date moves
    // with the offset, so 16:00 UTC on 31 December at +08:00 is midnight on 1 January. One
    // microsecond before the epoch must borrow from the second and yield 23:59:59.999999, not a
    // negative fraction.
    const EncodeCase cases[] = {
        {kPlus8, DateTime::utc(2025, 3, 9, 2, 15, 30, 250'000), "2025-03-09T10:15:30.250+08:00"},
        {kPlus8, DateTime::utc(2025, 3, 9, 2, 15, 30, 250'123), "2025-03-09T10:15:30.250123+08:00"},
        {kPlus8, DateTime::utc(2025, 3, 9, 2, 15, 30, 1), "2025-03-09T10:15:30.000001+08:00"},
        // The flag the instant is held with does not matter: the text is always local.
        {kPlus8, DateTime::utc(2025, 3, 9, 2, 15, 30).toLocal(), "2025-03-09T10:15:30.000+08:00"},
        {kPlus8, DateTime::utc(2025, 12, 31, 16, 0, 0), "2026-01-01T00:00:00.000+08:00"},
        {kMinus0330, DateTime::utc(2025, 3, 9, 11, 35, 0), "2025-03-09T08:05:00.000-03:30"},
        {kMinus0030, DateTime::utc(2025, 3, 9, 12, 0, 0), "2025-03-09T11:30:00.000-00:30"},
        {kPlus0545, DateTime::utc(2025, 3, 9, 0, 0, 0, 999'000), "2025-03-09T05:45:00.999+05:45"},
        {kUtc, DateTime::utc(2025, 3, 9, 2, 15, 30), "2025-03-09T02:15:30.000+00:00"},
#ifndef Q_OS_WIN // Windows' C library has no local time before 1970; Qt then uses the Windows zone, not TZ
        {kUtc, DateTime::fromMicrosecondsSinceEpoch(-1, true), "1969-12-31T23:59:59.999999+00:00"},
#endif
        {kDaylight, DateTime::utc(2025, 1, 15, 12, 0, 0), "2025-01-15T08:30:00.000-03:30"},
        {kDaylight, DateTime::utc(2025, 7, 15, 12, 0, 0), "2025-07-15T09:30:00.000-02:30"},
    };
    for (const EncodeCase& c : cases) {
        // Constructed inside the loop, so each case's zone object is destroyed before the next one
        // is made.
        const ScopedTimeZone zone(c.zone);
        EXPECT_EQ(attendanceTimeToJson(c.instant).toStdString(), c.expected) << c.zone;
    }
}

TEST(AttendanceTimeToJson, EveryRequestBodyUsesIt) {
    const ScopedTimeZone zone(kPlus8);
    const DateTime time = DateTime::utc(2025, 3, 9, 2, 15, 30, 250'000);
    // Comparing the dumped text rather than parsed values also pins the key order and the compact
    // layout.
    EXPECT_EQ(AttendanceRequest(12, 34, time).toJson().dump(),
              R"({"people_id":12,"service_id":34,"time":"2025-03-09T10:15:30.250+08:00"})");
    EXPECT_EQ(CardAttendanceRequest(QStringLiteral("04A1B2C3D4"), 34, time).toJson().dump(),
              R"({"card_nfc_number":"04A1B2C3D4","service_id":34,"time":"2025-03-09T10:15:30.250+08:00"})");
    EXPECT_EQ(
        NewPersonAttendanceRequest(QString::fromUtf8("陳大文"), 34, time, QStringLiteral("91234567")).toJson().dump(),
        R"({"chinese_name":"陳大文","service_id":34,"time":"2025-03-09T10:15:30.250+08:00","hp":"91234567"})");
    // No phone: the key is left out rather than sent as null.
    EXPECT_EQ(NewPersonAttendanceRequest(QString::fromUtf8("陳大文"), 34, time, std::nullopt).toJson().dump(),
              R"({"chinese_name":"陳大文","service_id":34,"time":"2025-03-09T10:15:30.250+08:00"})");
    // An empty phone is still a phone the caller chose to send.
    EXPECT_EQ(NewPersonAttendanceRequest(QStringLiteral("A"), 1, time, QString()).toJson().at("hp"), "");
}

#ifdef Q_OS_WIN
// With no TZ, as on a door PC, the offset written is the one the Windows zone's own rule gives at that
// instant: checked against Windows' conversion every 30 minutes over a year, both switches included.
TEST(AttendanceTimeToJson, FollowsTheWindowsZoneAndItsDaylightRule) {
    const ScopedTimeZone zone(nullptr);
    TIME_ZONE_INFORMATION info;
    ASSERT_NE(GetTimeZoneInformation(&info), TIME_ZONE_ID_INVALID);
    // A zero month means the zone has no daylight rule. The loop would then never see summer time,
    // so the test stops here with a hint.
    ASSERT_NE(info.DaylightDate.wMonth, 0)
        << "needs a Windows zone with daylight saving (scripts/windows-test gives Wine St. John's)";
    const DateTime start = DateTime::utc(2025, 1, 1, 0, 0, 0);
    int summer = 0;
    // 365 * 48 half-hour steps run from 1 January 00:00 to 31 December 23:30 UTC.
    for (int step = 0; step < 365 * 48; ++step) {
        const DateTime instant = start.addSeconds(step * 1800);
        const QDateTime utc = instant.toQDateTime().toUTC();
        // Zeroed because seconds and milliseconds are never filled in; the expected text has a
        // fixed ":00.000" to match.
        SYSTEMTIME utcTime{};
        utcTime.wYear = static_cast<WORD>(utc.date().year());
        utcTime.wMonth = static_cast<WORD>(utc.date().month());
        utcTime.wDay = static_cast<WORD>(utc.date().day());
        utcTime.wHour = static_cast<WORD>(utc.time().hour());
        utcTime.wMinute = static_cast<WORD>(utc.time().minute());
        SYSTEMTIME wall{};
        // A null zone argument makes Windows convert with the currently active zone.
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &wall));
        // Both clock readings are labelled UTC so that secsTo() gives their plain difference
        // without applying any zone. For 12:00 UTC and 08:30 on the wall that is -12600 seconds,
        // or -210 minutes.
        const int minutes = static_cast<int>(QDateTime(QDate(utcTime.wYear, utcTime.wMonth, utcTime.wDay),
                                                       QTime(utcTime.wHour, utcTime.wMinute), Qt::UTC)
                                                 .secsTo(QDateTime(QDate(wall.wYear, wall.wMonth, wall.wDay),
                                                                   QTime(wall.wHour, wall.wMinute), Qt::UTC)) /
                                             60);
        // Windows defines Bias as UTC minus local time in minutes, so the standard offset is its
        // negative. With a Bias of 210, winter gives -210 and is not counted, while summer's -150
        // is.
        summer += minutes != -info.Bias;
        // The sign is printed on its own and the parts use absolute values: -210 becomes '-', 03
        // and 30. Without abs() the minutes would carry a second minus sign.
        const std::string expected =
            QString::asprintf("%04d-%02d-%02dT%02d:%02d:00.000%c%02d:%02d", wall.wYear, wall.wMonth, wall.wDay,
                              wall.wHour, wall.wMinute, minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                              std::abs(minutes) % 60)
                .toStdString();
        // ASSERT ends the test at the first mismatch instead of reporting thousands of steps.
        ASSERT_EQ(attendanceTimeToJson(instant).toStdString(), expected);
    }
    EXPECT_GT(summer, 0) << "no instant of the year was in summer time";
}
#endif

struct ParseCase {
    const char* zone;
    const char* text;
    std::optional<DateTime> expected; // none: not a date-time
    // Whether the result must be held as UTC. It is not looked at for rejected text, so those rows
    // leave it out.
    bool utc = false;
};

TEST(ParseIsoDateTime, ZoneGivesUtcInstantNoZoneGivesLocal) {
    // An offset is subtracted to reach UTC: 10:15:30.5-03:30 is 13:45:30.5, and 00:10+00:30 falls
    // on the day before at 23:40. Digits past the sixth are cut off, so .1234567 gives 123'456
    // microseconds. Text without a zone is read in the pinned one, which is why the same 10:15:30
    // gives two different instants. The rejected rows cover impossible dates and times, incomplete
    // offsets, and characters before or after the value.
    const ParseCase cases[] = {
        {kPlus8, "2025-03-09T10:15:30+08:00", DateTime::utc(2025, 3, 9, 2, 15, 30), true},
        {kPlus8, "2025-03-09T10:15:30+0800", DateTime::utc(2025, 3, 9, 2, 15, 30), true},
        {kPlus8, "2025-03-09T10:15:30+08", DateTime::utc(2025, 3, 9, 2, 15, 30), true},
        {kPlus8, "2025-03-09 10:15:30Z", DateTime::utc(2025, 3, 9, 10, 15, 30), true},
        {kPlus8, "2025-03-09t10:15:30z", DateTime::utc(2025, 3, 9, 10, 15, 30), true},
        {kPlus8, "2025-03-09T10:15:30.250123Z", DateTime::utc(2025, 3, 9, 10, 15, 30, 250'123), true},
        {kPlus8, "2025-03-09T10:15:30.1234567Z", DateTime::utc(2025, 3, 9, 10, 15, 30, 123'456), true},
        {kPlus8, "2025-03-09T10:15:30,5Z", DateTime::utc(2025, 3, 9, 10, 15, 30, 500'000), true},
        {kPlus8, "2025-03-09T10:15:30.5-03:30", DateTime::utc(2025, 3, 9, 13, 45, 30, 500'000), true},
        {kPlus8, "2025-03-09T00:10:00+00:30", DateTime::utc(2025, 3, 8, 23, 40, 0), true},
        {kPlus8, "2025-03-09T10:15:30", DateTime::utc(2025, 3, 9, 2, 15, 30), false},
        {kMinus0330, "2025-03-09T10:15:30", DateTime::utc(2025, 3, 9, 13, 45, 30), false},
        {kPlus8, "2025-03-09T10:15", DateTime::utc(2025, 3, 9, 2, 15, 0), false},
        {kPlus8, "2024-02-29T23:59:59.999999", DateTime::utc(2024, 2, 29, 15, 59, 59, 999'999), false},
        {kPlus8, "", std::nullopt},
        {kPlus8, "yesterday", std::nullopt},
        {kPlus8, "2025-03-09", std::nullopt},
        {kPlus8, "2025-3-9T10:15:30", std::nullopt},
        {kPlus8, "2025-03-09X10:15:30", std::nullopt},
        {kPlus8, "2025-02-29T10:15:30", std::nullopt},
        {kPlus8, "2025-13-01T10:15:30", std::nullopt},
        {kPlus8, "2025-03-09T24:00:00", std::nullopt},
        {kPlus8, "2025-03-09T10:60:00", std::nullopt},
        {kPlus8, "2025-03-09T10:15:60", std::nullopt},
        {kPlus8, "2025-03-09T10:15:30.", std::nullopt},
        {kPlus8, "2025-03-09T10:15:30+8", std::nullopt},
        {kPlus8, "2025-03-09T10:15:30+08:", std::nullopt},
        {kPlus8, "2025-03-09T10:15:30+08:0", std::nullopt},
        {kPlus8, "2025-03-09T10:15:30+24:00", std::nullopt},
        {kPlus8, "2025-03-09T10:15:30 +08:00", std::nullopt},
        {kPlus8, "2025-03-09T10:15:30Zjunk", std::nullopt},
        {kPlus8, " 2025-03-09T10:15:30Z", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        const ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        const std::optional<DateTime> parsed = parseIsoDateTime(c.text);
        // Must be an ASSERT: once both sides agree, a parsed value guarantees that c.expected can
        // be dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            // The instant and the zone flag are compared separately, since the same instant can be
            // held either as UTC or as local time.
            EXPECT_EQ(parsed->microsecondsSinceEpoch(), c.expected->microsecondsSinceEpoch());
            EXPECT_EQ(parsed->isUtc(), c.utc);
        }
    }
}

// The record's own "time" is written back in the zone it is held in, so the listing cache
// reloads exactly what the portal sent.
TEST(AttendanceRecordTime, WrittenInTheZoneItIsHeldIn) {
    // Text with an offset is held as UTC and comes back with Z, so 10:15:30+08:00 is written as
    // 02:15:30.000Z whatever the local zone is. Text without a zone comes back without one, and
    // only its fraction is padded, from .25 to .250.
    const struct {
        const char* zone;
        const char* received;
        const char* written;
    } cases[] = {
        {kPlus8, "2025-03-09T10:15:30+08:00", "2025-03-09T02:15:30.000Z"},
        {kMinus0330, "2025-03-09T10:15:30+08:00", "2025-03-09T02:15:30.000Z"},
        {kPlus8, "2025-03-09T10:15:30.250123Z", "2025-03-09T10:15:30.250123Z"},
        {kPlus8, "2025-03-09T10:15:30.25", "2025-03-09T10:15:30.250"},
        {kMinus0330, "2025-03-09 10:15:30", "2025-03-09T10:15:30.000"},
    };
    // Has no "time" key; each case adds its own to a freshly parsed copy.
    const char* const record = R"({"id":1,"people":{"id":2},"service":{"id":3,"service_name":"S",
        "congregation":{"id":4,"congregation_name":"C","region":{"id":5,"region_name":"R","created_at":"",
        "updated_at":""},"status":1,"created_at":"","updated_at":""},"created_at":"","updated_at":""}})";
    for (const auto& c : cases) {
        const ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(c.received);
        nlohmann::ordered_json json = nlohmann::ordered_json::parse(record);
        json["time"] = c.received;
        const AttendanceRecord parsed = AttendanceRecord::fromJson(json);
        const nlohmann::ordered_json written = parsed.toJson();
        EXPECT_EQ(written.at("time"), c.written);
        // The second reading takes the written form as input, so both the instant and the UTC flag
        // have to survive a full round trip.
        const AttendanceRecord again = AttendanceRecord::fromJson(written);
        EXPECT_EQ(again.time(), parsed.time());
        EXPECT_EQ(again.time().isUtc(), parsed.time().isUtc());
    }
}

} // namespace
