#pragma once

#include "models/date_time.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace pewmark {

// The church network's own zone, UTC+8: the portal's days and the times the screens show.
inline constexpr std::int64_t kPortalUtcOffsetSeconds = 8 * 3600;

// "9:05", "14:30": the instant's clock time in the portal's zone, on a 24-hour clock.
QString portalClockText(const DateTime& time);

// The portal's zone is the app's calendar and clock: its days are the days the portal lists and counts
// (its `date` filter), and every time the usher sees or picks is on its clock, whatever the PC's zone.
// The instant's date and wall time in the portal's zone.
QDate portalDate(const DateTime& time);
QTime portalTime(const DateTime& time);
// The instant at that date and wall time in the portal's zone (held as local, like the clock's).
DateTime portalDateTime(const QDate& date, const QTime& time = QTime(0, 0));
// The instants of the portal's calendar day, midnight to midnight in its zone.
LocalDay portalDay(const QDate& date);
// The instant's date and wall time in the portal's zone in a QDateTime::toString format ("yyyy-MM-dd HH:mm").
QString portalDateTimeText(const DateTime& time, const QString& format);
// The portal's zone spelled out: "UTC+08:00".
QString portalZoneText();
// Whether the PC's own clock reads differently from the portal's at that instant.
bool pcZoneDiffersFromPortal(const DateTime& at);

// The attendance time sent to the portal: the device's local wall time with its numeric UTC
// offset, e.g. 2025-03-09T10:15:30.250+08:00. Six fraction digits only when the instant has
// microseconds within its millisecond; a zero offset is written +00:00, never Z.
QString attendanceTimeToJson(const DateTime& time);

// The instant in the zone it is held in, without an offset: a UTC instant ends with Z, a local
// one has no zone at all (2025-03-09T02:15:30.250Z, 2025-03-09T10:15:30.250).
QString isoDateTimeText(const DateTime& time);

// Reads an ISO-8601 date-time: YYYY-MM-DD, then T or a space, HH:MM with optional :SS and
// fraction (digits beyond microseconds are dropped), then an optional zone: Z or a numeric offset
// (+08:00, +0800, +08). With a zone the result is that instant held in UTC; without one it is
// local time. Anything else, including out-of-range fields, gives none.
std::optional<DateTime> parseIsoDateTime(std::string_view text);

} // namespace pewmark
