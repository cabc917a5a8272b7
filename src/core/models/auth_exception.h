#pragma once

#include <QString>

#include <stdexcept>

namespace pewmark {

// A failed sign-in or sign-out. what() is the text form, "AuthException: " followed by the message;
// screens that show only the message strip that prefix.
class AuthException : public std::runtime_error {
public:
    explicit AuthException(const QString& message);

    const QString& message() const { return m_message; }
    QString toString() const { return QString::fromUtf8(what()); }

private:
    QString m_message;
};

} // namespace pewmark
