#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace pewmark {

// A failed portal operation. what() is the text form, "ApiException: " followed by the message;
// screens that show only the message strip that prefix.
class ApiException : public std::runtime_error {
public:
    explicit ApiException(const QString& message);
    // The portal answered `status`; `reason` is what it said, in words an usher can read.
    ApiException(const QString& message, int status, QString reason);

    const QString& message() const { return m_message; }
    QString toString() const { return QString::fromUtf8(what()); }
    // The status of the portal's answer, when the failure is one.
    std::optional<int> status() const { return m_status; }
    // The portal's own words for a status failure; the message otherwise.
    const QString& reason() const { return m_reason; }

private:
    QString m_message;
    std::optional<int> m_status;
    QString m_reason;
};

} // namespace pewmark
