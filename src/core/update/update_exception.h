#pragma once

#include <QString>

#include <exception>

namespace pewmark {

// A failed update check, download or installation. The message is the one the update report shows.
class UpdateException : public std::exception {
public:
    explicit UpdateException(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8()) {}

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace pewmark
