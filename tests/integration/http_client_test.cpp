/*
 * Checks HttpClient and HttpResponse against scripted local servers: decoding bodies to text,
 * passing on any status as an answer, and handing large bodies to a receiver in pieces. Time-outs,
 * refused connections and a closed client reach the caller as HttpException. A body that breaks
 * off after the status line, or that the receiver refuses, comes back as a response whose
 * interruption is not empty. Callers therefore have to look at both the exception and that field
 * before they treat a body as complete.
 */
#include "platform/http_client.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace pewmark;
using namespace std::chrono_literals;
using pewmark::test::await;
using pewmark::test::ScriptedServer;

namespace {

// Answers with `length` announced bytes of 'x', written `pieceBytes` at a time with `pause` before
// each piece but the first; `served` counts what went out, `cutOff` is set when the client went away.
struct StreamedBody {
    size_t length = 0;
    size_t pieceBytes = 64 * 1024;
    std::chrono::milliseconds pause{0};
    // This and cutOff are atomic because the server's thread writes them while the test reads
    // them.
    std::atomic<size_t> served{0};
    std::atomic<bool> cutOff{false};

    // The handler keeps a pointer to this object, so the object must outlive the server that uses
    // it; tests declare it first for that reason.
    ScriptedServer::Handler handler() {
        return [this](const httplib::Request&, httplib::Response& res) {
            res.status = 200;
            // The library calls the provider again and again, with the offset reached and the
            // bytes left, until the announced length is out or the provider returns false.
            res.set_content_provider(length, "application/octet-stream",
                                     [this](size_t offset, size_t remaining, httplib::DataSink& sink) {
                                         if (offset > 0) {
                                             std::this_thread::sleep_for(pause);
                                         }
                                         // The last piece shrinks to what is left, so no more than
                                         // the announced length is written.
                                         const std::string piece(std::min(remaining, pieceBytes), 'x');
                                         // A failed write is how the server learns that the client
                                         // has gone; returning false ends the body there.
                                         if (!sink.write(piece.data(), piece.size())) {
                                             cutOff = true;
                                             return false;
                                         }
                                         served += piece.size();
                                         return true;
                                     });
        };
    }
};

} // namespace

TEST(HttpResponse, DecodesTheBodyInTheCharsetOfItsContentType) {
    // Here é is one byte, while UTF-8 needs two, so decoding with the wrong charset gives a
    // different text and fails the comparison.
    const QByteArray latin1Bytes("caf\xe9", 4);
    const QByteArray utf8Bytes = QStringLiteral("café 禮拜").toUtf8();
    // A known charset in the header decides, quoted or not. Without one, JSON in any letter case
    // is read as UTF-8, and other types as Latin-1. A missing header and an unknown charset fall
    // back to Latin-1 too.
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
        // An empty entry stands for a reply without the header, not for a header with an empty
        // value.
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
        // An error status is still an answer: it must come back as a response and not as an
        // exception.
        res.status = 418;
        res.set_header("X-Echo", req.get_header_value("X-Idempotency-Key"));
        res.set_content(req.body, "text/plain");
    });
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    // The base ends in a slash and the path starts with one; the path the server records below
    // shows that they join with a single slash.
    request.url = portalUrl(server.baseUrl().toString() + QStringLiteral("/"), QStringLiteral("/api/attendances/"));
    request.headers = {{"Content-Type", "application/json"}, {"X-Idempotency-Key", "k-1"}};
    request.body = R"({"a":1})";

    const HttpResponse response = await(client.send(request));
    EXPECT_EQ(response.status, 418);
    // The server sent "X-Echo", so this also checks that header lookup ignores case.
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
    // The address is read while the server still runs; once it has stopped, connecting there is
    // refused.
    const QUrl goneUrl = gone.baseUrl();
    gone.stop();

    HttpClient client;
    HttpRequest request;
    // The slow server needs 500 ms, so the client gives up long before the answer.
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
    // The request counts as in flight as soon as send returns, before anything awaits the task.
    EXPECT_EQ(client.inFlightCount(), 1);
    // Closing must finish the pending task with an exception and take it off the count, so that no
    // caller waits for a reply that will not be delivered.
    client.close();
    EXPECT_THROW(await(std::move(pending)), HttpException);
    EXPECT_EQ(client.inFlightCount(), 0);
}

TEST(HttpClient, AReceiverTakesTheBodyPieceByPieceWhateverItsSize) {
    StreamedBody body;
    // 1 MiB in pieces of 64 KiB makes 16 writes.
    body.length = 1024 * 1024;
    body.pause = 2ms; // so that the body comes in several pieces
    ScriptedServer server;
    server.setHandler(body.handler());
    HttpClient client;
    HttpRequest request;
    request.url = server.baseUrl();
    // The body is 1024 times this limit, so the transfer can only succeed if the limit is left out
    // when a receiver is set.
    request.maxReplyBytes = 1024; // a limit for bodies held whole only
    QByteArray received;
    int pieces = 0;
    request.receiveBody = [&](const QByteArray& piece) {
        received += piece;
        ++pieces;
        return true;
    };

    const HttpResponse response = await(client.send(request));
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.interruption.isEmpty()) << response.interruption.toStdString();
    // The pieces went to the receiver alone; the response does not keep a second copy.
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(received.size(), qsizetype(body.length));
    EXPECT_EQ(received.count('x'), received.size());
    // Where the pieces are split depends on the network, so only more than one is required, not
    // the 16 the server wrote.
    EXPECT_GT(pieces, 1);
}

