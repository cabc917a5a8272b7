/*
 * Converts between ISO-8601 text and integer microseconds since 1970, with zones held as minutes
 * east of UTC. Parsing walks a Cursor over the text: readDate and readOffset each consume their
 * part, and the public parsers then insist that nothing is left over. Bad input comes back as an
 * empty optional, not as an exception. Dates pass through a day count, made by daysFromCivil on
 * the way in and undone by civilFromDays on the way out. No state is kept between calls.
 */
#include "time_text.h"

#include <chrono>
#include <cstdio>

namespace pewmark::sim {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// A read position in text it does not own, so the viewed characters must outlive it.
struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // The end reads as '\0', which lets accept() fail there without a bounds check of its own.
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    bool accept(char c) {
        if (peek() != c)
            return false;
        ++pos;
        return true;
    }
    // Reads exactly count digits or nothing: pos moves only once all of them have been checked.
    // readOffset needs this to retry with one digit after two have failed.
    std::optional<int> digits(std::size_t count) {
        if (pos + count > text.size())
            return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text[pos + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        pos += count;
        return value;
    }
};

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, since it indexes the table.
unsigned daysInMonth(int year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

struct Civil {
    int year;
    unsigned month;
    unsigned day;
};

// Inverse of daysFromCivil. Years start on 1 March, which puts the leap day last, and are grouped
// in eras of 400 years or 146097 days. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306,
// mp 10, which is 1 January 1970.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    // Rounds down for negative values too: -1 gives era -1, so doe stays within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, the final
    // term keeps the result at 399 instead of 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), m, d};
}

std::optional<std::int64_t> readDate(Cursor& c) {
    const auto year = c.digits(4);
    if (!year || !c.accept('-'))
        return std::nullopt;
    const auto month = c.digits(2);
    if (!month || !c.accept('-'))
        return std::nullopt;
    const auto day = c.digits(2);
    // The month is checked before daysInMonth uses it, so the order of these tests matters.
    if (!day || *month < 1 || *month > 12 || *day < 1 ||
        static_cast<unsigned>(*day) > daysInMonth(*year, static_cast<unsigned>(*month)))
        return std::nullopt;
    return daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
}

// [+-]H[H][[:]MM] in minutes.
std::optional<int> readOffset(Cursor& c) {
    const char sign = c.peek();
    if (sign != '+' && sign != '-')
        return std::nullopt;
    ++c.pos;
    // Two digits are tried first. "+8:00" falls back to one, while "+800" reads as 80 hours and is
    // refused below.
    auto hours = c.digits(2);
    if (!hours)
        hours = c.digits(1);
    if (!hours)
        return std::nullopt;
    int minutes = 0;
    if (c.accept(':')) {
        const auto m = c.digits(2);
        if (!m)
            return std::nullopt;
        minutes = *m;
    } else if (const auto m = c.digits(2)) {
        minutes = *m;
    }
    if (*hours > 14 || minutes > 59)
        return std::nullopt;
    const int total = *hours * 60 + minutes;
    return sign == '-' ? -total : total;
}

} // namespace

std::int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Does not validate: readDate checks the ranges first. January and February count as months 10 and
// 11 of the year before, so 2000-02-29 is day 365 of year 1999 and comes out as 11016.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
    const int y = year - (month <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<int> parseTimeZone(std::string_view text) {
    if (text.substr(0, 3) == "UTC" || text.substr(0, 3) == "GMT")
        text.remove_prefix(3);
    // A bare "UTC" or "GMT" is empty by now and means offset 0, as does empty input.
    if (text.empty() || text == "Z")
        return 0;
    Cursor c{text};
    const auto offset = readOffset(c);
    if (!offset || !c.atEnd())
        return std::nullopt;
    return offset;
}

std::optional<std::int64_t> parseDateTime(std::string_view text, int defaultOffset) {
    Cursor c{text};
    const auto days = readDate(c);
    if (!days || !(c.accept('T') || c.accept(' ')))
        return std::nullopt;
    const auto hour = c.digits(2);
    if (!hour || !c.accept(':'))
        return std::nullopt;
    const auto minute = c.digits(2);
    if (!minute)
        return std::nullopt;
    int second = 0;
    std::int64_t fraction = 0;
    if (c.accept(':')) {
        const auto s = c.digits(2);
        if (!s)
            return std::nullopt;
        second = *s;
        if (c.accept('.') || c.accept(',')) {
            // The first digit is worth 100000 microseconds, so ".5" adds 500000. After six digits
            // scale is 0 and further ones are read but add nothing, which truncates instead of
            // rounding.
            std::int64_t scale = 100'000;
            std::size_t count = 0;
            while (!c.atEnd() && c.peek() >= '0' && c.peek() <= '9') {
                fraction += (c.peek() - '0') * scale;
                scale /= 10;
                ++c.pos;
                ++count;
            }
            if (count == 0)
                return std::nullopt;
        }
    }
    // Neither 24:00 nor a leap second written as 60 is accepted.
    if (*hour > 23 || *minute > 59 || second > 59)
        return std::nullopt;
    int offset = defaultOffset;
    if (c.accept('Z') || c.accept('z')) {
        offset = 0;
    } else if (!c.atEnd()) {
        const auto parsed = readOffset(c);
        if (!parsed)
            return std::nullopt;
        offset = *parsed;
    }
    if (!c.atEnd())
        return std::nullopt;
    const std::int64_t localSeconds = *days * 86'400 + *hour * 3600 + *minute * 60 + second;
    // Local time is ahead of UTC by the offset, so the offset is subtracted: 08:00 at +08:00 is
    // 00:00 UTC.
    return (localSeconds - static_cast<std::int64_t>(offset) * 60) * kMicrosPerSecond + fraction;
}

std::optional<std::int64_t> parseDate(std::string_view text) {
    Cursor c{text};
    const auto days = readDate(c);
    if (!days || !c.atEnd())
        return std::nullopt;
    return days;
}

std::string formatDateTime(std::int64_t micros, int offset) {
    const std::int64_t local = micros + static_cast<std::int64_t>(offset) * 60 * kMicrosPerSecond;
    std::int64_t days = local / kMicrosPerDay;
    std::int64_t inDay = local % kMicrosPerDay;
    // Division truncates toward zero, so instants before 1970 need moving back a day. -1 at offset
    // 0 becomes day -1 with 86399999999 left, printed as 1969-12-31T23:59:59.999999+00:00.
    if (inDay < 0) {
        inDay += kMicrosPerDay;
        --days;
    }
    const Civil date = civilFromDays(days);
    const auto seconds = inDay / kMicrosPerSecond;
    const auto sub = inDay % kMicrosPerSecond;
    char buffer[64];
    // The sign is printed separately; dividing -210 directly would put a minus on the minutes as
    // well.
    const int absOffset = offset < 0 ? -offset : offset;
    if (sub % 1000 == 0)
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d", date.year, date.month,
                      date.day, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60), static_cast<int>(sub / 1000), offset < 0 ? '-' : '+',
                      absOffset / 60, absOffset % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%06d%c%02d:%02d", date.year, date.month,
                      date.day, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60), static_cast<int>(sub), offset < 0 ? '-' : '+', absOffset / 60,
                      absOffset % 60);
    return buffer;
}

// Day 0 at offset 480 starts at -28800000000, eight hours before the UTC day.
std::int64_t dayStartMicros(std::int64_t days, int offset) {
    return days * kMicrosPerDay - static_cast<std::int64_t>(offset) * 60 * kMicrosPerSecond;
}

} // namespace pewmark::sim
