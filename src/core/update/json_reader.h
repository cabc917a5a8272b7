#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace pewmark::feed {

// Readers for the release feed's documents: each returns the value or throws UpdateException
// with the caller's message, so every rule keeps its own wording.
using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const QString& message);

Json parseObject(const QByteArray& document, const QString& notAnObjectMessage);
const Json* find(const Json& object, const char* key);

QString optionalString(const Json& object, const char* key, const QString& fallback, const QString& message);
QString requiredString(const Json& object, const char* key, const QString& message);
std::optional<qint64> optionalInteger(const Json& object, const char* key, const QString& message);
std::optional<qint64> optionalCount(const Json& object, const char* key, const QString& message);
bool optionalBool(const Json& object, const char* key, bool fallback, const QString& message);
const Json* optionalObject(const Json& object, const char* key, const QString& message);
// Null when absent; throws when present and not a valid ISO-8601 date-time. A time without an
// offset is taken in UTC.
QDateTime isoDateTime(const QString& text);
bool isLowerHexSha256(const QString& text);
bool isHexSha256(const QString& text);
QString describe(const Json& value);

} // namespace pewmark::feed
