// Portal replies through every record reader. The first byte picks the record, the rest is the reply
// body. A reader may only accept or throw JsonFormatError; what it accepts must write back to a form
// it reads again to the same JSON.
#include "models/attendance.h"
#include "models/auth.h"
#include "models/church.h"
#include "models/json_format_error.h"
#include "models/paged_list.h"
#include "models/service.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace pewmark;
using Json = nlohmann::ordered_json;

namespace {

[[noreturn]] void broken(const char* what, const Json& first, const Json& second) {
    std::fprintf(stderr, "%s\nfirst:  %s\nsecond: %s\n", what, first.dump().c_str(), second.dump().c_str());
    std::abort();
}

template <typename Record> void readAndRewrite(const Json& json) {
    std::optional<Record> parsed;
    try {
        parsed.emplace(Record::fromJson(json));
    } catch (const JsonFormatError&) {
        return;
    }
    const Json written = parsed->toJson();
    Json again;
    try {
        again = Record::fromJson(written).toJson();
    } catch (const JsonFormatError& e) {
        broken(e.what(), written, Json());
    }
    if (again != written) {
        broken("written form reads back differently", written, again);
    }
}

template <typename Record> void readPage(const Json& json) {
    try {
        const auto page = PagedList<Record>::fromJson(json);
        for (const Record& record : page.results()) {
            readAndRewrite<Record>(record.toJson());
        }
    } catch (const JsonFormatError&) {
    }
}

void readOnly(const Json& json) {
    try {
        (void)RefreshTokenResponse::fromJson(json);
    } catch (const JsonFormatError&) {
    }
    try {
        (void)AuthUser::fromLoginResponse(LoginResponse::fromJson(json));
    } catch (const JsonFormatError&) {
    }
}

using Reader = void (*)(const Json&);
constexpr Reader kReaders[] = {
    readAndRewrite<MemberCard>,
    readAndRewrite<PersonCongregation>,
    readAndRewrite<PersonService>,
    readAndRewrite<Person>,
    readAndRewrite<AttendanceRecord>,
    readAndRewrite<Region>,
    readAndRewrite<Church>,
    readAndRewrite<Service>,
    readPage<AttendanceRecord>,
    readPage<Church>,
    readPage<Service>,
    readOnly,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const Reader reader = kReaders[data[0] % std::size(kReaders)];
    Json json;
    try {
        // The same parser the portal client uses on a reply body.
        json = Json::parse(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch (const Json::exception&) {
        return 0;
    }
    reader(json);
    return 0;
}
