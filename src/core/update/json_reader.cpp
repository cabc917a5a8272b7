#include "update/json_reader.h"

#include "models/json_fields.h"
#include "update/update_exception.h"

#include <QTimeZone>

#include <cstdint>
#include <limits>

namespace pewmark::feed {

void fail(const QString& message) {
    throw UpdateException(message);
}

Json parseObject(const QByteArray& document, const QString& notAnObjectMessage) {
    try {
        json_fields::requireShallowNesting(std::string_view(document.constData(), std::size_t(document.size())));
    } catch (const JsonFormatError& e) {
        fail(QStringLiteral("%1 (%2)").arg(notAnObjectMessage, QString::fromStdString(e.problem())));
    }
    Json json = Json::parse(document.constBegin(), document.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        fail(notAnObjectMessage);
    }
    return json;
}

const Json* find(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

QString optionalString(const Json& object, const char* key, const QString& fallback, const QString& message) {
    const Json* v = find(object, key);
    if (!v) {
        return fallback;
    }
    if (!v->is_string()) {
        fail(message);
    }
    return QString::fromStdString(v->get<std::string>());
}

QString requiredString(const Json& object, const char* key, const QString& message) {
    const QString s = optionalString(object, key, QString(), message);
    if (s.trimmed().isEmpty()) {
        fail(message);
    }
    return s;
}

std::optional<qint64> optionalInteger(const Json& object, const char* key, const QString& message) {
    const Json* v = find(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            fail(message);
        }
        return static_cast<qint64>(u);
    }
    if (!v->is_number_integer()) {
        fail(message);
    }
    return v->get<std::int64_t>();
}

std::optional<qint64> optionalCount(const Json& object, const char* key, const QString& message) {
    const auto n = optionalInteger(object, key, message);
    if (n && *n < 0) {
        fail(message);
    }
    return n;
}

bool optionalBool(const Json& object, const char* key, bool fallback, const QString& message) {
    const Json* v = find(object, key);
    if (!v) {
        return fallback;
    }
    if (!v->is_boolean()) {
        fail(message);
    }
    return v->get<bool>();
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

QString describe(const Json& value) {
    return QString::fromStdString(value.dump());
}

} // namespace pewmark::feed
