/*
 * Checks that regions, churches, services and pages of them decode from JSON, encode back and
 * compare as expected. Small builder functions nest a region in a church, a church in a service
 * and services in a page; tests then alter one spot of a fresh copy and decode it. A refused
 * document must name the full path to the bad value, through nested objects and array positions.
 * Further tests cover numeric conversion, unchanged time stamps, key order on output and equality
 * by id.
 */
#include "models/church.h"
#include "models/json_format_error.h"
#include "models/service.h"

#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <optional>
#include <string>

using namespace pewmark;
using Json = nlohmann::ordered_json;

namespace {

// Kept as text because the key-order test also splices it into a larger document. The line break
// falls between two keys, where JSON ignores white space.
const char* const kRegion = R"({"id":3,"region_name":"North","created_at":"2024-01-02T03:04:05.678901Z",
    "updated_at":"2024-01-02T03:04:05Z"})";

// Parses anew on each call, so a test can edit its copy without affecting another case.
Json region() {
    return Json::parse(kRegion);
}
// The updated_at text is no date at all, so the church decodes only while time stamps are treated
// as plain text. Each inner brace is a pair that starts with a string, which is what makes the
// JSON library build an object and not an array.
Json church() {
    return {{"id", 7},     {"congregation_name", "Grace"},        {"region", region()},
            {"status", 1}, {"created_at", "2024-01-02 03:04:05"}, {"updated_at", "yesterday"}};
}
Json service() {
    return {{"id", 11},
            {"service_name", "Sunday 9am"},
            {"congregation", church()},
            {"created_at", "c"},
            {"updated_at", "u"}};
}
// The count stays 2 whatever results holds. Pages with an empty array still decode, which shows
// that count is not checked against the number of rows.
Json page(Json results) {
    return {{"count", 2},
            {"next", "https://portal.example/api/services/?page=2"},
            {"previous", nullptr},
            {"results", std::move(results)}};
}

// Holds functions and not finished JSON, so each document is built inside the test that uses it
// and one test body can serve several record types.
struct DecodeCase {
    const char* name;
    std::function<Json()> build;
    std::function<void(const Json&)> decode;
    const char* failingField; // nullptr: decodes
};

// These wrappers drop the decoded value, because the table needs only to know whether decoding
// throws. They also give the different fromJson functions one common signature.
void decodeRegion(const Json& j) {
    Region::fromJson(j);
}
void decodeChurch(const Json& j) {
    Church::fromJson(j);
}
void decodeService(const Json& j) {
    Service::fromJson(j);
}
void decodeServicePage(const Json& j) {
    ServiceListResponse::fromJson(j);
}
void decodeChurchPage(const Json& j) {
    ChurchListResponse::fromJson(j);
}

// Returns a builder that makes a fresh base document and then applies one edit. The base is a
// plain function pointer, so a lambda passed for it must capture nothing; the unary plus in the
// page cases performs that conversion. The edit is called through a const copy, so it cannot be a
// mutable lambda.
template <typename Edit> std::function<Json()> edited(Json (*base)(), Edit edit) {
    return [base, edit] {
        Json j = base();
        edit(j);
        return j;
    };
}

class ReferenceDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ReferenceDecode, AcceptsOrNamesTheBadField) {
    const DecodeCase& c = GetParam();
    const Json json = c.build();
    if (c.failingField == nullptr) {
        EXPECT_NO_THROW(c.decode(json));
        return;
    }
    try {
        c.decode(json);
        FAIL() << "decoded";
    } catch (const JsonFormatError& e) {
        // The field is compared as a whole path, and the exception's own message is added to the
        // output when it differs.
        EXPECT_EQ(e.field(), c.failingField) << e.what();
    }
}

