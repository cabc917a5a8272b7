/*
 * Runs the update prompts inside a real window, with a real controller and listener, a local feed
 * server, a clock that the tests control and an installer that starts nothing. A test edits the
 * JSON in index, then builds a controller, which publishes the feed and puts a new listener on the
 * window; from there it presses buttons found by their text and reads the cards back. Controllers
 * pile up until the test ends, while the listener is reset by hand before a further controller is
 * made. Closing a card is followed by settle(), so that pending deletions have run before a test
 * looks again.
 */
#include "platform/clock.h"
#include "support/update_feed_server.h"
#include "update/update_controller.h"
#include "update/update_dialog_card.h"
#include "update/update_dialog_listener.h"
#include "update/update_prompt_text.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using namespace pewmark;
using namespace pewmark::testing;
using Json = nlohmann::ordered_json;

namespace {

// Counts launches and starts no process, so a test can follow the restart path right up to
// exitApplication. The two counters, launches here and exits in the fixture, show together that
// the installer was started before or along with the exit, and how often.
class RecordingInstaller final : public Installer {
public:
    InstallLaunch launch(const QString&, const QStringList&) override {
        ++launches;
        return {true, {}};
    }
    int launches = 0;
};

// 1.5 MB, so the prompt's sizes read "1.5".
const QByteArray kInstaller(3 * 512 * 1024, 'i');

// Ties together the 1.2.0 of the feed item and the size of kInstaller: 3 * 512 * 1024 = 1572864
// bytes, divided by 1024 * 1024, is 1.5. Change either and this text has to follow. The same text
// is expected for the offer, during the download and once the update is ready to install.
const QString kOfferText = QStringLiteral(
    "Pewmark Scanner 1.2.0 is available, New version is ready to download, click the button below to start "
    "downloading. This will download 1.5 MB of data.");

// A window with a button beneath the update layer, running build 1.0.0+40 against a feed that
// offers 1.2.0+42.
class UpdateDialogTest : public ::testing::Test {
protected:
    // Prepares the two JSON documents in memory but serves just the installer bytes. The documents
    // reach the server in publish(), which leaves a test room to edit index before it makes a
    // controller.
    void SetUp() override {
        window.resize(800, 600);
        // The button fills the window, so a click that slips past the update layer lands on it and
        // is counted, wherever it falls.
        beneath = new QPushButton(QStringLiteral("Beneath"), &window);
        beneath->setGeometry(0, 0, 800, 600);
        window.show();
        index = feedIndex(Json::array({feedItem("1.2.0", 42)}));
        descriptor = feedDescriptor("1.2.0", 42, kInstaller);
        server.serveBytes("/r/42/setup.exe", kInstaller);
    }

    // Puts both documents on the server. makeController() calls this itself, so edits to index
    // made before it are included; a test that changes the feed later has to call it again.
    void publish() {
        server.serve("/app-archive.json", index);
        server.serve("/r/42/release.json", descriptor);
    }

    // Publishes the feed, then builds a controller for build 40 of 1.0.0 and a listener for it.
    // The returned pointer is owned by controllers and stays valid as the vector grows, because
    // the vector moves the unique_ptrs and not the objects they own. Set index and saveFirstDelay
    // before calling, since both are read here. With checkOnStart false, the tests start the check
    // themselves.
    UpdateController* makeController(bool checkOnStart = false) {
        publish();
        UpdateControllerOptions options;
        options.platformName = QStringLiteral("windows");
        options.stagingDirectory = staging.filePath(QStringLiteral("updates"));
        options.installer = &installer;
        options.clock = &clock;
        options.checkOnStart = checkOnStart;
        options.exitApplication = [this] { ++exits; };
        controllers.push_back(
            std::make_unique<UpdateController>(server.url("/app-archive.json"), QStringLiteral("1.0.0"), 40, options));
        UpdateController* controller = controllers.back().get();
        // The right-hand side is built before the old listener is destroyed. A test that makes a
        // second controller therefore resets listener first, or two of them would share the window
        // for a moment.
        listener = std::make_unique<UpdateDialogListener>(controller, &window, saveFirstDelay);
        // Records the address instead of handing it to the desktop, so no browser opens during the
        // tests.
        listener->setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        return controller;
    }

    // Returns after the check has ended, as waitFor() runs the event loop until the task is done.
    // The check is made with false, after which a failure is shown as a prompt; with true a failed
    // check stays silent, as CheckAgainThatFailsShowsTheFailedStateAgain relies on.
    UpdateController* checkedController() {
        UpdateController* controller = makeController();
        QCoro::waitFor(controller->check(false));
        return controller;
    }

