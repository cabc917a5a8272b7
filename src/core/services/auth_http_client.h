#pragma once

#include "platform/http_client.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace pewmark {

class AuthService;

// The HTTP client every portal request goes through. It returns each response unchanged; a 401
// additionally signs the user out in the background, since the server no longer takes the session.
// It adds no headers of its own.
class AuthHttpClient {
public:
    explicit AuthHttpClient(AuthService& auth, QNetworkAccessManager* manager = nullptr);

    QCoro::Task<HttpResponse> send(HttpRequest request);
    void close();

private:
    QPointer<AuthService> m_auth;
    HttpClient m_inner;
};

} // namespace pewmark
