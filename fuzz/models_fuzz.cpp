// Portal replies through the client's own path: the body decoded in the charset of its Content-Type
// (HttpResponse::text), parsed by json_fields::parse, then read by a record reader. The first byte
// picks the record, the second the Content-Type, the rest is the reply body. A reader may only accept
// or throw JsonFormatError; what it accepts must write back to a form it reads again to the same JSON.
#include "models/attendance.h"
#include "models/auth.h"
#include "models/church.h"
#include "models/json_fields.h"
#include "models/json_format_error.h"
#include "models/paged_list.h"
#include "models/service.h"
#include "platform/http_client.h"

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

constexpr const char* kContentTypes[] = {
    "application/json",
    "application/json; charset=utf-8",
    "application/json; charset=iso-8859-1",
    "application/json; charset=\"UTF-16\"",
    "text/html; charset=no-such-charset",
    "",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const Reader reader = kReaders[data[0] % std::size(kReaders)];
    HttpResponse response;
    response.status = 200;
    if (const char* type = kContentTypes[data[1] % std::size(kContentTypes)]; *type) {
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(type)));
    }
    response.body = QByteArray(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    Json json;
    try {
        json = json_fields::parse(response.text());
    } catch (const Json::exception&) {
        return 0;
    } catch (const JsonFormatError&) {
        return 0; // nested too deep
    }
    reader(json);
    return 0;
}