    // ASSERT_NE returns from this helper, not from the test that called it: a null button is
    // recorded as a failure and the test goes on with its next line.
    static void click(QPushButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Clicks the window's top-left corner, beside any dialog, on whatever lies on top there.
    void clickBeside() {
        const QPoint corner(5, 5);
        // QTest::mouseClick() sends the event to the widget it is given without asking what covers
        // it, so the topmost widget has to be looked up at the time of the click. While a prompt
        // is up this finds the update layer; otherwise it finds the button beneath.
        QWidget* target = window.childAt(corner);
        ASSERT_NE(target, nullptr);
        // The point is in window coordinates and the event needs those of the target, hence
        // mapFrom().
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, corner));
    }
    // Carries out pending deleteLater() calls at once. Outside a running event loop they would
    // stay queued, and processEvents() does not deliver them either, so the event type is named
    // here.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Members are destroyed from the bottom up, and the order matters: the listener goes before
    // the controllers it was given, those go before the clock and installer whose addresses they
    // received, and the window goes last, after the listener that was built on it.
    QWidget window;
    QPushButton* beneath = nullptr;
    UpdateFeedServer server;
    QTemporaryDir staging;
    RecordingInstaller installer;
    // Stands at noon UTC on 1 June 2025 throughout. The support policy cases choose their dates
    // around it: 1 July is still to come, 1 May has passed.
    ManualClock clock{DateTime::utc(2025, 6, 1, 12, 0)};
    int exits = 0;
    QList<QUrl> opened;
    // Far longer than the longest wait in these tests, 10 seconds, so a prompt that was put off
    // does not come back in the middle of a test. The one test about the return shortens it before
    // it makes its controller.
    std::chrono::milliseconds saveFirstDelay = std::chrono::minutes(10);
    Json index;
    Json descriptor;
    std::vector<std::unique_ptr<UpdateController>> controllers;
    std::unique_ptr<UpdateDialogListener> listener;
};

} // namespace

// Checks one feed after another and compares the whole card. The buttons and the dismissible flag
// go together: where the card may be closed there is a button to decline or close, and where it
// may not, the single button is the one that goes ahead.
TEST_F(UpdateDialogTest, EachOfferedStateShowsItsTitleTextAndActions) {
    struct PromptCase {
        const char* name;
        // Edits a fresh copy of the valid index, before it is published.
        std::function<void(Json& index)> change;
        QString title;
        QString content;
        QStringList actions;
        bool dismissible;
    };
    const Json fresh = {{"downloadUrl", "https://example.org/pewmark-setup"}, {"message", "Uninstall 1.0 first."}};
    const PromptCase cases[] = {
        {"optional update",
         [](Json&) {},
         QStringLiteral("Update Available"),
         kOfferText,
         {QStringLiteral("Skip this version"), QStringLiteral("Download")},
         true},
        {"mandatory update",
         [](Json& j) { j["items"][0]["mandatory"] = true; },
         QStringLiteral("Update Available"),
         kOfferText,
         {QStringLiteral("Download")},
         false},
        {"support policy not yet enforced",
         [](Json& j) {
             // The running 1.0.0 is below 1.1.0, but the date is a month ahead of the clock, so
             // the card names the deadline and may still be skipped. The time is shown in UTC and
             // without its seconds.
             j["supportPolicy"] = {{"minimumSupportedVersion", "1.1.0"}, {"enforcedAfter", "2025-07-01T08:30:00Z"}};
         },
         QStringLiteral("Update Available"),
         QStringLiteral(
             "Pewmark Scanner 1.2.0 is available, Please update to version 1.1.0 before 2025-07-01 08:30 UTC."),
         {QStringLiteral("Skip this version"), QStringLiteral("Download")},
         true},
        {"blocked by the support policy",
         [](Json& j) {
             // The same minimum version with a date a month behind the clock. The offer can no
             // longer be declined, even though the item itself is not marked mandatory.
             j["supportPolicy"] = {{"minimumSupportedVersion", "1.1.0"}, {"enforcedAfter", "2025-05-01T00:00:00Z"}};
         },
         QStringLiteral("Update Available"),
         QStringLiteral("This version is no longer supported. Please update to continue."),
         {QStringLiteral("Download")},
         false},
        {"fresh install with a message",
         [&](Json& j) { j["items"][0]["freshInstall"] = fresh; },
         QStringLiteral("Update Available"),
         QStringLiteral("Uninstall 1.0 first."),
         {QStringLiteral("Not now"), QStringLiteral("Download latest")},
         true},
        {"mandatory fresh install without a message",
         [](Json& j) {
             // With no message in the feed the card uses its own wording, and mandatory takes away
             // "Not now".
             j["items"][0]["freshInstall"] = {{"downloadUrl", "https://example.org/pewmark-setup"}};
             j["items"][0]["mandatory"] = true;
         },
         QStringLiteral("Update Available"),
         QStringLiteral("This version cannot safely install the update. Please download the latest version."),
         {QStringLiteral("Download latest")},
         false},
        {"failed check",
         [](Json& j) { j["schemaVersion"] = 2; },
         QStringLiteral("Update failed"),
         QStringLiteral("Please try again later."),
         {QStringLiteral("Check again"), QStringLiteral("View report"), QStringLiteral("Close")},
         true},
    };
    // Kept so that each case starts from the valid feed. Without the copy, the policy and
    // mandatory flags of earlier cases would carry over into later ones.
    const Json valid = index;
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        index = valid;
        c.change(index);
        checkedController();
        UpdateDialogCard* prompt = listener->prompt();
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(listener->isVisible());
        EXPECT_EQ(prompt->title(), c.title);
        EXPECT_EQ(prompt->content(), c.content);
        EXPECT_EQ(prompt->actionTexts(), c.actions);
        EXPECT_EQ(prompt->isDismissible(), c.dismissible);
        // Takes the old layer off the window before the next case puts up its own. The controller
        // stays in controllers until the test ends.
        listener.reset();
        settle();
    }
}

