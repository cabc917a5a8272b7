/*
 * Converts a stored variant to the type asked for by looking at the type it actually holds, and
 * gives nothing when the two do not fit. Numbers and booleans are also accepted as text. An
 * invalid variant, as a missing key produces, matches no case and so gives nothing too.
 */
#include "platform/preferences.h"

namespace pewmark {

std::optional<qint64> Preferences::toInt(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        // The whole text has to be a decimal number: "12" gives 12, while "12x" or a number beyond
        // 64 bits gives nothing.
        const qint64 parsed = value.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> Preferences::toText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return value.toString();
    // A text that contains a comma comes back from an INI file as a list of its parts.
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1Char(','));
    default:
        return std::nullopt;
    }
}

std::optional<bool> Preferences::toBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // The match is exact and case-sensitive, so "True" and "1" read as absent.
        if (text == QLatin1String("true")) {
            return true;
        }
        if (text == QLatin1String("false")) {
            return false;
        }
    }
    return std::nullopt;
}

} // namespace pewmark
