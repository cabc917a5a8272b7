#include "services/auth_http_client.h"

#include "platform/trace.h"
#include "services/auth_service.h"

namespace pewmark {

namespace {

// Started without waiting: it must swallow its own failure. A sign-out that fails leaves the user
// signed in, which is all the caller could have done about it anyway.
QCoro::Task<> logoutInBackground(QPointer<AuthService> auth) {
    if (!auth) {
        co_return;
    }
    QString failure;
    try {
        co_await auth->logout();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty()) {
        trace(QStringLiteral("AuthHttpClient: sign-out after 401 failed: ") + failure);
    }
}

} // namespace

AuthHttpClient::AuthHttpClient(AuthService& auth, QNetworkAccessManager* manager)
    : m_auth(&auth)
    , m_inner(manager) {}

QCoro::Task<HttpResponse> AuthHttpClient::send(HttpRequest request) {
    HttpResponse response = co_await m_inner.send(request);
    if (response.status == 401) {
        // The query is left out: the people search carries its access key there.
        trace(QStringLiteral("AuthHttpClient: 401 on %1 — logging out")
                  .arg(request.url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
        logoutInBackground(m_auth);
    }
    co_return response;
}

void AuthHttpClient::close() {
    m_inner.close();
}

} // namespace pewmark
