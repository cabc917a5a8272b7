/*
 * Checks that AppVersionBadgeOverlay puts a version badge over a shown window without getting in
 * the way of what lies beneath. A test sets the application version first, then creates the
 * overlay, then shows a window, and finds the badge through badgeOf. The version is process-wide
 * state, so the fixture puts the former one back after each test.
 */
#include "views/app_version_badge.h"
#include "views/app_version_badge_overlay.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

class VersionBadgeTest : public ::testing::Test {
protected:
    void SetUp() override { m_version = QCoreApplication::applicationVersion(); }
    void TearDown() override { QCoreApplication::setApplicationVersion(m_version); }

    // Shows `window` and lets the badge read the version.
    static AppVersionBadge* showAndSettle(QWidget& window) {
        // The order matters: the badge is looked up only after the window is exposed and the event
        // loop has run for 20 ms. EXPECT is used because gtest's ASSERT macros need a function
        // that returns void.
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(20);
        return AppVersionBadgeOverlay::badgeOf(&window);
    }

private:
    QString m_version;
};

TEST_F(VersionBadgeTest, TakesNoSpaceUntilTheVersionIsKnown) {
    QCoreApplication::setApplicationVersion(QString());
    AppVersionBadgeOverlay overlay;
    QWidget window;
    window.resize(400, 300);
    AppVersionBadge* badge = showAndSettle(window);
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->versionText().has_value());
    EXPECT_TRUE(badge->geometry().isEmpty());
    EXPECT_EQ(badge->sizeHint(), QSize(0, 0));
}

TEST_F(VersionBadgeTest, ShowsVersionAndBuildInTheTopRightCorner) {
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    AppVersionBadgeOverlay overlay;
    QWidget window;
    window.resize(500, 300);
    AppVersionBadge* badge = showAndSettle(window);
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(badge->versionText().has_value());
    EXPECT_EQ(*badge->versionText(), QStringLiteral("v2.3.4+%1").arg(PEWMARK_BUILD_NUMBER));
    EXPECT_EQ(badge->geometry().top(), AppVersionBadgeOverlay::kTopMargin);
    // QRect::right() is left + width - 1, hence the extra 1: in a window 500 wide, a right() of
    // 491 leaves a margin of 8.
    EXPECT_EQ(window.width() - badge->geometry().right() - 1, AppVersionBadgeOverlay::kRightMargin);
    EXPECT_GT(badge->width(), 20);

    // No event loop runs between this resize and the check, so the badge must move within the
    // resize itself.
    window.resize(700, 300); // follows the corner
    EXPECT_EQ(window.width() - badge->geometry().right() - 1, AppVersionBadgeOverlay::kRightMargin);
}

TEST_F(VersionBadgeTest, ClickOnTheBadgeReachesTheControlBeneath) {
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    AppVersionBadgeOverlay overlay;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(QStringLiteral("Beneath"), &window);
    button->setMinimumHeight(80);
    layout->addWidget(button);
    layout->addStretch();
    window.resize(400, 300);
    AppVersionBadge* badge = showAndSettle(window);
    ASSERT_NE(badge, nullptr);
    ASSERT_FALSE(badge->geometry().isEmpty());
    const QPoint onBadge = badge->geometry().center();
    ASSERT_TRUE(button->geometry().contains(onBadge));
    // childAt passes over widgets that are transparent for mouse events, so it finds the button
    // although the badge is drawn there.
    EXPECT_EQ(window.childAt(onBadge), button);

    QSignalSpy clicked(button, &QPushButton::clicked);
    // Sent to the window and not to the button, so that Qt's own dispatch decides which widget
    // gets the click.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, onBadge);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(VersionBadgeTest, DialogsGetNoBadge) {
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    AppVersionBadgeOverlay overlay;
    QWidget window;
    window.resize(400, 300);
    // Without this check a null badge on the dialogs would prove nothing, as the overlay might not
    // be working at all.
    ASSERT_NE(showAndSettle(window), nullptr) << "the main window has its badge";
    for (const Qt::WindowType type : {Qt::Dialog, Qt::Sheet}) {
        QDialog dialog(&window, type);
        dialog.resize(300, 200);
        EXPECT_EQ(showAndSettle(dialog), nullptr) << "a badge is drawn over a dialog of type " << type;
        EXPECT_EQ(AppVersionBadgeOverlay::badgeOf(&dialog), nullptr);
    }
}

} // namespace
} // namespace pewmark
