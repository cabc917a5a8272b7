#include "platform/http_client.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <optional>

namespace pewmark {

namespace {

// The coroutine can be resumed from inside a signal of the reply, where deleting the reply
// directly would destroy the object that is still emitting.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

// Relies on the numeric blocks of Qt's enum: 1 to 200 become Socket, 301 to 399 Protocol, and the
// rest, such as content and server errors, Client. A cancelled operation also lies in the first
// block, so send handles it before asking here.
HttpException::Kind kindOf(QNetworkReply::NetworkError error) {
    if (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure) {
        return HttpException::Kind::Protocol;
    }
    if (error >= QNetworkReply::ConnectionRefusedError && error < QNetworkReply::ContentAccessDenied) {
        return HttpException::Kind::Socket; // connection, TLS and proxy failures
    }
    return HttpException::Kind::Client;
}

constexpr const char* kCertificateErrors = "pewmarkCertificateErrors";
constexpr const char* kExceededLimit = "pewmarkExceededLimit";

QString sizeText(qint64 bytes) {
    constexpr qint64 mb = 1024 * 1024;
    // 33554432 gives "32 MB", while 1500000 is no whole multiple and gives "1500000 bytes".
    return bytes % mb == 0 ? QStringLiteral("%1 MB").arg(bytes / mb) : QStringLiteral("%1 bytes").arg(bytes);
}

// Makes `reply` keep the certificate problems it meets, so that failureText can name them. Nothing
// here ever lets a failing certificate through.
void recordCertificateErrors(QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
        QStringList texts = reply->property(kCertificateErrors).toStringList();
        for (const QSslError& error : errors) {
            if (!texts.contains(error.errorString())) {
                texts << error.errorString();
            }
        }
        reply->setProperty(kCertificateErrors, texts);
    });
}

// Aborts `reply` as soon as its body announces or reaches more than `maxBytes`, so that a runaway
// server cannot fill memory; replyExceededLimit then tells that this was why it ended.
void limitReplySize(QNetworkReply* reply, qint64 maxBytes) {
    const auto check = [reply, maxBytes] {
        // Aborting can emit further signals that lead back here; the mark and the running test
        // make such a call return at once.
        if (reply->property(kExceededLimit).toBool() || !reply->isRunning()) {
            return;
        }
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // A missing Content-Length reads as 0, which leaves the buffered bytes to decide. They
        // stand for the whole body so far because send reads nothing before the end when this
        // limit is on. A body of exactly maxBytes passes.
        if (announced > maxBytes || reply->bytesAvailable() > maxBytes) {
            // Set before the abort, which may resume send at once, and send looks for this mark.
            reply->setProperty(kExceededLimit, true);
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}

// How many bytes of the body announced by "Content-Length" never arrived, when the connection
// closed early. Only a body sent as it is can be counted: a compressed one arrives unpacked, and
// a HEAD or a 204/304 reply announces a length it does not send.
std::optional<qint64> missingBodyBytes(const QNetworkReply* reply, const QByteArray& method, qint64 received) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200) ||
        !(encoding.isEmpty() || encoding == "identity")) {
        return std::nullopt;
    }
    bool known = false;
    const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
    if (!known || received >= announced) {
        return std::nullopt;
    }
    return announced - received;
}

constexpr const char* kRefusedRedirect = "pewmarkRefusedRedirect";

