#include "portal/auth_http_client.h"

#include "platform/trace.h"
#include "portal/auth_service.h"

namespace pewmark {

namespace {

const QByteArray kAuthorization("Authorization");
const QByteArray kBearer("Bearer ");

// The token the request carries, if it carries one.
std::optional<QByteArray> bearerOf(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers) {
        if (name.compare(kAuthorization, Qt::CaseInsensitive) == 0 && value.startsWith(kBearer)) {
            return value.mid(kBearer.size());
        }
    }
    return std::nullopt;
}

// Puts the signed-in user's current token into the request's Authorization header.
void useCurrentToken(HttpRequest& request, const AuthService& auth) {
    const std::optional<QString> token = auth.getValidAccessToken();
    if (!token) {
        return;
    }
    for (auto& [name, value] : request.headers) {
        if (name.compare(kAuthorization, Qt::CaseInsensitive) == 0 && value.startsWith(kBearer)) {
            value = kBearer + token->toUtf8();
        }
    }
}

} // namespace

AuthHttpClient::AuthHttpClient(AuthService& auth, QNetworkAccessManager* manager, std::function<void()> onUnreachable)
    : m_auth(&auth)
    , m_inner(manager)
    , m_onUnreachable(std::move(onUnreachable)) {}

QCoro::Task<HttpResponse> AuthHttpClient::send(HttpRequest request) {
    QPointer<AuthService> auth = m_auth;
    const bool authorised = bearerOf(request).has_value();
    if (authorised && auth) {
        co_await auth->renewIfDue();
        if (auth) {
            useCurrentToken(request, *auth);
        }
    }
    HttpResponse response = co_await sendOnce(request);
    if (response.status != 401 || !authorised || !auth || !auth->currentUser()) {
        co_return response;
    }
    // The query is left out: the people search carries its access key there.
    trace(QStringLiteral("AuthHttpClient: 401 on %1 \u2014 renewing the session")
              .arg(request.url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    // Another request may have renewed the token since this one went out; then it is simply sent again.
    bool renewed = auth->getValidAccessToken() != QString::fromUtf8(*bearerOf(request));
    if (!renewed) {
        renewed = co_await auth->renewAccessToken() == RenewalOutcome::renewed;
    }
    if (!renewed || !auth) {
        co_return response;
    }
    useCurrentToken(request, *auth);
    co_return co_await sendOnce(request);
}

QCoro::Task<HttpResponse> AuthHttpClient::sendOnce(const HttpRequest& request) {
    std::optional<HttpResponse> response;
    try {
        response = co_await m_inner.send(request);
    } catch (const HttpException& e) {
        // A closed client (a sign-out) says nothing about the portal.
        if ((e.kind() == HttpException::Kind::Socket || e.kind() == HttpException::Kind::Timeout) && m_onUnreachable) {
            m_onUnreachable();
        }
        throw;
    }
    if (!response->interruption.isEmpty() && m_onUnreachable) {
        m_onUnreachable();
    }
    requireWholeBody(*response);
    co_return std::move(*response);
}

void AuthHttpClient::close() {
    m_inner.close();
}

} // namespace pewmark
