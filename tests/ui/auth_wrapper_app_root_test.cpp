/*
 * Exercises the root window in three situations: broken settings, a normal start and the choice of
 * a first window size. The fixture supplies a connectivity service and an auth service over an
 * empty in-memory store; the window tests build an AttendanceApp on them and wait until it is
 * exposed before looking inside. With configuration errors the window holds an error box and no
 * gate, otherwise the gate settles on the login screen under a version badge.
 */
#include "platform/in_memory_secure_store.h"
#include "platform/settings.h"
#include "portal/auth_service.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"
#include "theme/app_theme.h"
#include "theme/error_box.h"
#include "views/app_version_badge.h"
#include "views/app_version_badge_overlay.h"
#include "views/attendance_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace pewmark {
namespace {

// The root window over services that point at nothing: nothing here may need the portal.
class RootViewTest : public ::testing::Test {
protected:
    RootViewTest()
        : m_connectivity(QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr, offline())
        , m_auth(std::make_shared<InMemorySecureStore>(), QUrl(QStringLiteral("http://127.0.0.1:9"))) {}

    static ConnectivityService::Options offline() {
        ConnectivityService::Options options;
        options.watchPlatformNotifications = false;
        return options;
    }

    // Writes the text as the settings file in the caller's temporary directory, then loads
    // Settings from that directory. Closing the file first flushes it, so the loader sees the
    // whole text. The open is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    static Settings settingsWith(const QByteArray& ini, QTemporaryDir& dir) {
        QFile file(dir.filePath(QString::fromLatin1(Settings::kFileName)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        return Settings({dir.path()});
    }

    ConnectivityService m_connectivity;
    AuthService m_auth;
};

TEST_F(RootViewTest, MissingSettingIsShownAsAConfigurationError) {
    QTemporaryDir dir;
    // The key update/index_url is left out, and the error box has to name it below.
    const Settings settings = settingsWith("[portal]\nbase_url=https://portal.example.org\n", dir);
    ASSERT_FALSE(settings.isValid());

    AttendanceApp::Options options;
    options.configurationErrors = settings.errors();
    AttendanceApp app(m_connectivity, m_auth, options);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));

    EXPECT_EQ(app.authWrapper(), nullptr) << "nothing may sign in with a broken configuration";
    auto* box = app.findChild<ErrorBox*>(QStringLiteral("configurationErrorBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    for (const QString& error : settings.errors()) {
        EXPECT_TRUE(box->text().contains(error)) << error.toStdString();
    }
    EXPECT_TRUE(box->text().contains(QStringLiteral("update/index_url")));
    EXPECT_EQ(app.updateController(), nullptr);
    const QString shots = qEnvironmentVariable("PEWMARK_TEST_TMP", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(app.grab().save(shots + QStringLiteral("/configuration_error.png")));
}

TEST_F(RootViewTest, ShowsTheGateUnderTheFixedTitleThemeAndBadge) {
    // A dark palette is installed first, so a light desktop default cannot satisfy the background
    // check below.
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::black);
    QApplication::setPalette(dark);
    // The version is process-wide state, so the old value is kept to be put back at the end.
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    AttendanceApp app(m_connectivity, m_auth);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Pewmark Attendance Scanner"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(AppTheme::kWindowBackground));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    ASSERT_NE(app.authWrapper(), nullptr);
    EXPECT_EQ(AttendanceApp::of(app.authWrapper()), &app);
    ASSERT_TRUE(test::waitUntil([&] { return !app.authWrapper()->isLoading(); }));
    EXPECT_EQ(app.authWrapper()->currentView()->objectName(), QStringLiteral("loginScreen"));

    AppVersionBadge* badge = AppVersionBadgeOverlay::badgeOf(&app);
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return badge->versionText().has_value(); }));
    // Qt paints later siblings over earlier ones, so the last child is the one on top.
    EXPECT_EQ(app.children().last(), badge) << "the badge lies above the login screen";
    QCoreApplication::setApplicationVersion(version);
}

} // namespace
} // namespace pewmark

namespace pewmark {
namespace {

// The first window fits the door PC's work area (the screen less its taskbar) with its frame.
TEST(AttendanceAppSizeTest, TheFirstWindowFitsTheScreen) {
    // The expected size is the available one less 16 px of width and 40 px of height, at most 1280
    // x 800 and at least 800 x 560. So 1024 x 728 gives 1008 x 688, while 640 x 480 would give 624
    // x 440 and the minimum wins. A default QSize is invalid and yields the maximum.
    const struct {
        QSize available;
        QSize window;
    } cases[] = {
        {{1366, 728}, {1280, 688}},                     // 1366 x 768 with a 40 px taskbar
        {{1920, 1040}, {1280, 800}},                    // room to spare
        {{1024, 728}, {1008, 688}},  {{}, {1280, 800}}, // no screen known
        {{640, 480}, {800, 560}},                       // below what the pages can lay out: scrolls instead
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttendanceApp::defaultSize(c.available), c.window)
            << c.available.width() << "x" << c.available.height();
    }
}

} // namespace
} // namespace pewmark