QString addressText(const QUrl& url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Follows a redirect only within the origin of `origin`, so that what the request carries (a bearer
// token, a password in its body) never reaches another server. Anything else ends the reply, and
// refusedRedirect then names where the server wanted it to go.
void followSameOriginRedirects(QNetworkReply* reply, const QUrl& origin) {
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl& target) {
        const QUrl resolved = reply->url().resolved(target);
        if (isSameOrigin(origin, resolved)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        reply->setProperty(kRefusedRedirect, resolved);
        // Not from inside the reply's own signal.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
}

std::optional<QString> refusedRedirect(const QNetworkReply* reply, const QUrl& origin) {
    const QVariant target = reply->property(kRefusedRedirect);
    if (!target.isValid()) {
        return std::nullopt;
    }
    const QUrl to = target.toUrl();
    if (origin.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
        origin.host().compare(to.host(), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("The server redirected the request from https to plain http (%1); it was not followed")
            .arg(addressText(to));
    }
    return QStringLiteral("The server redirected the request to another server (%1); it was not followed, so "
                          "nothing was sent there")
        .arg(addressText(to));
}

bool replyExceededLimit(const QNetworkReply* reply) {
    return reply->property(kExceededLimit).toBool();
}

bool hadUntrustedCertificate(const QNetworkReply* reply) {
    return !reply->property(kCertificateErrors).toStringList().isEmpty();
}

// Why the transfer of `reply` to `url` failed, in words an usher can pass on: a server whose
// certificate is not trusted is named as such rather than as a failed handshake.
QString failureText(const QNetworkReply* reply, const QUrl& url) {
    const QStringList certificateErrors = reply->property(kCertificateErrors).toStringList();
    QString text;
    if (!certificateErrors.isEmpty()) {
        text = QStringLiteral("The server's certificate is not trusted (%1)")
                   .arg(certificateErrors.join(QStringLiteral("; ")));
    } else if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        text = QStringLiteral("No secure connection to the server could be made (%1)").arg(reply->errorString());
    } else {
        text = reply->errorString();
    }
    // Qt's texts sometimes quote the URL; a query may carry an access key, so it is cut off.
    return text.replace(url.toString(), url.toString(QUrl::RemoveQuery));
}

} // namespace

ReplyTooLargeError::ReplyTooLargeError(qint64 maxBytes)
    : std::runtime_error(("The server's reply is larger than " + sizeText(maxBytes)).toStdString()) {}

QByteArray HttpResponse::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QString HttpResponse::text() const {
    // For example, text/html; charset="utf-8" splits into the type text/html and one parameter,
    // whose value becomes utf-8 once the quotes are gone. If charset is given twice, the later one
    // wins.
    const QList<QByteArray> parts = header("Content-Type").split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        if (param.toLower().startsWith("charset=")) {
            charset = param.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
                charset = charset.mid(1, charset.size() - 2);
            }
        }
    }
    if (charset.isEmpty()) {
        return mime == "application/json" ? QString::fromUtf8(body) : QString::fromLatin1(body);
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) {
        return QString::fromLatin1(body);
    }
    return decoder.decode(body);
}

// m_what is built by toString, which reads the kind and the message, so it must stay declared
// after both. Keeping the bytes in a member also keeps the pointer returned by what() valid as
// long as the exception lives.
HttpException::HttpException(Kind kind, QString message, bool untrustedCertificate)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_untrustedCertificate(untrustedCertificate)
    , m_what(toString().toUtf8()) {}

QString HttpException::toString() const {
    switch (m_kind) {
    case Kind::Socket:
        return QStringLiteral("SocketException: ") + m_message;
    case Kind::Timeout:
        return QStringLiteral("TimeoutException: ") + m_message;
    case Kind::Protocol:
        return QStringLiteral("ProtocolException: ") + m_message;
    case Kind::Client:
        break;
    }
    return QStringLiteral("ClientException: ") + m_message;
}

HttpClient::HttpClient(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent) {
    // m_manager does not own its target and turns null when a shared manager is destroyed, which
    // send treats like a closed client.
    if (!manager) {
        m_ownManager = std::make_unique<QNetworkAccessManager>();
        manager = m_ownManager.get();
    }
    m_manager = manager;
}

HttpClient::~HttpClient() {
    close();
}