TEST(HttpClient, AReceiverThatRefusesAPieceStopsTheTransfer) {
    StreamedBody body;
    // 4096 pieces with 1 ms between them take over 4 s, so a transfer that really stops leaves
    // most of the body unsent.
    body.length = 256 * 1024 * 1024;
    body.pause = 1ms; // the whole body would take seconds
    ScriptedServer server;
    server.setHandler(body.handler());
    HttpClient client;
    HttpRequest request;
    request.url = server.baseUrl();
    int pieces = 0;
    request.receiveBody = [&](const QByteArray&) {
        ++pieces;
        return false;
    };

    const HttpResponse response = await(client.send(request));
    EXPECT_EQ(response.status, 200);
    // Refusing a piece is not an error: the response keeps its status and is only marked as
    // incomplete.
    EXPECT_FALSE(response.interruption.isEmpty());
    // Data already on its way must not reach the receiver after it has said no.
    EXPECT_EQ(pieces, 1);
    // The server notices only when a later write fails, which can be after the client has
    // returned, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return body.cutOff.load(); }));
    EXPECT_LT(body.served.load(), body.length);
    EXPECT_EQ(client.inFlightCount(), 0);
}

TEST(HttpClient, WithAReceiverTheTimeOutCountsFromTheLastPiece) {
    // Both cases last longer than the 500 ms time-out. In the first, 19 pauses of 50 ms add up to
    // 950 ms, yet no single gap comes near the limit, so it must succeed. In the second, one gap
    // of 1.5 s exceeds it. A time-out counted from the start of the request would fail both.
    const struct {
        const char* name;
        std::chrono::milliseconds pause;
        size_t pieces;
        bool timesOut;
    } cases[] = {
        {"a piece every 50 ms for a second", 50ms, 20, false},
        {"silent for 1.5 s after the first piece", 1500ms, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamedBody body;
        body.pieceBytes = 1024;
        body.length = c.pieces * body.pieceBytes;
        body.pause = c.pause;
        ScriptedServer server;
        server.setHandler(body.handler());
        HttpClient client;
        HttpRequest request;
        request.url = server.baseUrl();
        request.timeout = 500ms;
        qsizetype received = 0;
        request.receiveBody = [&](const QByteArray& piece) {
            received += piece.size();
            return true;
        };
        // Each way out checks timesOut, so a case that ends the wrong way fails whether send
        // returned or threw.
        try {
            const HttpResponse response = await(client.send(request));
            EXPECT_FALSE(c.timesOut) << "whole after " << received << " bytes";
            EXPECT_TRUE(response.interruption.isEmpty()) << response.interruption.toStdString();
            EXPECT_EQ(received, qsizetype(body.length));
        } catch (const HttpException& e) {
            EXPECT_TRUE(c.timesOut) << e.what();
            EXPECT_EQ(e.kind(), HttpException::Kind::Timeout) << e.what();
        }
    }
}

// The server answered, so this is no HttpException; but the body is not the whole body. Qt ends
// some of these replies without an error (more often on a busy machine), hence the rounds.
TEST(HttpClient, ABodyBrokenOffAfterTheStatusLineIsMarkedAsInterrupted) {
    ScriptedServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        // Announces 100,000 bytes but sends 1000. The second call comes with offset 1000, writes
        // nothing and returns false, which ends the reply 99,000 bytes short.
        res.set_content_provider(100'000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
            const std::string piece(1000, 'x');
            return offset == 0 && sink.write(piece.data(), piece.size());
        });
    });
    HttpClient client;
    for (int round = 0; round < 20; ++round) {
        // Both ways of taking a body need the check, since one collects it and the other only
        // passes it on; with 20 rounds that makes 40 requests.
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(testing::Message() << (streamed ? "taken by a receiver" : "held whole") << ", round "
                                            << round);
            HttpRequest request;
            request.url = server.baseUrl();
            if (streamed) {
                request.receiveBody = [](const QByteArray&) { return true; };
            }
            const HttpResponse response = await(client.send(request));
            EXPECT_EQ(response.status, 200);
            EXPECT_FALSE(response.interruption.isEmpty());
        }
    }
}

// A compressed body arrives unpacked, so its length differs from "Content-Length" without
// anything missing: a tiny body packs into more bytes than it has.
TEST(HttpClient, ACompressedBodyShorterThanItsAnnouncedLengthIsWhole) {
    ScriptedServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        // "ok" packed with gzip, by hand: a server library built without zlib (the Windows one)
        // never packs, and a type it does not pack keeps one built with zlib from packing it again.
        static const char packed[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb"
                                     "\xcf\x06\x00\x47\xdd\xdc\x79\x02\x00\x00\x00";
        res.status = 200;
        res.set_header("Content-Encoding", "gzip");
        // The length is given because the data contains zero bytes, at which a plain C string
        // would end. The minus one drops the zero that the compiler adds to the literal.
        res.set_content(std::string(packed, sizeof packed - 1), "application/octet-stream");
    });
    HttpClient client;
    HttpRequest request;
    request.url = server.baseUrl();
    const HttpResponse response = await(client.send(request));
    // Makes sure that the packed form was really sent; otherwise the checks below would pass
    // without testing anything. The 22 bytes sent unpack to 2, so comparing the body with the
    // announced length would wrongly report 20 as missing.
    ASSERT_FALSE(response.header("Content-Encoding").isEmpty()) << "the server sent the body unpacked";
    EXPECT_EQ(response.body, QByteArrayLiteral("ok"));
    EXPECT_TRUE(response.interruption.isEmpty()) << response.interruption.toStdString();
}
