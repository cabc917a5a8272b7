#pragma once

#include "platform/http_client.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class QNetworkAccessManager;

namespace pewmark {

class AuthService;

// The HTTP client every portal request goes through. It keeps the session going: a request that
// carries a bearer token goes out with the current one, renewed first when it is about to expire,
// and a 401 renews it (once per request, shared with every request that meets the same 401) and
// sends the request again. Only the portal's refusal of the renewal ends the session; then the
// 401 is returned as it came.
//
// A request that cannot reach the portal (refused, reset, no such host, time-out) or whose reply
// breaks off calls `onUnreachable` before its failure goes on; a broken-off reply is raised as the
// transport failure it is (requireWholeBody), never handed on to be read.
class AuthHttpClient {
public:
    explicit AuthHttpClient(AuthService& auth, QNetworkAccessManager* manager = nullptr,
                            std::function<void()> onUnreachable = {});

    QCoro::Task<HttpResponse> send(HttpRequest request);
    void close();

private:
    QCoro::Task<HttpResponse> sendOnce(const HttpRequest& request);

    QPointer<AuthService> m_auth;
    HttpClient m_inner;
    std::function<void()> m_onUnreachable;
};

} // namespace pewmark
