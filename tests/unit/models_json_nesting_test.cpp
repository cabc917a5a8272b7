/*
 * Checks that json_fields::parse refuses text nested deeper than 64 levels with its own error,
 * ignores brackets inside strings, and leaves other malformed text to the JSON library's
 * parse_error.
 */
#include "models/json_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace pewmark {
namespace {

// Alternates arrays and objects around inner, closing them in reverse order: nested(3) gives
// [{"k":[1]}].
std::string nested(int levels, const std::string& inner = "1") {
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += i % 2 == 0 ? "[" : R"({"k":)";
    }
    text += inner;
    for (int i = levels - 1; i >= 0; --i) {
        text += i % 2 == 0 ? "]" : "}";
    }
    return text;
}

TEST(JsonNestingTest, TextNestedDeeperThanTheLimitIsRefusedBeforeParsing) {
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    // Depth is what counts, not the number of brackets: in the sibling case the outer array plus
    // 63 levels makes 64 for either element, so it passes. After an escaped backslash the string
    // has ended, so the brackets behind it count.
    const Case cases[] = {
        {"64 levels", nested(64), false},
        {"65 levels", nested(65), true},
        {"65 levels, never closed", std::string(65, '['), true},
        {"brackets inside a string", nested(60, R"("[[[[[[[[[[{{{{{{{{{{")"), false},
        {"an escaped quote keeps the string open", nested(60, R"("\"[[[[[[[[[[")"), false},
        {"an escaped backslash ends before the quote", nested(60, R"(["\\", [[[[[[[[]]]]]]]]])"), true},
        {"siblings do not add up", "[" + nested(63) + "," + nested(63) + "]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            try {
                json_fields::parse(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const JsonFormatError& e) {
                EXPECT_STREQ(e.what(), "invalid JSON: nested deeper than 64 levels");
            }
        } else {
            EXPECT_NO_THROW(json_fields::parse(c.text));
        }
    }
}

TEST(JsonNestingTest, TextThatIsNotJsonStillFailsAsBefore) {
    EXPECT_THROW(json_fields::parse(std::string("{\"id\":")), nlohmann::json::parse_error);
    EXPECT_THROW(json_fields::parse(QStringLiteral("]]]]")), nlohmann::json::parse_error);
}

} // namespace
} // namespace pewmark
