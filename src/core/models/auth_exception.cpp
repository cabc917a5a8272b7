/*
 * Builds the prefixed UTF-8 what() text beside the bare message.
 */
#include "models/auth_exception.h"

namespace pewmark {

AuthException::AuthException(const QString& message)
    : std::runtime_error((QStringLiteral("AuthException: ") + message).toStdString())
    , m_message(message) {}

} // namespace pewmark