TEST_F(UpdateDialogTest, DownloadShowsProgressThenOffersTheRestart) {
    UpdateController* controller = checkedController();
    QStringList progress;
    // Samples the card at each change of the controller, since the Downloading state is gone by
    // the time the wait below returns.
    QObject::connect(controller, &UpdateController::changed, [&] {
        if (controller->state() == UpdateState::Downloading && listener->prompt()) {
            if (auto* label = listener->prompt()->findChild<QLabel*>(QStringLiteral("progress"))) {
                progress << label->text();
            }
            // During the download the card keeps the offer's text and has no buttons, so nothing
            // on it can be pressed twice.
            EXPECT_TRUE(listener->prompt()->actions().isEmpty());
            EXPECT_EQ(listener->prompt()->content(), kOfferText);
        }
    });
    click(listener->prompt()->action(QStringLiteral("Download")));
    // Waits for the state to leave Downloading rather than to reach ReadyToInstall, so a failed
    // download shows up in the next line at once and not after ten seconds. It relies on the click
    // having set Downloading before it returns; otherwise the wait would end immediately in
    // UpdateAvailable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->state() != UpdateState::Downloading; }, 10000));
    ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), QStringLiteral("100% (1.5 MB / 1.5 MB)"));
    ASSERT_NE(listener->prompt(), nullptr);
    EXPECT_EQ(listener->prompt()->title(), QStringLiteral("Update Available"));
    EXPECT_EQ(listener->prompt()->content(), kOfferText);
    EXPECT_EQ(listener->prompt()->actionTexts(), QStringList{QStringLiteral("Restart to update")});
}

// A megabyte is 1024 * 1024 bytes here, shown with one decimal: 1048576 of 3145728 bytes is a
// third, hence 33% and 1.0 of 3.0. A total of zero has to give 0% instead of a division by zero.
TEST_F(UpdateDialogTest, ProgressReadsPercentAndMegabytes) {
    EXPECT_EQ(UpdatePromptText::progress(0, 3 * 1024 * 1024), QStringLiteral("0% (0.0 MB / 3.0 MB)"));
    EXPECT_EQ(UpdatePromptText::progress(1024 * 1024, 3 * 1024 * 1024), QStringLiteral("33% (1.0 MB / 3.0 MB)"));
    EXPECT_EQ(UpdatePromptText::progress(0, 0), QStringLiteral("0% (0.0 MB / 0.0 MB)"));
}

