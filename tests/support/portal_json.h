#pragma once

#include <cstdint>
#include <string>

// Small portal replies for tests that script a server by hand.
namespace pewmark::test::portal_json {

inline std::string region(std::int64_t id = 1) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"region_name":"North","created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-02T00:00:00Z"})";
}

inline std::string church(std::int64_t id = 2) {
    return R"({"id":)" + std::to_string(id) + R"(,"congregation_name":"Grace","region":)" + region() +
           R"(,"status":1,"created_at":"c","updated_at":"u"})";
}

inline std::string service(std::int64_t id = 3) {
    return R"({"id":)" + std::to_string(id) + R"(,"service_name":"Sunday 9am","congregation":)" + church() +
           R"(,"created_at":"c","updated_at":"u"})";
}

inline std::string attendance(std::int64_t id = 77, std::int64_t personId = 5) {
    return R"({"id":)" + std::to_string(id) + R"(,"people":{"id":)" + std::to_string(personId) +
           R"(,"chinese_name":"陳大文"},"service":)" + service() +
           R"(,"time":"2025-03-09T10:15:30+08:00","check_in_method":"nfc_card"})";
}

// A person whose card names a person whose card names a person, `levels` arrays and objects deep:
// the readers of the two records call each other once per level.
inline std::string deeplyNestedPerson(int levels) {
    const std::string open = R"({"id":5,"member_card":[{"id":1,"card_number":"c","date":"d","people":)";
    const std::string close = "}]}";
    const int rounds = levels / 3 + 1;
    std::string text;
    text.reserve(static_cast<std::size_t>(rounds) * (open.size() + close.size()) + 16);
    for (int i = 0; i < rounds; ++i) {
        text += open;
    }
    text += R"({"id":5})";
    for (int i = 0; i < rounds; ++i) {
        text += close;
    }
    return text;
}

// An attendance record whose person is deeplyNestedPerson(levels).
inline std::string deeplyNestedAttendance(int levels) {
    return R"({"id":77,"people":)" + deeplyNestedPerson(levels) + R"(,"service":)" + service() +
           R"(,"time":"2025-03-09T10:15:30+08:00","check_in_method":"nfc_card"})";
}

inline std::string page(const std::string& results, const std::string& next = "null") {
    return R"({"count":1,"next":)" + next + R"(,"previous":null,"results":[)" + results + "]}";
}

} // namespace pewmark::test::portal_json
