#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

namespace pewmark {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // How long the whole exchange may take; with `receiveBody`, how long the server may go quiet,
    // counted again from each piece of the body, so that a large download on a slow line that keeps
    // moving is not cut off.
    std::chrono::milliseconds timeout{30'000};
    // A redirect is followed only to the request's own origin (scheme, host and port), so a bearer
    // token or a password never travels to another server and https never falls back to plain http;
    // any other redirect fails the request with an HttpException. The reachability probe must see a
    // redirect as an answer, not follow it.
    bool followRedirects = true;
    // Answer from the manager's disk cache when it holds the reply (photos); otherwise every request
    // goes to the network.
    bool preferCache = false;
    // The whole reply is held in memory. The largest the portal sends, a list of 10,000 churches or
    // a page of the people directory, is a few MB; anything near this is not a reply to read.
    qint64 maxReplyBytes = 32 * 1024 * 1024;
    // Takes the body piece by piece as it arrives, for bodies too large to hold (a release download).
    // The response's body then stays empty and `maxReplyBytes` does not apply: the receiver bounds what
    // it takes. Returning false stops the transfer; the response then says so in `interruption`.
    std::function<bool(const QByteArray& piece)> receiveBody;
};

struct HttpResponse {
    int status = 0;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Why the body is not whole although the server answered: the connection broke off after the
    // status line, or `receiveBody` stopped the transfer. Empty when the body arrived whole.
    QString interruption;

    // First header of that name, compared without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    // The body as text in the charset of "Content-Type": UTF-8 for "application/json" without a
    // charset, the named charset when one is given and known, ISO-8859-1 otherwise.
    QString text() const;
};

// A request that got no HTTP answer at all. The kinds are the ways a server can be out of reach.
class HttpException : public std::exception {
public:
    enum class Kind { Socket, Timeout, Protocol, Client };

    HttpException(Kind kind, QString message, bool untrustedCertificate = false);

    Kind kind() const { return m_kind; }
    // The server answered with a certificate that is not trusted, so not a byte of the request went out.
    bool isUntrustedCertificate() const { return m_untrustedCertificate; }
    // Why no answer came, in words an usher can pass on: a server whose certificate is not trusted is
    // named as such ("The server's certificate is not trusted (…)") rather than as a failed handshake.
    const QString& message() const { return m_message; }
    // "SocketException: …", "TimeoutException: …", "ProtocolException: …", "ClientException: …".
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    bool m_untrustedCertificate = false;
    QByteArray m_what;
};

// A reply whose body is longer than its request allows. The transfer was cut off, so the body
// never sat whole in memory; the server did answer, so this is not an HttpException.
class ReplyTooLargeError : public std::runtime_error {
public:
    explicit ReplyTooLargeError(qint64 maxBytes);
};

// The platform's default HTTP client: one request in, status + headers + body out, whatever the
// status. Errors without an answer raise HttpException. Closing aborts whatever is in flight so no
// awaiting coroutine is left hanging.
class HttpClient final : public QObject {
    Q_OBJECT
public:
    // With no manager the client owns one; a shared manager must outlive the client.
    explicit HttpClient(QNetworkAccessManager* manager = nullptr, QObject* parent = nullptr);
    ~HttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request);
    void close();
    bool isClosed() const { return m_closed; }
    int inFlightCount() const { return static_cast<int>(m_inFlight.size()); }

private:
    std::unique_ptr<QNetworkAccessManager> m_ownManager;
    QPointer<QNetworkAccessManager> m_manager;
    QSet<QNetworkReply*> m_inFlight;
    bool m_closed = false;
};

// A reply whose body broke off after the status line (`interruption`) is no answer to read, whatever
// its status: this raises it as the transport failure it is (HttpException, Socket), so that it is
// retried and never parsed.
void requireWholeBody(const HttpResponse& response);

// An https address, or an http one whose host is this computer (localhost, 127.0.0.0/8, ::1): what
// may carry code to run here. Plain http anywhere else can be rewritten by anyone on the way.
bool isHttpsOrLoopback(const QUrl& url);

// Whether a redirect from `from` to `to` stays with the same origin: the same scheme, host and port.
bool isSameOrigin(const QUrl& from, const QUrl& to);

// A portal path, with its query already percent-encoded, under the configured base URL, whether or
// not the base ends with a slash.
QUrl portalUrl(const QUrl& baseUrl, const QString& pathAndQuery);

} // namespace pewmark
