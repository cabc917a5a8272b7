/*
 * Reads typed values out of JSON objects and writes optional ones back. The readers go through
 * present, which treats a missing key and a null alike: required readers turn that into an error,
 * optional ones into none. Type checks then happen in one shared converter per type, so a value of
 * the wrong type throws in both kinds. Text from outside passes the nesting check before it is
 * parsed.
 */
#include "models/json_fields.h"

#include <cmath>
#include <limits>

namespace pewmark::json_fields {

namespace {

// The reference points into json, so it must not outlive it.
const Json& requiredValue(const Json& json, const char* key) {
    const Json* value = present(json, key);
    if (value == nullptr) {
        throw JsonFormatError(key, "missing or null");
    }
    return *value;
}

std::int64_t toInteger(const Json& value, const char* key) {
    // The library counts unsigned numbers as integers too, so they are excluded here and get their
    // own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonFormatError(key, "number out of range");
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        // Truncation comes before the range check: 3.9 becomes 3 and -3.9 becomes -3.
        const double truncated = std::trunc(value.get<double>());
        // 2^63 itself is not representable as int64, hence the strict upper bound.
        if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) {
            throw JsonFormatError(key, "number out of range");
        }
        return static_cast<std::int64_t>(truncated);
    }
    throw JsonFormatError(key, "expected a number");
}

QString toText(const Json& value, const char* key) {
    if (!value.is_string()) {
        throw JsonFormatError(key, "expected a string");
    }
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace

void requireShallowNesting(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // UTF-8 continuation bytes are never ASCII, so a byte-wise walk sees every quote and bracket.
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. After two backslashes the flag is clear again, and a following quote does
            // end it.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Level 64 is still accepted; opening a 65th throws.
            if (++depth > maxNesting) {
                throw JsonFormatError("", "nested deeper than " + std::to_string(maxNesting) + " levels");
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

Json parse(std::string_view text) {
    requireShallowNesting(text);
    return Json::parse(text);
}

Json parse(const QString& text) {
    // The named string keeps the bytes alive while the view is being parsed.
    const std::string utf8 = text.toStdString();
    return parse(std::string_view(utf8));
}

// The pointer leads into json and holds only while that object exists and is not changed. Anything
// but an object throws instead of giving nullptr.
const Json* present(const Json& json, const char* key) {
    requireObject(json);
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

void requireObject(const Json& json) {
    if (!json.is_object()) {
        // No key is known at this point, so the error carries an empty one.
        throw JsonFormatError({}, "expected an object");
    }
}

std::int64_t requiredInteger(const Json& json, const char* key) {
    return toInteger(requiredValue(json, key), key);
}

std::optional<std::int64_t> optionalInteger(const Json& json, const char* key) {
    const Json* value = present(json, key);
    // Only absence gives none; a present value that is not a number still throws.
    return value ? std::optional(toInteger(*value, key)) : std::nullopt;
}

QString requiredText(const Json& json, const char* key) {
    return toText(requiredValue(json, key), key);
}

std::optional<QString> optionalText(const Json& json, const char* key) {
    const Json* value = present(json, key);
    return value ? std::optional(toText(*value, key)) : std::nullopt;
}

std::optional<bool> optionalBool(const Json& json, const char* key) {
    const Json* value = present(json, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Numbers and strings are not converted, so 1 or "true" throws.
    if (!value->is_boolean()) {
        throw JsonFormatError(key, "expected a boolean");
    }
    return value->get<bool>();
}

Json text(const QString& value) {
    return value.toStdString();
}

// None is written as an explicit null, so the key stays in the object; an empty string stays an
// empty string.
Json text(const std::optional<QString>& value) {
    return value ? text(*value) : Json(nullptr);
}

Json integer(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json boolean(const std::optional<bool>& value) {
    // Keeps false apart from none: false is written as false, none as null.
    return value ? Json(*value) : Json(nullptr);
}

} // namespace pewmark::json_fields