// The click that closes an optional prompt is used up by the update layer: the button beneath
// counts no click in either case. A mandatory prompt ignores the click and stays.
TEST_F(UpdateDialogTest, AClickBesideClosesOnlyAPromptThatMayBeDismissed) {
    struct DismissCase {
        const char* name;
        bool mandatory;
        bool closes;
    };
    for (const DismissCase c : {DismissCase{"optional", false, true}, DismissCase{"mandatory", true, false}}) {
        SCOPED_TRACE(c.name);
        // Set in both passes, because index keeps its value from one pass to the next.
        index["items"][0]["mandatory"] = c.mandatory;
        QSignalSpy beneathClicks(beneath, &QPushButton::clicked);
        UpdateController* controller = checkedController();
        ASSERT_NE(listener->prompt(), nullptr);
        clickBeside();
        settle();
        EXPECT_EQ(listener->prompt() == nullptr, c.closes);
        EXPECT_EQ(listener->isVisible(), !c.closes);
        EXPECT_EQ(beneathClicks.count(), 0);
        EXPECT_EQ(controller->state(), UpdateState::UpdateAvailable); // closing is not skipping
        listener.reset();
    }
}

// Follows the mandatory path through both answers. "Save first" closes question and prompt and
// launches nothing; "Restart" launches the installer and exits.
TEST_F(UpdateDialogTest, AMandatoryUpdateReadyToInstallAsksToSaveFirst) {
    index["items"][0]["mandatory"] = true;
    UpdateController* controller = checkedController();
    // Calls download() directly, as the way through the button has its own test above.
    QCoro::waitFor(controller->download());
    ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall);
    QSignalSpy saveRequests(listener.get(), &UpdateDialogListener::saveFirstRequested);

    click(listener->prompt()->action(QStringLiteral("Restart to update")));
    UpdateDialogCard* question = listener->question();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), QStringLiteral("Are you sure?"));
    EXPECT_EQ(question->content(),
              QStringLiteral("This update is required. Save your work before restarting to finish the installation."));
    EXPECT_EQ(question->actionTexts(), (QStringList{QStringLiteral("Save first"), QStringLiteral("Restart")}));

    clickBeside();
    settle();
    // Compares the pointer, so a question that was closed and built anew would fail too. The
    // prompt behind it has to survive the click as well.
    EXPECT_EQ(listener->question(), question);
    ASSERT_NE(listener->prompt(), nullptr);

    click(question->action(QStringLiteral("Save first")));
    settle();
    EXPECT_EQ(listener->question(), nullptr);
    EXPECT_EQ(listener->prompt(), nullptr);
    EXPECT_FALSE(listener->isVisible());
    // The signal is how the rest of the app learns that the user wants to save. It has to come
    // once per press.
    EXPECT_EQ(saveRequests.count(), 1);
    EXPECT_EQ(installer.launches, 0);

    // After saving, the shell brings the prompt back and the restart goes ahead.
    listener->showPrompt();
    click(listener->prompt()->action(QStringLiteral("Restart to update")));
    click(listener->question()->action(QStringLiteral("Restart")));
    // Read straight after the click with no wait, so launch and exit have to happen within the
    // button's handler.
    EXPECT_EQ(installer.launches, 1);
    EXPECT_EQ(exits, 1);
}

TEST_F(UpdateDialogTest, AMandatoryUpdatePutOffToSaveComesBackByItselfAndAtTheNextStart) {
    // Has to come before checkedController(), because the listener receives the delay when it is
    // built.
    saveFirstDelay = std::chrono::milliseconds(300);
    index["items"][0]["mandatory"] = true;
    UpdateController* controller = checkedController();
    QCoro::waitFor(controller->download());
    ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall);
    click(listener->prompt()->action(QStringLiteral("Restart to update")));
    click(listener->question()->action(QStringLiteral("Save first")));
    settle();
    ASSERT_EQ(listener->prompt(), nullptr);
    // 50 of the 300 milliseconds: long enough to catch a prompt that returns at once, short enough
    // to stay inside the delay.
    QTest::qWait(50);
    EXPECT_EQ(listener->prompt(), nullptr) << "the user gets time to save";

    // Nobody calls showPrompt(): the delay alone brings the prompt back, as mandatory as before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->prompt() != nullptr; }, 5000));
    EXPECT_TRUE(listener->isVisible());
    EXPECT_EQ(listener->prompt()->content(), kOfferText);
    EXPECT_EQ(listener->prompt()->actionTexts(), QStringList{QStringLiteral("Restart to update")});
    // The returned prompt must not have become dismissible on the way.
    clickBeside();
    settle();
    ASSERT_NE(listener->prompt(), nullptr);

    // Put off again and the app quit before the delay: the next start prompts as soon as it has checked.
    click(listener->prompt()->action(QStringLiteral("Restart to update")));
    click(listener->question()->action(QStringLiteral("Save first")));
    settle();
    listener.reset();
    // Stands for the next start of the app: a new controller that checks by itself, with the same
    // staging directory as the one before.
    UpdateController* nextStart = makeController(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->prompt() != nullptr; }, 5000));
    // The new controller begins again at the offer, so the button reads "Download" and not
    // "Restart to update", although the earlier controller had finished its download. The update
    // is still mandatory.
    EXPECT_EQ(nextStart->state(), UpdateState::UpdateAvailable);
    EXPECT_EQ(listener->prompt()->actionTexts(), QStringList{QStringLiteral("Download")});
    EXPECT_FALSE(listener->prompt()->isDismissible());
    EXPECT_EQ(installer.launches, 0);
}