// Paths join nested keys with dots and give array positions in brackets, counted from zero. A
// nested value that is missing, null or no object is reported under its own key, such as "region";
// only a fault inside it extends the path, as in "region.id". In "churchPageOfServices" the
// service has an id, so that key passes and the first one lacking is congregation_name.
INSTANTIATE_TEST_SUITE_P(
    Records, ReferenceDecode,
    ::testing::Values(
        DecodeCase{"region", region, decodeRegion, nullptr},
        DecodeCase{"regionExtraKeysIgnored", edited(region, [](Json& j) { j["colour"] = {1, 2}; }), decodeRegion,
                   nullptr},
        DecodeCase{"regionIdAsText", edited(region, [](Json& j) { j["id"] = "3"; }), decodeRegion, "id"},
        DecodeCase{"regionIdAsBoolean", edited(region, [](Json& j) { j["id"] = true; }), decodeRegion, "id"},
        DecodeCase{"regionNameMissing", edited(region, [](Json& j) { j.erase("region_name"); }), decodeRegion,
                   "region_name"},
        DecodeCase{"regionCreatedAtNull", edited(region, [](Json& j) { j["created_at"] = nullptr; }), decodeRegion,
                   "created_at"},
        DecodeCase{"regionUpdatedAtNumber", edited(region, [](Json& j) { j["updated_at"] = 5; }), decodeRegion,
                   "updated_at"},
        DecodeCase{"regionNotAnObject", [] { return Json::array({1}); }, decodeRegion, ""},
        DecodeCase{"church", church, decodeChurch, nullptr},
        DecodeCase{"churchRegionMissing", edited(church, [](Json& j) { j.erase("region"); }), decodeChurch, "region"},
        DecodeCase{"churchRegionNull", edited(church, [](Json& j) { j["region"] = nullptr; }), decodeChurch, "region"},
        DecodeCase{"churchRegionText", edited(church, [](Json& j) { j["region"] = "North"; }), decodeChurch, "region"},
        DecodeCase{"churchRegionBroken", edited(church, [](Json& j) { j["region"]["id"] = "3"; }), decodeChurch,
                   "region.id"},
        DecodeCase{"churchStatusMissing", edited(church, [](Json& j) { j.erase("status"); }), decodeChurch, "status"},
        DecodeCase{"churchStatusText", edited(church, [](Json& j) { j["status"] = "active"; }), decodeChurch,
                   "status"},
        DecodeCase{"service", service, decodeService, nullptr},
        DecodeCase{"serviceNameNull", edited(service, [](Json& j) { j["service_name"] = nullptr; }), decodeService,
                   "service_name"},
        DecodeCase{"serviceChurchMissing", edited(service, [](Json& j) { j.erase("congregation"); }), decodeService,
                   "congregation"},
        DecodeCase{"serviceRegionNull", edited(service, [](Json& j) { j["congregation"]["region"] = nullptr; }),
                   decodeService, "congregation.region"},
        DecodeCase{"page", [] { return page({service(), service()}); }, decodeServicePage, nullptr},
        DecodeCase{"pageLinksMissing",
                   [] {
                       // Unlike count and results, the two links may be absent, which is accepted
                       // just as null is; a number or boolean in their place is refused.
                       Json j = page(Json::array());
                       j.erase("next");
                       j.erase("previous");
                       return j;
                   },
                   decodeServicePage, nullptr},
        DecodeCase{"pageNextNumber", edited(+[] { return page(Json::array()); }, [](Json& j) { j["next"] = 2; }),
                   decodeServicePage, "next"},
        DecodeCase{"pagePreviousBoolean",
                   edited(+[] { return page(Json::array()); }, [](Json& j) { j["previous"] = false; }),
                   decodeServicePage, "previous"},
        DecodeCase{"pageCountMissing", edited(+[] { return page(Json::array()); }, [](Json& j) { j.erase("count"); }),
                   decodeServicePage, "count"},
        DecodeCase{"pageResultsMissing",
                   edited(+[] { return page(Json::array()); }, [](Json& j) { j.erase("results"); }), decodeServicePage,
                   "results"},
        DecodeCase{"pageResultsObject", [] { return page(Json::object()); }, decodeServicePage, "results"},
        DecodeCase{"pageElementNotObject", [] { return page({service(), 11}); }, decodeServicePage, "results[1]"},
        DecodeCase{"pageElementBroken",
                   [] {
                       // The first service is intact and the second lacks a region name, so the
                       // path must start with results[1] and run through all three nested levels.
                       Json bad = service();
                       bad["congregation"]["region"].erase("region_name");
                       return page({service(), bad});
                   },
                   decodeServicePage, "results[1].congregation.region.region_name"},
        DecodeCase{"churchPageOfServices", [] { return page({service()}); }, decodeChurchPage,
                   "results[0].congregation_name"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ids and numeric fields accept any JSON number and truncate toward zero; anything that is not
// a number, or does not fit 64 bits, fails.
TEST(ReferenceIds, TruncatedTowardZeroWithinSixtyFourBits) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so whole numbers must not pass
    // through floating point. The 64-bit limits themselves are accepted, while 9223372036854775808
    // is one too large. 1e19 is parsed as a floating-point value and has to be range-checked
    // before it is converted.
    const struct {
        const char* json;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"12", 12},
        {"12.0", 12},
        {"12.7", 12},
        {"-3.9", -3},
        {"1e3", 1000},
        {"0.5", 0},
        {"9007199254740993", 9007199254740993},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"1e19", std::nullopt},
        {"-1e19", std::nullopt},
        {"\"12\"", std::nullopt},
        {"true", std::nullopt},
        {"[12]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Json json = region();
        json["id"] = Json::parse(c.json);
        if (c.id) {
            EXPECT_EQ(Region::fromJson(json).id(), *c.id);
        } else {
            EXPECT_THROW(Region::fromJson(json), JsonFormatError);
        }
    }
    // Status follows the same rule as ids: 2.9 becomes 2.
    Json withStatus = church();
    withStatus["status"] = 2.9;
    EXPECT_EQ(Church::fromJson(withStatus).status(), 2);
}

TEST(ReferenceEncode, KeysInOrderAndServerTextsByteForByte) {
    // Assigning to an existing key keeps its position, so the edited document still has its keys
    // in the order the encoder is expected to use, and the two dumps can be compared directly.
    Json json = service();
    // Whatever the portal writes in the time stamps comes back unchanged: they are never parsed.
    json["created_at"] = "2025-03-09T10:15:30.250123456+08:00";
    json["updated_at"] = "";
    json["congregation"]["created_at"] = "二〇二五年三月九日 \u00e9\t";
    json["congregation"]["region"]["updated_at"] = "not a date";
    const Json encoded = Service::fromJson(json).toJson();
    EXPECT_EQ(encoded.dump(), json.dump());

    const std::string expectedOrder =
        R"({"id":11,"service_name":"Sunday 9am","congregation":{"id":7,"congregation_name":"Grace",)"
        R"("region":{"id":3,"region_name":"North","created_at":"2024-01-02T03:04:05.678901Z",)"
        R"("updated_at":"2024-01-02T03:04:05Z"},"status":1,"created_at":"2024-01-02 03:04:05",)"
        R"("updated_at":"yesterday"},"created_at":"c","updated_at":"u"})";
    // Keys come out in the record's order even when the portal sent them in another.
    Json shuffled = Json::parse(R"({"updated_at":"u","created_at":"c","extra":1,"congregation":{"updated_at":
        "yesterday","created_at":"2024-01-02 03:04:05","status":1.0,"region":)" +
                                std::string(kRegion) +
                                R"(,"congregation_name":"Grace","id":7.2},"service_name":"Sunday 9am","id":11})");
    // The scrambled input also has an unknown key, a status of 1.0 and a church id of 7.2. The
    // output must drop the key and write the numbers as 1 and 7.
    EXPECT_EQ(Service::fromJson(shuffled).toJson().dump(), expectedOrder);
}

