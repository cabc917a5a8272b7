// The portal's reasons are shown whole: a long one wraps and the box around it grows.

#include "attendance_views_fixtures.h"
#include "screens/create_service_dialog.h"
#include "support/app_state_harness.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "theme/error_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pewmark {
namespace {

// Checks the error box at two levels. The first test takes the text helper alone, which puts
// zero-width spaces into long unbroken runs so that a label can wrap them. The second sends a
// scripted refusal through the real create-service dialog and then measures the laid-out widgets,
// since correct text can still be clipped on screen.
TEST(ErrorBoxTest, LongRunsGetPlacesToBreakAndNothingElseChanges) {
    EXPECT_EQ(ErrorBox::breakable(QStringLiteral("Ensure this field has no more than 100 characters.")),
              QStringLiteral("Ensure this field has no more than 100 characters."));
    const QString url = QStringLiteral("https://portal.example.org/api/services/?congregation=1");
    const QString broken = ErrorBox::breakable(url);
    EXPECT_EQ(QString(broken).remove(QChar(0x200B)), url);
    // One break for each full 16 characters: this address has 55, so 55 / 16 gives 3 breaks and a
    // tail of 7. The sentence above has no run that long and comes back unchanged.
    EXPECT_EQ(broken.count(QChar(0x200B)), url.size() / 16);
}

// The create-service dialog after the portal refused a name with a long reason, as in the report of
// a clipped "Failed to create service: 400 -".
TEST(ErrorBoxTest, TheCreateServiceDialogShowsTheWholeReason) {
    AppTheme::lightTheme().apply(*qApp);
    test::ScriptedServer server;
    server.script("POST", "/auth/login/",
                  {{200, R"({"access":"acc","refresh":"ref","user_type":"superadmin","username":"usher"})"}});
    // Two fields with one message each, the second holding an address too long for a line, to test
    // both joining and wrapping.
    server.script("POST", "/api/services/",
                  {{400, R"({"service_name": ["Ensure this field has no more than 100 characters."],)"
                         R"( "non_field_errors": ["Services of a church are named once; see)"
                         R"( https://portal.example.org/help/services/naming-rules-for-congregations"]})"}});
    server.respondWith(200, R"({"count": 0, "next": null, "previous": null, "results": []})");
    test::AppStateHarness h{server.baseUrl()};
    test::await(h.auth().login(QStringLiteral("usher"), QStringLiteral("pw")));
    ASSERT_TRUE(test::await(h.connectivity().checkConnectivity()));
    h.state().selection().choose(test::kViewsChurch, std::nullopt);
    h.state().notify();

    CreateServiceDialog dialog(h.state());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.findChild<QLineEdit*>(QStringLiteral("serviceNameField"))->setText(QString(120, QLatin1Char('x')));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("createServiceButton")), Qt::LeftButton);
    auto* box = dialog.findChild<ErrorBox*>(QStringLiteral("createServiceErrorBox"));
    // Waits for the request to end as well as for the box; the events processed next let the
    // layout settle before anything is measured.
    ASSERT_TRUE(test::waitUntil([&] { return box->isVisible() && !h.state().isCreatingService(); }));
    QCoreApplication::processEvents();

    // Field names are dropped and the messages joined by a space. The address compares equal, so
    // text() carries no break characters.
    EXPECT_EQ(box->text(), QStringLiteral("Failed to create service: Ensure this field has no more than 100 "
                                          "characters. Services of a church are named once; see "
                                          "https://portal.example.org/help/services/naming-rules-for-congregations"));
    QLabel* label = box->label();
    // heightForWidth() is the height the wrapped text needs at the label's present width; a
    // smaller label would clip it.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the last lines are cut off";
    // Mapped to the dialog's coordinates, so it can be compared with the dialog's own rectangle
    // and the button's position.
    const QRect labelInDialog(label->mapTo(&dialog, QPoint(0, 0)), label->size());
    EXPECT_TRUE(dialog.rect().contains(labelInDialog));
    auto* create = dialog.findChild<QPushButton*>(QStringLiteral("createServiceButton"));
    EXPECT_GE(create->mapTo(&dialog, QPoint(0, 0)).y(), labelInDialog.bottom()) << "the box covers the buttons";
    EXPECT_LE(dialog.width(), 600) << "the address wraps instead of widening the dialog";
    EXPECT_TRUE(dialog.grab().save(test::viewsScreenshotPath(QStringLiteral("create_service_long_reason"))));
}

} // namespace
} // namespace pewmark
