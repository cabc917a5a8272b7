#pragma once

#include <QString>

#include <stdexcept>

namespace pewmark {

// A failed portal operation. what() is the text form, "ApiException: " followed by the message;
// screens that show only the message strip that prefix.
class ApiException : public std::runtime_error {
public:
    explicit ApiException(const QString& message);

    const QString& message() const { return m_message; }
    QString toString() const { return QString::fromUtf8(what()); }

private:
    QString m_message;
};

} // namespace pewmark
