/*
 * Parses a feed document and pulls typed fields out of it, answering a missing, mistyped or
 * out-of-range value with the caller's own text. parseObject comes first; its result, or an object
 * nested in it, then goes to the field readers. The stricter readers build on the looser ones,
 * requiredString on optionalString and optionalCount on optionalInteger. The date and hash helpers
 * report through an invalid date or false, and leave the error to the caller.
 */
#include "update/json_reader.h"

#include "models/json_fields.h"
#include "update/update_exception.h"

#include <QTimeZone>

namespace pewmark::feed {

void fail(const QString& message) {
    throw UpdateException(message);
}

Json parseObject(const QByteArray& document, const QString& notAnObjectMessage) {
    try {
        // Nesting is checked on the raw bytes, so a document that is too deep is refused before a
        // tree is built from it.
        json_fields::requireShallowNesting(std::string_view(document.constData(), std::size_t(document.size())));
    } catch (const JsonFormatError& e) {
        fail(QStringLiteral("%1 (%2)").arg(notAnObjectMessage, QString::fromStdString(e.problem())));
    }
    // With exceptions turned off, unreadable text (empty input included) comes back discarded and
    // gets the same message as a non-object such as [1].
    Json json = Json::parse(document.constBegin(), document.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        fail(notAnObjectMessage);
    }
    return json;
}

namespace {

// Runs a shared reader, giving the feed rule's own wording to whatever it finds wrong.
template <typename Read> auto orFail(const QString& message, Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const JsonFormatError&) {
        fail(message);
    }
}

} // namespace

const Json* find(const Json& object, const char* key) {
    return object.is_object() ? json_fields::present(object, key) : nullptr;
}

QString optionalString(const Json& object, const char* key, const QString& fallback, const QString& message) {
    return orFail(message, [&] { return json_fields::optionalText(object, key); }).value_or(fallback);
}

QString requiredString(const Json& object, const char* key, const QString& message) {
    const QString s = optionalString(object, key, QString(), message);
    // An absent key arrives here as the empty fallback and fails too. Trimming serves the test
    // only: " 1.2" is returned with its blank.
    if (s.trimmed().isEmpty()) {
        fail(message);
    }
    return s;
}

std::optional<qint64> optionalInteger(const Json& object, const char* key, const QString& message) {
    const Json* v = find(object, key);
    // The feed's counts and build numbers are whole numbers as written; 12.5 is a mistake, not 12.
    if (v && v->is_number_float()) {
        fail(message);
    }
    return orFail(message, [&] { return json_fields::optionalInteger(object, key); });
}

std::optional<qint64> optionalCount(const Json& object, const char* key, const QString& message) {
    const auto n = optionalInteger(object, key, message);
    if (n && *n < 0) {
        fail(message);
    }
    return n;
}

bool optionalBool(const Json& object, const char* key, bool fallback, const QString& message) {
    return orFail(message, [&] { return json_fields::optionalBool(object, key); }).value_or(fallback);
}

const Json* optionalObject(const Json& object, const char* key, const QString& message) {
    const Json* v = find(object, key);
    if (v && !v->is_object()) {
        fail(message);
    }
    return v;
}

QDateTime isoDateTime(const QString& text) {
    QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid()) {
        return dt;
    }
    // 10:00 without an offset becomes 10:00 UTC by relabelling, not by converting from the
    // machine's zone; 10:00+08:00 skips this and is converted to 02:00 UTC below.
    if (dt.timeSpec() == Qt::LocalTime) {
        // No offset given: the feed's times are in UTC.
        dt = QDateTime(dt.date(), dt.time(), QTimeZone::utc());
    }
    return dt.toUTC();
}

bool isHexSha256(const QString& text) {
    if (text.size() != 64) {
        return false;
    }
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool isLowerHexSha256(const QString& text) {
    return isHexSha256(text) && text == text.toLower();
}

// Strings keep their JSON quotes, so an error text tells "3" from 3.
QString describe(const Json& value) {
    return QString::fromStdString(value.dump());
}

} // namespace pewmark::feed
