#pragma once

#include <QString>

#include <exception>

namespace pewmark {

// The text an error is shown and traced as: its what() read as UTF-8, so "ApiException: …" for a
// portal failure and "SocketException: …" for a request that got no answer.
QString errorText(const std::exception& error);
// The same for a caught error; "unknown error" for one that is not a std::exception.
QString errorText(const std::exception_ptr& error);

} // namespace pewmark
