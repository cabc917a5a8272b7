/*
 * Prepares the exception's full text as UTF-8 on construction, so that what() can return a pointer
 * into bytes the exception owns.
 */
#include "platform/secure_store.h"

namespace pewmark {

// toString() reads m_message while m_what is being initialised, so m_message must stay declared
// before m_what.
SecureStoreException::SecureStoreException(QString message, std::optional<int> platformCode)
    : m_message(std::move(message))
    , m_platformCode(platformCode)
    , m_what(toString().toUtf8()) {}

QString SecureStoreException::toString() const {
    return QStringLiteral("SecureStoreException: ") + m_message;
}

} // namespace pewmark
