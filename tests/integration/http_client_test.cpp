#include "platform/http_client.h"
#include "support/await_task.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace pewmark;
using namespace std::chrono_literals;
using pewmark::test::await;
using pewmark::test::ScriptedServer;

TEST(HttpResponse, DecodesTheBodyInTheCharsetOfItsContentType) {
    const QByteArray latin1Bytes("caf\xe9", 4);
    const QByteArray utf8Bytes = QStringLiteral("café 禮拜").toUtf8();
    const struct {
        const char* contentType;
        QByteArray body;
        QString expected;
    } cases[] = {
        {"application/json", utf8Bytes, QStringLiteral("café 禮拜")},
        {"Application/JSON", utf8Bytes, QStringLiteral("café 禮拜")},
        {"application/json; charset=utf-8", utf8Bytes, QStringLiteral("café 禮拜")},
        {"application/json; charset=\"UTF-8\"", utf8Bytes, QStringLiteral("café 禮拜")},
        {"application/json; charset=iso-8859-1", latin1Bytes, QStringLiteral("café")},
        {"text/plain", latin1Bytes, QStringLiteral("café")},
        {"", latin1Bytes, QStringLiteral("café")},
        {"text/html; charset=no-such-charset", latin1Bytes, QStringLiteral("café")},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.status = 200;
        if (*c.contentType) {
            response.headers.append(qMakePair(QByteArray("content-type"), QByteArray(c.contentType)));
        }
        response.body = c.body;
        EXPECT_EQ(response.text(), c.expected) << c.contentType;
    }
}

TEST(HttpClient, ReturnsEveryStatusWithHeadersAndBodyAsSent) {
    ScriptedServer server;
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        res.status = 418;
        res.set_header("X-Echo", req.get_header_value("X-Idempotency-Key"));
        res.set_content(req.body, "text/plain");
    });
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.url = portalUrl(server.baseUrl().toString() + QStringLiteral("/"), QStringLiteral("/api/attendances/"));
    request.headers = {{"Content-Type", "application/json"}, {"X-Idempotency-Key", "k-1"}};
    request.body = R"({"a":1})";

    const HttpResponse response = await(client.send(request));
    EXPECT_EQ(response.status, 418);
    EXPECT_EQ(response.header("x-echo"), "k-1");
    EXPECT_EQ(response.body, R"({"a":1})");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/attendances/");
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
}

TEST(HttpClient, TellsTimeOutsRefusalsAndClosingApart) {
    ScriptedServer slow;
    slow.setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(500ms);
        res.status = 200;
    });
    ScriptedServer gone;
    const QUrl goneUrl = gone.baseUrl();
    gone.stop();

    HttpClient client;
    HttpRequest request;
    request.timeout = 100ms;
    request.url = slow.baseUrl();
    try {
        await(client.send(request));
        FAIL() << "expected a time-out";
    } catch (const HttpException& e) {
        EXPECT_EQ(e.kind(), HttpException::Kind::Timeout);
        EXPECT_TRUE(e.toString().startsWith(QStringLiteral("TimeoutException: "))) << e.what();
    }

    request.url = goneUrl;
    try {
        await(client.send(request));
        FAIL() << "expected a refused connection";
    } catch (const HttpException& e) {
        EXPECT_EQ(e.kind(), HttpException::Kind::Socket) << e.what();
    }

    client.close();
    request.url = slow.baseUrl();
    EXPECT_THROW(await(client.send(request)), HttpException);
}

TEST(HttpClient, ClosingEndsARequestInFlight) {
    ScriptedServer slow;
    slow.setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(300ms);
        res.status = 200;
    });
    HttpClient client;
    HttpRequest request;
    request.url = slow.baseUrl();
    auto pending = client.send(request);
    EXPECT_EQ(client.inFlightCount(), 1);
    client.close();
    EXPECT_THROW(await(std::move(pending)), HttpException);
    EXPECT_EQ(client.inFlightCount(), 0);
}
