// Any bytes as an ISO-8601 date-time. A time read with a zone is an instant in UTC; written back in
// the form the app sends and stores, it must read again as the same instant.
#include "models/attendance_time.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace pewmark;

namespace {

void mustReadBack(const QString& written, const DateTime& expected) {
    const QByteArray bytes = written.toUtf8();
    const auto again = parseIsoDateTime(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!again || *again != expected) {
        std::fprintf(stderr, "%s does not read back as %lld us\n", bytes.constData(),
                     static_cast<long long>(expected.microsecondsSinceEpoch()));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = parseIsoDateTime(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) {
        return 0;
    }
    (void)attendanceTimeToJson(*parsed);
    if (parsed->isUtc() && parsed->date().year() >= 1 && parsed->date().year() <= 9999) {
        mustReadBack(isoDateTimeText(*parsed), *parsed);
        // The sent form has a whole-minute offset; historical local mean times have seconds in theirs.
        if (parsed->toLocal().offsetFromUtcSeconds() % 60 == 0) {
            mustReadBack(attendanceTimeToJson(*parsed), *parsed);
        }
    }
    return 0;
}
