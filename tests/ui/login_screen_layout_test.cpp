/*
 * Checks the geometry of the login screen at several window sizes and renders its validation, busy
 * and error states to image files. Both tests apply the light theme first, since sizes and
 * pictures depend on it, and use a service address where no connection is expected to succeed.
 * Images land in one folder, with the window size or the state in the file name.
 */
#include "platform/in_memory_secure_store.h"
#include "portal/auth_service.h"
#include "screens/login_screen.h"
#include "theme/app_theme.h"
#include "theme/gradient_card_page.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace pewmark {
namespace {

// Where screenshots go: the test scratch folder when the build gives one.
QString screenshotDir() {
    const QString root = qEnvironmentVariable("PEWMARK_TEST_TMP", QDir::tempPath());
    const QString dir = root + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

TEST(LoginScreenLayoutTest, CardIsCentredAndSizedToTheWindow) {
    AppTheme::lightTheme().apply(*qApp);
    auto store = std::make_shared<InMemorySecureStore>();
    AuthService auth(store, QUrl(QStringLiteral("http://127.0.0.1:9")));
    // Wide windows stop at 464. At 450 and 360 the card takes nine tenths of the window, 405 and
    // 324; one pixel wider, at 451, it is the window less 32, 419. The 450 and 451 rows pin that
    // switch.
    const struct {
        int width;
        int height;
        int cardWidth;
    } cases[] = {{1280, 800, 464}, {1000, 700, 464}, {451, 700, 419}, {450, 700, 405}, {360, 640, 324}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.width).arg(c.height).toStdString());
        LoginScreen screen(auth);
        screen.resize(c.width, c.height);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        QCoreApplication::processEvents();

        auto* page = screen.findChild<GradientCardPage*>();
        ASSERT_NE(page, nullptr);
        QFrame* card = page->card();
        const QRect cardRect(card->mapTo(&screen, QPoint(0, 0)), card->size());
        EXPECT_EQ(cardRect.width(), c.cardWidth);
        // QRect::right() is left plus width minus one, hence the extra 1 for the right margin. A
        // 450 window with a 405 card leaves 45 pixels, 22 and 23, which is why a difference of one
        // is accepted.
        EXPECT_LE(std::abs(cardRect.left() - (c.width - cardRect.right() - 1)), 1) << "centred";
        auto* button = screen.findChild<QPushButton*>(QStringLiteral("loginButton"));
        auto* field = screen.findChild<QLineEdit*>(QStringLiteral("usernameField"));
        EXPECT_EQ(button->height(), 48);
        EXPECT_EQ(button->width(), field->width()) << "the button spans the card";
        EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("loginLogo"))->size(), QSize(64, 64));
        EXPECT_TRUE(
            screen.grab().save(QStringLiteral("%1/login_%2x%3.png").arg(screenshotDir()).arg(c.width).arg(c.height)));
    }
}

TEST(LoginScreenLayoutTest, ValidationAndErrorStatesRender) {
    AppTheme::lightTheme().apply(*qApp);
    auto store = std::make_shared<InMemorySecureStore>();
    // Nothing listens on the discard port: the sign-in fails with a connection error.
    AuthService auth(store, QUrl(QStringLiteral("http://127.0.0.1:9")));
    LoginScreen screen(auth);
    screen.resize(1000, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    // Both fields are empty, so the messages are up as soon as the click returns and nothing has
    // to be awaited.
    QTest::mouseClick(screen.findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
    EXPECT_TRUE(screen.grab().save(screenshotDir() + QStringLiteral("/login_validation.png")));

    screen.findChild<QLineEdit*>(QStringLiteral("usernameField"))->setText(QStringLiteral("usher"));
    screen.findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("pw"));
    QTest::mouseClick(screen.findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
    // Has to come straight after the click, before the event loop can deliver the failure and end
    // the busy state.
    EXPECT_TRUE(screen.grab().save(screenshotDir() + QStringLiteral("/login_busy.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 10000));
    ASSERT_TRUE(screen.errorMessage().has_value());
    EXPECT_TRUE(screen.errorMessage()->startsWith(QStringLiteral("Login error: ")));
    EXPECT_TRUE(screen.grab().save(screenshotDir() + QStringLiteral("/login_error.png")));
}

} // namespace
} // namespace pewmark
