/*
 * Turns a failure reply into text a person can read, plus a bounded quote for the log. The body
 * passes an HTML check, then a JSON parse; strings found in the JSON are gathered, joined and
 * capped, while a body that is not JSON counts only as one short line. When that yields nothing, a
 * sentence built from the HTTP status takes over. No state is kept between calls apart from a
 * constant table of status names.
 */
#include "portal/portal_error_text.h"

#include "models/json_fields.h"

#include <QHash>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace pewmark {

namespace {

using Json = nlohmann::ordered_json;

// A portal that answers with pages of messages still gets one readable box.
constexpr qsizetype kMostCharacters = 500;
// Longer plain text is a stack trace or a page, not a sentence.
constexpr qsizetype kMostPlainCharacters = 200;

// Walks the value depth first and, because Json is an ordered_json, in the order of the reply.
// Numbers, booleans and nulls add nothing, and a text already gathered is dropped: {"a":
// ["Required."], "b": ["Required.", 7]} yields a single "Required.".
void collectWords(const Json& value, QStringList& into) {
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).simplified();
        if (!text.isEmpty() && !into.contains(text)) {
            into << text;
        }
    } else if (value.is_array()) {
        for (const Json& element : value) {
            collectWords(element, into);
        }
    } else if (value.is_object()) {
        for (const auto& [key, element] : value.items()) {
            // DRF's machine-readable error codes sit beside the words; they are not for ushers.
            if (key != "code") {
                collectWords(element, into);
            }
        }
    }
}

// The ellipsis counts towards the limit: 501 characters become 499 plus the ellipsis, 500 in all.
QString capped(QString text) {
    if (text.size() > kMostCharacters) {
        text.truncate(kMostCharacters - 1);
        text += QChar(0x2026);
    }
    return text;
}

// The leading '<' catches a page whose Content-Type does not mention html; `trimmed` must have no
// leading blanks for that test to work.
bool looksLikeHtml(const HttpResponse& response, const QString& trimmed) {
    return response.header("Content-Type").toLower().contains("html") || trimmed.startsWith(QLatin1Char('<'));
}

} // namespace

std::optional<QString> portalWords(const HttpResponse& response) {
    const QString text = response.text();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || looksLikeHtml(response, trimmed)) {
        return std::nullopt;
    }
    Json json;
    try {
        json = json_fields::parse(trimmed);
    } catch (const std::exception&) {
        // Not JSON: exactly 200 characters on one line still pass, 201 characters or an inner line
        // break do not.
        if (trimmed.size() > kMostPlainCharacters || trimmed.contains(QLatin1Char('\n'))) {
            return std::nullopt;
        }
        return trimmed;
    }
    QStringList words;
    // "detail" is DRF's whole answer when it is there; what sits beside it ("code", SimpleJWT's
    // "messages") only says the same for machines.
    if (json.is_object() && json.contains("detail") && json["detail"].is_string()) {
        // Goes through collectWords as well, so a blank "detail" adds no words and the result is
        // none.
        collectWords(json["detail"], words);
    } else {
        collectWords(json, words);
    }
    if (words.isEmpty()) {
        return std::nullopt;
    }
    return capped(words.join(QLatin1Char(' ')));
}

QString portalErrorText(const HttpResponse& response) {
    return portalWords(response).value_or(portalStatusSentence(response.status));
}

QString portalStatusSentence(int status) {
    static const QHash<int, QString> names{
        {400, QStringLiteral("Bad Request")},
        {401, QStringLiteral("Unauthorized")},
        {403, QStringLiteral("Forbidden")},
        {404, QStringLiteral("Not Found")},
        {405, QStringLiteral("Method Not Allowed")},
        {408, QStringLiteral("Request Timeout")},
        {409, QStringLiteral("Conflict")},
        {410, QStringLiteral("Gone")},
        {413, QStringLiteral("Content Too Large")},
        {415, QStringLiteral("Unsupported Media Type")},
        {422, QStringLiteral("Unprocessable Content")},
        {429, QStringLiteral("Too Many Requests")},
        {500, QStringLiteral("Internal Server Error")},
        {502, QStringLiteral("Bad Gateway")},
        {503, QStringLiteral("Service Unavailable")},
        {504, QStringLiteral("Gateway Timeout")},
    };
    const auto name = names.constFind(status);
    return name == names.cend() ? QStringLiteral("The portal answered %1.").arg(status)
                                : QStringLiteral("The portal answered %1 (%2).").arg(status).arg(*name);
}

QString portalBodyForLog(const HttpResponse& response, qsizetype maxCharacters) {
    QString text = response.text().simplified();
    // The limit covers the quoted part only and the note follows it; size() is read before `text`
    // is replaced, so it gives the full length.
    if (text.size() > maxCharacters) {
        text = text.left(maxCharacters) + QStringLiteral("… (%1 characters in all)").arg(text.size());
    }
    return text;
}

} // namespace pewmark