// The optional counterpart of the save-first test. "Not now" closes the question alone and leaves
// the prompt in place, whereas "Save first" takes both away.
TEST_F(UpdateDialogTest, AnOptionalUpdateReadyToInstallWarnsOfUnsavedChanges) {
    UpdateController* controller = checkedController();
    QCoro::waitFor(controller->download());
    click(listener->prompt()->action(QStringLiteral("Restart to update")));
    UpdateDialogCard* question = listener->question();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->content(), QStringLiteral("A restart is required to complete the update installation.\nAny "
                                                  "unsaved changes will be lost. Would you like to restart now?"));
    EXPECT_EQ(question->actionTexts(), (QStringList{QStringLiteral("Not now"), QStringLiteral("Restart")}));
    click(question->action(QStringLiteral("Not now")));
    settle();
    EXPECT_EQ(listener->question(), nullptr);
    ASSERT_NE(listener->prompt(), nullptr);
    EXPECT_EQ(installer.launches, 0);

    click(listener->prompt()->action(QStringLiteral("Restart to update")));
    click(listener->question()->action(QStringLiteral("Restart")));
    EXPECT_EQ(installer.launches, 1);
    EXPECT_EQ(exits, 1);
}

TEST_F(UpdateDialogTest, ASkippedVersionIsNotPromptedAgainUntilTheNextRun) {
    UpdateController* controller = checkedController();
    click(listener->prompt()->action(QStringLiteral("Skip this version")));
    settle();
    EXPECT_EQ(listener->prompt(), nullptr);
    EXPECT_FALSE(listener->isVisible());
    // The feed still offers 1.2.0, so this check finds the skipped version again and has to stay
    // quiet about it.
    QCoro::waitFor(controller->check(true));
    EXPECT_EQ(listener->prompt(), nullptr);

    // A new run builds a new controller: the skip is gone.
    listener.reset();
    UpdateController* nextRun = makeController();
    QCoro::waitFor(nextRun->check(true));
    ASSERT_NE(listener->prompt(), nullptr);
    EXPECT_EQ(listener->prompt()->content(), kOfferText);
}

TEST_F(UpdateDialogTest, AFailedCheckAtStartShowsNothing) {
    index["schemaVersion"] = 2;
    UpdateController* controller = makeController(true);
    // Waits for the message and not for a state: the failed check ends in Idle, which would not
    // show that it has run at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->lastMessage().isEmpty(); }, 10000));
    EXPECT_EQ(controller->state(), UpdateState::Idle);
    EXPECT_EQ(listener->prompt(), nullptr);
    EXPECT_FALSE(listener->isVisible());
}