// A region is only ever compared through the church that holds it.
static_assert(!std::equality_comparable<Region>);

TEST(ReferenceEquality, ChurchAndServiceAreEqualByIdOnly) {
    // Name, nested region id and status all change first and the churches must still be equal;
    // changing the church's own id to 8 then makes them differ.
    Json renamed = church();
    renamed["congregation_name"] = "Grace Renamed";
    renamed["region"]["id"] = 99;
    renamed["status"] = 0;
    EXPECT_TRUE(Church::fromJson(church()) == Church::fromJson(renamed));
    renamed["id"] = 8;
    EXPECT_FALSE(Church::fromJson(church()) == Church::fromJson(renamed));

    Json other = service();
    other["service_name"] = "Evening";
    // Even a different church inside the service does not affect equality; only the service's own
    // id does.
    other["congregation"]["id"] = 70;
    EXPECT_TRUE(Service::fromJson(service()) == Service::fromJson(other));
    other["id"] = 12;
    EXPECT_FALSE(Service::fromJson(service()) == Service::fromJson(other));
}

TEST(ReferencePage, KeepsOrderCountAndLinks) {
    Json second = service();
    second["id"] = 12;
    Json json = page({service(), second});
    // Two rows against a count of 41 shows that the total is kept as sent, with its fraction cut
    // off, and not derived from the list.
    json["count"] = 41.9;
    const ServiceListResponse list = ServiceListResponse::fromJson(json);
    EXPECT_EQ(list.count(), 41);
    EXPECT_EQ(list.next(), "https://portal.example/api/services/?page=2");
    EXPECT_EQ(list.previous(), std::nullopt);
    // Must be an ASSERT: with fewer rows the indexing below would read past the end.
    ASSERT_EQ(list.results().size(), 2);
    EXPECT_EQ(list.results()[0].id(), 11);
    EXPECT_EQ(list.results()[1].id(), 12);
    EXPECT_EQ(list.results()[1].congregation().region().regionName(), "North");

    // One link is null and the other is missing altogether, and the empty list is a valid page.
    const ChurchListResponse churches =
        ChurchListResponse::fromJson(Json::parse(R"({"count":0,"next":null,"results":[]})"));
    EXPECT_EQ(churches.next(), std::nullopt);
    EXPECT_TRUE(churches.results().isEmpty());
}

} // namespace
