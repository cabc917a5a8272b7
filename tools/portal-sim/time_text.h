#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pewmark::sim {

// Instants are microseconds since 1970-01-01 UTC; zones are fixed offsets in minutes east of UTC.

std::int64_t nowMicros();

// "UTC", "UTC+8", "UTC+08:00", "UTC-3:30", "+08:00", "-0330".
std::optional<int> parseTimeZone(std::string_view text);

// An ISO-8601 date-time: date, "T" or a space, HH:MM[:SS[.fraction]], then an optional "Z" or numeric
// offset. Text without a zone is read in defaultOffset.
std::optional<std::int64_t> parseDateTime(std::string_view text, int defaultOffset);

// YYYY-MM-DD to days since 1970-01-01.
std::optional<std::int64_t> parseDate(std::string_view text);

// YYYY-MM-DDTHH:MM:SS.mmm[uuu]+HH:MM: microseconds only when not zero.
std::string formatDateTime(std::int64_t micros, int offset);

// The instant at which a calendar day starts in a zone.
std::int64_t dayStartMicros(std::int64_t days, int offset);

std::int64_t daysFromCivil(int year, unsigned month, unsigned day);

} // namespace pewmark::sim