// Goes from the failed prompt to the report, copies it, repairs the feed and tries again. Schema
// version 2 is what makes the check fail, and the report has to quote the reason.
TEST_F(UpdateDialogTest, AFailureOffersAReportThatCanBeCopiedAndATryAgain) {
    index["schemaVersion"] = 2;
    UpdateController* controller = checkedController();
    ASSERT_NE(listener->prompt(), nullptr);
    click(listener->prompt()->action(QStringLiteral("View report")));
    UpdateDialogCard* report = listener->reportDialog();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->title(), QStringLiteral("Update failed"));
    EXPECT_EQ(report->content(), QStringLiteral("The update could not be completed. You can try again, copy a redacted "
                                                "local report, or send it through an app-owned reporting flow."));
    EXPECT_EQ(report->actionTexts(),
              (QStringList{QStringLiteral("Copy report"), QStringLiteral("Try again"), QStringLiteral("Close")}));

    auto* details = report->findChild<QPlainTextEdit*>(QStringLiteral("reportText"));
    auto* toggle = report->findChild<QToolButton*>(QStringLiteral("technicalDetails"));
    ASSERT_NE(details, nullptr);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Technical details"));
    // The details start folded away. isVisible() is also false while a parent is hidden, so the
    // check after the toggle proves that the report itself is on screen.
    EXPECT_FALSE(details->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(details->isVisible());
    // The details ask for the system's fixed-width font; which face the machine's font setup picks for
    // it (and whether Qt then calls that face fixed pitch) is the machine's business, not the app's.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(details->font().family(), fixed.family());
    EXPECT_EQ(details->font().styleHint(), fixed.styleHint());
    EXPECT_EQ(QFontInfo(details->font()).family(), QFontInfo(fixed).family());
    EXPECT_TRUE(details->toPlainText().startsWith(QStringLiteral("Update Problem Report")));
    EXPECT_TRUE(details->toPlainText().contains(QStringLiteral("Release index must include schemaVersion 3.")));

    click(report->action(QStringLiteral("Copy report")));
    // The clipboard has to hold exactly what the details show, so the user can read beforehand
    // what a pasted report will contain.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), details->toPlainText());

    // The feed is fixed meanwhile: trying again brings up the offer.
    index["schemaVersion"] = 3;
    publish();
    click(report->action(QStringLiteral("Try again")));
    // The click has to set Checking before it returns. If the state were still the failed one, the
    // wait would end at once and the offer would be missing below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->state() != UpdateState::Checking; }, 10000));
    settle();
    EXPECT_EQ(listener->reportDialog(), nullptr);
    ASSERT_NE(listener->prompt(), nullptr);
    EXPECT_EQ(listener->prompt()->content(), kOfferText);
}

TEST_F(UpdateDialogTest, CheckAgainThatFailsShowsTheFailedStateAgain) {
    server.serve("/app-archive.json", "down", 503, "text/plain");
    UpdateController* controller = makeController();
    // makeController() has just published the valid index under this path, so the error has to be
    // served after it to take effect.
    server.serve("/app-archive.json", "down", 503, "text/plain");
    // A failure of check(true) raises no prompt, while the checkAgain() that follows has to show
    // the same failure.
    QCoro::waitFor(controller->check(true));
    EXPECT_EQ(listener->prompt(), nullptr);
    controller->checkAgain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->state() == UpdateState::Failed; }, 10000));
    ASSERT_NE(listener->prompt(), nullptr);
    EXPECT_EQ(listener->prompt()->title(), QStringLiteral("Update failed"));
    click(listener->prompt()->action(QStringLiteral("Check again")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->state() == UpdateState::Failed; }, 10000));
    settle();
    ASSERT_NE(listener->prompt(), nullptr);
    EXPECT_EQ(listener->prompt()->content(), QStringLiteral("Please try again later."));
}

// The address comes from the feed, so the scheme decides: the https address reaches the opener
// once, the file address not at all.
TEST_F(UpdateDialogTest, DownloadLatestOpensOnlyAWebAddress) {
    for (const char* address : {"https://example.org/pewmark-setup", "file:///C:/Windows/System32/calc.exe"}) {
        SCOPED_TRACE(address);
        opened.clear();
        index["items"][0]["freshInstall"] = {{"downloadUrl", address}};
        checkedController();
        click(listener->prompt()->action(QStringLiteral("Download latest")));
        EXPECT_EQ(opened.size(), QString::fromUtf8(address).startsWith(QStringLiteral("https")) ? 1 : 0);
        listener.reset();
        settle();
    }
}

TEST_F(UpdateDialogTest, AViewAddedWhileAPromptIsOpenStaysBeneathIt) {
    // Mandatory, so that the click further down cannot close the prompt and the last check is
    // about stacking alone.
    index["items"][0]["mandatory"] = true;
    checkedController();
    ASSERT_NE(listener->prompt(), nullptr);
    // Qt stacks a new child above its older siblings, so this button would cover the update layer
    // unless the listener moves itself back to the top.
    auto* newView = new QPushButton(QStringLiteral("New view"), &window);
    newView->setGeometry(0, 0, 800, 600);
    newView->show();
    QSignalSpy newViewClicks(newView, &QPushButton::clicked);
    EXPECT_EQ(window.childAt(QPoint(5, 5)), listener.get());
    clickBeside();
    EXPECT_EQ(newViewClicks.count(), 0);
    EXPECT_NE(listener->prompt(), nullptr);
}
