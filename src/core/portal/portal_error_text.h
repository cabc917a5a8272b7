#pragma once

#include "platform/http_client.h"
#include "platform/support_log.h"

#include <QString>

#include <optional>

namespace pewmark {

// What the portal says in a failure reply, in its own words, never its JSON: "detail"; the messages
// of field errors ({"field": ["msg", …]}, nested in objects and lists too) and "non_field_errors", in
// the reply's order; a JSON text; or a single short line of plain text. None when the reply holds no
// words (empty, an HTML page, JSON without text).
std::optional<QString> portalWords(const HttpResponse& response);

// The sentence an usher reads for a failure reply: the portal's words, else "The portal answered
// 400 (Bad Request).".
QString portalErrorText(const HttpResponse& response);

// "The portal answered 502 (Bad Gateway)."; a status without a known name is given by number only.
QString portalStatusSentence(int status);

// The reply body for the support log: on one line, and no longer than a status failure may quote
// there (it can hold people's data).
QString portalBodyForLog(const HttpResponse& response, qsizetype maxCharacters = SupportLog::kMaxQuotedBodyLength);

} // namespace pewmark