void HttpClient::close() {
    // Set before the aborts, so that a coroutine resumed by one of them cannot start a new request
    // on this client.
    m_closed = true;
    // Aborting finishes each reply at once, which resumes (and ends) the coroutine awaiting it.
    const auto replies = m_inFlight;
    // Walks a copy, because a resumed send removes its reply from m_inFlight during the loop.
    for (QNetworkReply* reply : replies) {
        reply->abort();
    }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    if (m_closed || !m_manager) {
        throw HttpException(HttpException::Kind::Client, QStringLiteral("HTTP client is closed"));
    }
    QNetworkRequest netRequest(request.url);
    for (const auto& [key, value] : request.headers) {
        netRequest.setRawHeader(key, value);
    }
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.followRedirects
                                                                          ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                          : QNetworkRequest::ManualRedirectPolicy);
    netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                            request.preferCache ? QNetworkRequest::PreferCache : QNetworkRequest::AlwaysNetwork);

    QNetworkReply* reply = nullptr;
    if (request.method == "GET") {
        reply = m_manager->get(netRequest);
    } else if (request.method == "HEAD") {
        reply = m_manager->head(netRequest);
    } else if (request.method == "DELETE" && request.body.isEmpty()) {
        reply = m_manager->deleteResource(netRequest);
    } else {
        reply = m_manager->sendCustomRequest(netRequest, request.method, request.body);
    }
    std::unique_ptr<QNetworkReply, DeleteLater> owned(reply);
    recordCertificateErrors(reply);
    if (request.followRedirects) {
        followSameOriginRedirects(reply, request.url);
    }
    if (!request.receiveBody) {
        limitReplySize(reply, request.maxReplyBytes);
    }
    m_inFlight.insert(reply);

    // The timer lives on the reply: the abort below resumes this coroutine inside the timer's own
    // signal, so the timer must not die with the coroutine frame.
    auto timedOut = std::make_shared<bool>(false);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [timedOut, reply] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(request.timeout);

    // Set once the receiver turned the body down; whatever still arrives is dropped.
    auto refused = std::make_shared<bool>(false);
    auto streamedBytes = std::make_shared<qint64>(0);
    if (request.receiveBody) {
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
                         [reply, timer, refused, streamedBytes, receive = request.receiveBody] {
                             const QByteArray piece = reply->readAll();
                             if (*refused || piece.isEmpty()) {
                                 return;
                             }
                             *streamedBytes += piece.size();
                             timer->start();
                             if (!receive(piece)) {
                                 *refused = true;
                                 // Not from inside the reply's own signal.
                                 QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                             }
                         });
    }

    QPointer<HttpClient> self(this);
    co_await reply;
    timer->stop();
    if (self) {
        m_inFlight.remove(reply);
    }

    if (*timedOut) {
        const QString text = request.receiveBody ? QStringLiteral("nothing arrived for %1 ms")
                                                 : QStringLiteral("no answer within %1 ms");
        throw HttpException(HttpException::Kind::Timeout, text.arg(request.timeout.count()));
    }
    if (replyExceededLimit(reply)) {
        throw ReplyTooLargeError(request.maxReplyBytes);
    }
    if (const auto refused = refusedRedirect(reply, request.url)) {
        throw HttpException(HttpException::Kind::Protocol, *refused);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            throw HttpException(HttpException::Kind::Client, QStringLiteral("request cancelled: HTTP client closed"));
        }
        throw HttpException(kindOf(reply->error()), failureText(reply, request.url), hadUntrustedCertificate(reply));
    }

    HttpResponse response;
    response.status = status.toInt();
    response.url = reply->url();
    response.headers = reply->rawHeaderPairs();
    if (!request.receiveBody) {
        response.body = reply->readAll();
    } else if (!*refused && reply->error() != QNetworkReply::OperationCanceledError) {
        // Whatever is still buffered when the reply ends.
        const QByteArray rest = reply->readAll();
        *streamedBytes += rest.size();
        if (!rest.isEmpty() && !request.receiveBody(rest)) {
            *refused = true;
        }
    }
    const qint64 received = request.receiveBody ? *streamedBytes : response.body.size();
    if (*refused) {
        response.interruption = QStringLiteral("the transfer was stopped by its receiver");
    } else if (reply->error() != QNetworkReply::NoError &&
               reply->error() < QNetworkReply::ProxyConnectionRefusedError) {
        // A network error after the status line, not one Qt derived from the status.
        response.interruption = failureText(reply, request.url);
    } else if (const auto shortBy = missingBodyBytes(reply, request.method, received)) {
        // Qt sometimes ends a reply whose connection closed early without any error.
        response.interruption = QStringLiteral("the connection closed %1 bytes before the announced end").arg(*shortBy);
    }
    co_return response;
}

void requireWholeBody(const HttpResponse& response) {
    if (!response.interruption.isEmpty()) {
        throw HttpException(HttpException::Kind::Socket,
                            QStringLiteral("the reply broke off before its end (%1)").arg(response.interruption));
    }
}

bool isHttpsOrLoopback(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host();
    // A host name that is not a literal address yields a null QHostAddress, which is not loopback;
    // no name lookup takes place.
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

bool isSameOrigin(const QUrl& from, const QUrl& to) {
    const QString scheme = from.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return !from.host().isEmpty() && scheme == to.scheme().toLower() &&
           from.host().compare(to.host(), Qt::CaseInsensitive) == 0 && from.port(defaultPort) == to.port(defaultPort);
}

QUrl portalUrl(const QUrl& baseUrl, const QString& pathAndQuery) {
    QByteArray base = baseUrl.toEncoded();
    // Strips all trailing slashes and adds none, so pathAndQuery must bring its own: "/app//" and
    // "/api?q=a%20b" join to "/app/api?q=a%20b". Working on encoded bytes keeps %20 from being
    // encoded again.
    while (base.endsWith('/')) {
        base.chop(1);
    }
    return QUrl::fromEncoded(base + pathAndQuery.toUtf8(), QUrl::StrictMode);
}

} // namespace pewmark
