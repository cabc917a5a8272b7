#pragma once

#include "models/json_format_error.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers and writers shared by the records' JSON forms. Every reader names the key it was asked
// for in the JsonFormatError it throws, so a bad portal reply says which value was wrong. Records call
// them inside a braced constructor call, which evaluates left to right: the first bad key in table
// order is the one reported.
namespace pewmark::json_fields {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a document from outside may have. Records nest a few
// levels (a listing, its record, the person, their cards) and their readers recurse once per level,
// so a document nested thousands deep would only exhaust the stack.
inline constexpr int maxNesting = 64;

// Throws JsonFormatError "nested deeper than 64 levels" when arrays and objects in `text` nest
// deeper than maxNesting. Brackets inside strings do not count; the syntax is otherwise not checked.
void requireShallowNesting(std::string_view text);

// Decodes JSON text that came from outside (a portal reply, a cached copy of one) once its nesting
// is known to be shallow; text that is not JSON throws nlohmann's parse_error.
Json parse(std::string_view text);
Json parse(const QString& text);

// Throws unless `json` is an object; records are only ever built from objects.
void requireObject(const Json& json);

// The value under `key`, or nullptr when the key is missing or null, so optional readers can stop there.
const Json* present(const Json& json, const char* key);

// Any JSON number, truncated toward zero; a value outside the 64-bit range fails.
std::int64_t requiredInteger(const Json& json, const char* key);
std::optional<std::int64_t> optionalInteger(const Json& json, const char* key);

QString requiredText(const Json& json, const char* key);
std::optional<QString> optionalText(const Json& json, const char* key);

std::optional<bool> optionalBool(const Json& json, const char* key);

// Parses a nested object with `parse`; a failure inside it reports the path through `key`.
template <typename Parse> auto requiredRecord(const Json& json, const char* key, Parse parse) -> decltype(parse(json)) {
    requireObject(json);
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        throw JsonFormatError(key, "missing or null");
    }
    if (!it->is_object()) {
        throw JsonFormatError(key, "expected an object");
    }
    try {
        return parse(*it);
    } catch (const JsonFormatError& e) {
        throw e.nestedIn(key);
    }
}

template <typename Parse>
auto optionalRecord(const Json& json, const char* key, Parse parse) -> std::optional<decltype(parse(json))> {
    requireObject(json);
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    return requiredRecord(json, key, parse);
}

// Every element must be an object; the first bad one fails the whole list.
template <typename Parse>
auto recordList(const Json& array, const char* key, Parse parse) -> QList<decltype(parse(array))> {
    QList<decltype(parse(array))> out;
    out.reserve(static_cast<qsizetype>(array.size()));
    for (std::size_t i = 0; i < array.size(); ++i) {
        const Json& element = array[i];
        const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
        if (!element.is_object()) {
            throw JsonFormatError(where, "expected an object");
        }
        try {
            out.push_back(parse(element));
        } catch (const JsonFormatError& e) {
            throw e.nestedIn(where);
        }
    }
    return out;
}

template <typename Parse>
auto requiredRecordList(const Json& json, const char* key, Parse parse) -> QList<decltype(parse(json))> {
    requireObject(json);
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        throw JsonFormatError(key, "missing or null");
    }
    if (!it->is_array()) {
        throw JsonFormatError(key, "expected an array");
    }
    return recordList(*it, key, parse);
}

template <typename Parse>
auto optionalRecordList(const Json& json, const char* key, Parse parse) -> std::optional<QList<decltype(parse(json))>> {
    requireObject(json);
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_array()) {
        throw JsonFormatError(key, "expected an array");
    }
    return recordList(*it, key, parse);
}

// Writers: text as UTF-8, a none value as JSON null.
Json text(const QString& value);
Json text(const std::optional<QString>& value);
Json integer(const std::optional<std::int64_t>& value);
Json boolean(const std::optional<bool>& value);

template <typename Record> Json record(const std::optional<Record>& value) {
    return value ? value->toJson() : Json(nullptr);
}

} // namespace pewmark::json_fields
