/*
 * Builds the portal error, keeping the bare message beside the prefixed what().
 */
#include "models/api_exception.h"

namespace pewmark {

ApiException::ApiException(const QString& message)
    : std::runtime_error((QStringLiteral("ApiException: ") + message).toStdString())
    , m_message(message) {}

} // namespace pewmark
