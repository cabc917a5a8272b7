// When the session service renews an access token, from the token's own times.

#include "portal/auth_service.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace pewmark {
namespace {

using namespace std::chrono_literals;

QString token(const QByteArray& payload) {
    const QByteArray part = payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.%1.c2ln").arg(QString::fromLatin1(part));
}

TEST(AuthRenewalDue, ComesAMarginBeforeExpiryOrHalfwayThroughAShortLife) {
    const DateTime issued = DateTime::fromSecondsSinceEpoch(1'700'000'000, true);
    const QByteArray times = "\"iat\":1700000000,\"exp\":";
    const DateTime received = DateTime::fromSecondsSinceEpoch(1'600'000'000, true); // this PC's clock is off
    struct Case {
        const char* name;
        QString token;
        std::optional<DateTime> receivedAt;
        std::optional<DateTime> due;
    };
    const Case cases[] = {
        {"SimpleJWT's 5 minutes, by its receipt", token("{" + times + "1700000300}"), received,
         received.addSeconds(270)},
        {"SimpleJWT's 5 minutes, stored: by its exp", token("{" + times + "1700000300}"), std::nullopt,
         issued.addSeconds(270)},
        {"30 s: halfway", token("{" + times + "1700000030}"), received, received.addSeconds(15)},
        {"3 s: halfway", token("{" + times + "1700000003}"), received, received.addMicroseconds(1'500'000)},
        {"60 s: exactly the margin", token("{" + times + "1700000060}"), received, received.addSeconds(30)},
        {"no iat: the margin before exp", token("{\"exp\":1700000300}"), received, issued.addSeconds(270)},
        {"no exp: only on a refusal", token("{\"iat\":1700000000}"), received, std::nullopt},
        {"not a JWT", QStringLiteral("opaque-token"), received, std::nullopt},
        {"payload that is not base64", QStringLiteral("a.!!!.c"), received, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AuthService::renewalDue(c.token, c.receivedAt, 30s), c.due) << c.name;
    }
}

} // namespace
} // namespace pewmark
