/*
 * Builds the exception so that what() returns the prefixed UTF-8 text and message() the bare one;
 * without a status the reason repeats the message.
 */
#include "models/api_exception.h"

namespace pewmark {

ApiException::ApiException(const QString& message)
    : std::runtime_error((QStringLiteral("ApiException: ") + message).toStdString())
    , m_message(message)
    , m_reason(message) {}

ApiException::ApiException(const QString& message, int status, QString reason)
    : std::runtime_error((QStringLiteral("ApiException: ") + message).toStdString())
    , m_message(message)
    , m_status(status)
    , m_reason(std::move(reason)) {}

} // namespace pewmark
