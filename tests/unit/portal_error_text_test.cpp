// Failure replies as Django REST Framework and SimpleJWT really send them, and the sentence an usher
// reads for each.

#include "portal/portal_error_text.h"

#include <gtest/gtest.h>

namespace pewmark {
namespace {

HttpResponse reply(int status, const char* body, const char* contentType = "application/json") {
    HttpResponse response;
    response.status = status;
    response.headers = {{"Content-Type", contentType}};
    response.body = QByteArray(body);
    return response;
}

TEST(PortalErrorText, TellsThePortalsWordsNeverItsJson) {
    struct Case {
        const char* name;
        HttpResponse response;
        QString expected;
    };
    const Case cases[] = {
        {"field error", reply(400, R"({"card_nfc_number": ["No member card has this NFC number."]})"),
         QStringLiteral("No member card has this NFC number.")},
        {"too long a field", reply(400, R"({"service_name": ["Ensure this field has no more than 100 characters."]})"),
         QStringLiteral("Ensure this field has no more than 100 characters.")},
        {"several fields and messages, in the reply's order",
         reply(400, R"({"service_id": ["This field is required."], "time": ["Datetime has wrong format.",)"
                    R"( "This field is required."]})"),
         QStringLiteral("This field is required. Datetime has wrong format.")},
        {"nested serializer and list errors",
         reply(400, R"({"people": {"chinese_name": ["This field may not be blank."]},)"
                    R"( "member_card": [{}, {"nfc_number": ["Card numbers are 8 to 20 letters and digits."]}]})"),
         QStringLiteral("This field may not be blank. Card numbers are 8 to 20 letters and digits.")},
        {"non_field_errors",
         reply(400, R"({"non_field_errors": ["The fields people, service must make a unique set."]})"),
         QStringLiteral("The fields people, service must make a unique set.")},
        {"a view's bare list", reply(400, R"(["This service is closed for check-in."])"),
         QStringLiteral("This service is closed for check-in.")},
        {"detail", reply(403, R"({"detail": "You do not have permission to perform this action."})"),
         QStringLiteral("You do not have permission to perform this action.")},
        {"SimpleJWT's 401: detail, not its machine parts",
         reply(401, R"({"detail": "Given token not valid for any token type", "code": "token_not_valid",)"
                    R"( "messages": [{"token_class": "AccessToken", "token_type": "access",)"
                    R"( "message": "Token is invalid or expired"}]})"),
         QStringLiteral("Given token not valid for any token type")},
        {"throttled", reply(429, R"({"detail": "Request was throttled. Expected available in 56 seconds."})"),
         QStringLiteral("Request was throttled. Expected available in 56 seconds.")},
        {"a code beside a field's words is left out",
         reply(400, R"({"card": [{"message": "Unknown card.", "code": "invalid"}]})"), QStringLiteral("Unknown card.")},
        {"Chinese words", reply(400, R"({"chinese_name": ["此欄位不可為空白。"]})"),
         QStringLiteral("此欄位不可為空白。")},
        {"Django's HTML error page",
         reply(500, "<!DOCTYPE html><html><head><title>Server Error (500)</title></head></html>", "text/html"),
         QStringLiteral("The portal answered 500 (Internal Server Error).")},
        {"a proxy's HTML sent as JSON", reply(502, "<html><body><h1>502 Bad Gateway</h1></body></html>"),
         QStringLiteral("The portal answered 502 (Bad Gateway).")},
        {"empty body", reply(400, ""), QStringLiteral("The portal answered 400 (Bad Request).")},
        {"JSON without words", reply(400, R"({"id": 5, "ok": false})"),
         QStringLiteral("The portal answered 400 (Bad Request).")},
        {"a status without a known name", reply(418, ""), QStringLiteral("The portal answered 418.")},
        {"one short line of plain text", reply(503, "Service Unavailable", "text/plain"),
         QStringLiteral("Service Unavailable")},
        {"a stack trace in plain text", reply(500, "Traceback (most recent call last):\n  File ...", "text/plain"),
         QStringLiteral("The portal answered 500 (Internal Server Error).")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(portalErrorText(c.response), c.expected) << c.name;
    }
}

TEST(PortalErrorText, RepeatedWordsAreToldOnceAndAFloodIsCut) {
    EXPECT_EQ(portalErrorText(reply(400, R"({"a": ["Required."], "b": ["Required."]})")), QStringLiteral("Required."));
    std::string many = R"({"items": [)";
    for (int i = 0; i < 200; ++i) {
        many += (i ? "," : "") + std::string(R"({"name": ["Item )") + std::to_string(i) + R"( is wrong."]})";
    }
    many += "]}";
    const QString text = portalErrorText(reply(400, many.c_str()));
    EXPECT_EQ(text.size(), 500);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Item 0 is wrong. Item 1 is wrong.")));
    EXPECT_TRUE(text.endsWith(QChar(0x2026)));
}

TEST(PortalErrorText, TheLogGetsTheRawBodyOnOneLineCapped) {
    EXPECT_EQ(portalBodyForLog(reply(400, "{\"a\":\n [\"x\"]}")), QStringLiteral("{\"a\": [\"x\"]}"));
    const std::string big(5000, 'y');
    const QString logged = portalBodyForLog(reply(500, big.c_str(), "text/plain"));
    EXPECT_EQ(logged, QString(SupportLog::kMaxQuotedBodyLength, QLatin1Char('y')) +
                          QStringLiteral("… (5000 characters in all)"));
}

} // namespace
} // namespace pewmark
