// The door as the usher meets it: the real main window with the real scanner and record pages over
// a real store and session, a card reader's bursts through the real key capture, and the sound
// each result makes. Screenshots at the door PCs' usual screen sizes.

#include "attendance_views_fixtures.h"
#include "input/hardware_keyboard_service.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/sound_output.h"
#include "platform/trace.h"
#include "platform/wav_file.h"
#include "portal/auth_service.h"
#include "screens/attendance_history_panel.h"
#include "screens/attendance_tab.h"
#include "screens/login_screen.h"
#include "screens/record_tab.h"
#include "store/offline_database.h"
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"
#include "theme/app_theme.h"
#include "views/main_app.h"
#include "views/outcome_sounds.h"
#include "widgets/result_flash.h"
#include "widgets/scan_result_display.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using Look = ScanResultDisplay::Look;
using Sound = OutcomeSounds::Sound;
using test::waitUntil;

const std::string kLoginReply = R"({"access":"a.b.c","refresh":"d.e.f","user_type":"superadmin","username":"alice"})";
const std::string kEmptyPage = R"({"count":0,"next":null,"previous":null,"results":[]})";

// Keeps what it was asked to play.
class RecordingSoundOutput final : public SoundOutput {
public:
    void play(const QByteArray& wav) override { played.push_back(wav); }
    bool accepts(const QByteArray& wav) const override { return WavFile::parse(wav).has_value(); }
    std::vector<QByteArray> played;
};

// A reader's burst: keys 5 ms apart, then Enter, through the key capture as the filter feeds it.
void readerBurst(HardwareKeyboardService& keyboard, const QString& card, qint64& clockMs) {
    for (const QChar c : card) {
        keyboard.handleKeyboardEvent({.kind = KeyboardEvent::Kind::Down, .text = QString(c), .timeMs = clockMs});
        clockMs += 5;
    }
    keyboard.handleKeyboardEvent(
        {.kind = KeyboardEvent::Kind::Down, .key = KeyboardEvent::Key::Enter, .text = QString(), .timeMs = clockMs});
    clockMs += 5'000; // the next tap is a new burst
}

class DoorResultTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTheme::lightTheme().apply(*qApp);
        setTraceSink([](const QString&) {});
        ASSERT_TRUE(dir.isValid());
        server.script("POST", "/auth/login/", {{200, kLoginReply}});
        server.setHandler([](const httplib::Request& request, httplib::Response& response) {
            response.status = request.method == "HEAD" ? 200 : 404;
            response.set_content(R"({"detail":"Not found."})", "application/json");
        });
        freshStore(QStringLiteral("attendance_offline.sqlite"));
        store = std::make_shared<InMemorySecureStore>();
        auth = std::make_unique<AuthService>(store, server.baseUrl());
        // Full volume: what is played is then the bundled file itself.
        test::await(preferences->setInt(QString::fromLatin1(OutcomeSounds::volumeKey), 100));
    }

    void TearDown() override {
        window.reset();
        if (connectivity) {
            connectivity->dispose();
        }
        auth->dispose();
        setTraceSink({});
    }

    // An empty queue with two card holders cached.
    void freshStore(const QString& name) {
        database = std::make_unique<OfflineDatabase>(dir.filePath(name));
        test::await(database->cachePeople(
            {CachedPeopleCompanion{.id = 42,
                                   .chineseName = std::optional<QString>(QStringLiteral("陳大文")),
                                   .nfcNumber = std::optional<QString>(QStringLiteral("CARD0042"))},
             CachedPeopleCompanion{.id = 43,
                                   .chineseName = std::optional<QString>(QStringLiteral("李小明")),
                                   .nfcNumber = std::optional<QString>(QStringLiteral("CARD0043"))}}));
    }

    void open(QSize size, bool online = true, int savedVolume = 100) {
        ConnectivityService::Options options;
        options.watchPlatformNotifications = false;
        options.probeTimeout = 2s;
        connectivity = std::make_unique<ConnectivityService>(
            online ? server.baseUrl() : QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr, options);
        test::await(connectivity->initialize());
        test::await(auth->login(QStringLiteral("alice"), QStringLiteral("pw")));
        MainApp::Options o;
        o.state.api.baseUrl = server.baseUrl();
        o.state.api.requestTimeout = 5s;
        o.preferences = preferences;
        o.keyboard = &keyboard;
        o.soundOutput = sounds;
        o.churchTabFactory = [](AppState&, QWidget* parent) { return new QLabel(QStringLiteral("church"), parent); };
        o.scannerTabFactory = [](AppState& state, QWidget* parent) -> QWidget* {
            return new AttendanceTab(state, parent);
        };
        o.recordTabFactory = [](AppState& state, QWidget* parent) -> QWidget* { return new RecordTab(state, parent); };
        window = std::make_unique<MainApp>(*auth, *connectivity, *database, std::move(o));
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->appState().selection().choose(test::kViewsChurch, test::kViewsService);
        window->appState().notify();
        // The saved volume is read in the background.
        ASSERT_TRUE(waitUntil([&] { return window->sounds().volume() == savedVolume; }));
    }

    ScanResultDisplay* pad() const { return window->findChild<ScanResultDisplay*>(QStringLiteral("landingPad")); }

    // The card's outcome, once the scan it starts has finished.
    void tap(const QString& card) {
        const std::uint64_t before = window->appState().lastOutcome() ? window->appState().lastOutcome()->serial : 0;
        readerBurst(keyboard, card, keyClockMs);
        // The capture hands a card over after the input pause; the hub then looks it up.
        ASSERT_TRUE(waitUntil([&] {
            return window->appState().lastOutcome() && window->appState().lastOutcome()->serial > before &&
                   !window->appState().isProcessingAttendance();
        }));
    }

    QTemporaryDir dir;
    test::ScriptedServer server;
    std::unique_ptr<OfflineDatabase> database;
    std::shared_ptr<InMemorySecureStore> store;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<ConnectivityService> connectivity;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<RecordingSoundOutput> sounds = std::make_shared<RecordingSoundOutput>();
    HardwareKeyboardService keyboard;
    qint64 keyClockMs = 1'000'000;
    std::unique_ptr<MainApp> window;
};

// Every outcome at the door, tapped through the key capture: one display tells it in its colour
// and words, its sound is played once as it is told, the name is read from a step away (larger
// than the window's title) and the records list never moves.
TEST_F(DoorResultTest, EachOutcomeIsShownAndHeardOnTheRealWindowAtEachScreenSize) {
    const test::ScopedTimeZone zone("HKT-8");
    const QSize sizes[] = {{1366, 768}, {1920, 1080}, {1024, 768}};
    for (const QSize size : sizes) {
        const QString sizeName = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(sizeName.toStdString());
        window.reset();
        if (connectivity) {
            connectivity->dispose();
        }
        freshStore(sizeName + QStringLiteral(".sqlite"));
        sounds->played.clear();
        open(size);
        window->setCurrentTab(MainApp::scannerTab);
        ASSERT_TRUE(waitUntil([&] { return pad() && pad()->isVisible(); }));
        auto* tab = window->findChild<AttendanceTab*>();
        QWidget* records = tab->panel()->recordsList()->parentWidget()->parentWidget();
        // Where the records lie once the page is laid out, before any tap.
        ASSERT_TRUE(
            waitUntil([&] { return tab->panel()->mapTo(window.get(), QPoint()).x() > 0 || !tab->isWideLayout(); }));
        QCoreApplication::processEvents();
        const QPoint recordsAt = records->mapTo(window.get(), QPoint());
        const int titlePixels =
            QFontInfo(window->findChild<QLabel*>(QStringLiteral("headerTitle"))->font()).pixelSize();

        const struct {
            const char* what;
            std::function<void()> act;
            Look look;
            QString title;
            QString detail;
            Sound sound;
        } steps[] = {
            {"recorded", [&] { tap(QStringLiteral("CARD0042")); }, Look::recorded, QStringLiteral("陳大文"),
             QStringLiteral("Checked in · Grace Church"), Sound::recorded},
            {"unknown_card", [&] { tap(QStringLiteral("UNKNOWN99")); }, Look::refused,
             QStringLiteral("Card not recognised"), QStringLiteral("Card: UNKNOWN99"), Sound::refused},
            {"double_tap", [&] { tap(QStringLiteral("CARD0042")); }, Look::alreadyRecorded, QStringLiteral("陳大文"),
             QString(), Sound::alreadyIn},
            {"by_hand",
             [&] {
                 test::await(window->appState().submitManualAttendance(test::viewsPerson(7, QStringLiteral("王小美"))));
             },
             Look::recorded, QStringLiteral("王小美"), QStringLiteral("Checked in by hand · Grace Church"),
             Sound::recorded},
            {"visitor",
             [&] { test::await(window->appState().submitNewPersonAttendance(QStringLiteral("新朋友"), QString())); },
             Look::recorded, QStringLiteral("新朋友"), QStringLiteral("Visitor registered · Grace Church"),
             Sound::recorded},
        };
        std::size_t heard = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.act();
            // Told and heard the moment the hub tells it: no timer, no repaint in between.
            EXPECT_EQ(pad()->look(), step.look);
            EXPECT_EQ(pad()->title(), step.title);
            if (!step.detail.isEmpty()) {
                EXPECT_EQ(pad()->detail(), step.detail);
            } else {
                EXPECT_TRUE(pad()->detail().startsWith(QStringLiteral("Already checked in at ")))
                    << pad()->detail().toStdString();
            }
            ASSERT_EQ(sounds->played.size(), ++heard);
            EXPECT_EQ(sounds->played.back(), OutcomeSounds::wav(step.sound));
            if (step.look != Look::refused) {
                auto* title = pad()->findChild<QLabel*>(QStringLiteral("scanResultTitle"));
                EXPECT_GT(QFontInfo(title->font()).pixelSize(), titlePixels) << "the name is smaller than the title";
            }
            QCoreApplication::processEvents();
            EXPECT_EQ(records->mapTo(window.get(), QPoint()), recordsAt) << "the records list moved";
            EXPECT_TRUE(window->rect().contains(QRect(pad()->mapTo(window.get(), QPoint()), pad()->size())))
                << "the result is not all on screen";
            EXPECT_TRUE(window->grab().save(
                test::viewsScreenshotPath(QStringLiteral("door_%1_%2").arg(sizeName, QString::fromLatin1(step.what)))));
        }
    }
}

TEST_F(DoorResultTest, SavedOfflineSaysItWillUpload) {
    open({1366, 768}, false);
    window->setCurrentTab(MainApp::scannerTab);
    ASSERT_TRUE(waitUntil([&] { return pad() && pad()->isVisible(); }));
    tap(QStringLiteral("CARD0042"));
    EXPECT_EQ(pad()->look(), Look::recorded);
    EXPECT_EQ(pad()->detail(), QStringLiteral("Checked in · saved — will upload · Grace Church"));
    EXPECT_EQ(sounds->played.back(), OutcomeSounds::wav(Sound::recorded));
    EXPECT_TRUE(window->grab().save(test::viewsScreenshotPath(QStringLiteral("door_1366x768_saved_offline"))));
}

// A reader types into whatever has the keyboard: while another window is active the loud banner
// says so before the tap, and clicking it brings the scanner back.
TEST_F(DoorResultTest, ScannerPausedBannerWhileTheWindowIsNotActive) {
    open({1366, 768});
    window->setCurrentTab(MainApp::scannerTab);
    ASSERT_TRUE(waitUntil([&] { return pad() && pad()->isVisible(); }));
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    EXPECT_FALSE(window->isScannerPausedShown());

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return !window->isActiveWindow(); }));
    ASSERT_TRUE(waitUntil([&] { return window->isScannerPausedShown(); }));
    auto* banner = window->findChild<QPushButton*>(QStringLiteral("scannerPausedBanner"));
    EXPECT_EQ(banner->text(), QStringLiteral("Scanner paused — click here to scan"));
    EXPECT_EQ(banner->width(), window->width()) << "across the whole window";
    EXPECT_TRUE(window->grab().save(test::viewsScreenshotPath(QStringLiteral("door_1366x768_scanner_paused"))));

    QTest::mouseClick(banner, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    EXPECT_TRUE(waitUntil([&] { return !window->isScannerPausedShown(); }));
    EXPECT_TRUE(waitUntil([&] { return pad()->input()->hasFocus(); })) << "the card field has the keyboard again";
}

// A tap while the Church tab is shown is told over it, and heard, without moving the tab.
TEST_F(DoorResultTest, AScanOnTheChurchTabIsToldOverIt) {
    open({1366, 768});
    window->setCurrentTab(MainApp::churchTab);
    ScanResultDisplay* result = window->churchResultDisplay();
    EXPECT_FALSE(result->isVisible());
    tap(QStringLiteral("CARD0042"));
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->look(), Look::recorded);
    EXPECT_EQ(result->title(), QStringLiteral("陳大文"));
    EXPECT_EQ(sounds->played.size(), 1u);
    EXPECT_TRUE(window->rect().contains(result->geometry()));
    EXPECT_TRUE(window->grab().save(test::viewsScreenshotPath(QStringLiteral("door_1366x768_church_tab"))));
    // Not over the scanner tab, which has its own.
    window->setCurrentTab(MainApp::scannerTab);
    EXPECT_FALSE(result->isVisible());
}

// On the record tab a tap is recorded for the chosen moment, and the result says which.
TEST_F(DoorResultTest, AScanOnTheRecordTabSaysTheChosenDate) {
    open({1366, 768});
    window->setCurrentTab(MainApp::recordTab);
    RecordTab* tab = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tab = window->findChild<RecordTab*>();
        return tab && tab->isVisible() && window->appState().scanTimeOverride().has_value();
    }));
    tab->chooseDate(QDate(2025, 3, 2));
    tab->chooseTime(QTime(9, 5));
    ScanResultDisplay* result = tab->resultDisplay();
    EXPECT_EQ(result->title(), QStringLiteral("Tap a card to record it for 3/2/2025 09:05"));
    tap(QStringLiteral("CARD0043"));
    EXPECT_EQ(result->look(), Look::recorded);
    EXPECT_EQ(result->title(), QStringLiteral("李小明"));
    EXPECT_TRUE(result->detail().contains(QStringLiteral("for 3/2/2025 09:05"))) << result->detail().toStdString();
    EXPECT_EQ(sounds->played.size(), 1u);
    EXPECT_TRUE(window->grab().save(test::viewsScreenshotPath(QStringLiteral("door_1366x768_record_tab"))));
}

// The header's sound menu mutes the sounds and sets their volume, and both are there after a restart.
TEST_F(DoorResultTest, MuteAndVolumeFromTheHeaderAreKeptAcrossRestarts) {
    open({1366, 768});
    auto* mute = window->findChild<QAction*>(QStringLiteral("soundMuteAction"));
    auto* volume = window->findChild<QSlider*>(QStringLiteral("soundVolumeSlider"));
    ASSERT_NE(mute, nullptr);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->value(), 100);
    volume->setValue(40);
    mute->trigger();
    EXPECT_TRUE(window->sounds().isMuted());
    tap(QStringLiteral("CARD0042"));
    EXPECT_TRUE(sounds->played.empty()) << "muted";
    ASSERT_TRUE(waitUntil(
        [&] { return test::await(preferences->getBool(QString::fromLatin1(OutcomeSounds::mutedKey))) == true; }));

    // The next sign-in (a new window) reads them back.
    window.reset();
    connectivity->dispose();
    open({1366, 768}, true, 40);
    ASSERT_TRUE(waitUntil([&] { return window->sounds().isMuted(); }));
    EXPECT_EQ(window->sounds().volume(), 40);
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("soundMuteAction"))->isChecked());
}

// The optional wash of colour over the whole window: off until chosen, then one per result, in
// the result's colour, gone by itself and never in the way of a click.
TEST_F(DoorResultTest, TheOptionalWindowFlashTakesEachResultsColour) {
    open({1366, 768});
    window->setCurrentTab(MainApp::scannerTab);
    ResultFlash* flash = window->resultFlash();
    tap(QStringLiteral("CARD0042"));
    EXPECT_FALSE(flash->isVisible()) << "off by default";

    window->findChild<QAction*>(QStringLiteral("resultFlashAction"))->trigger();
    EXPECT_TRUE(flash->isFlashing());
    tap(QStringLiteral("UNKNOWN99"));
    EXPECT_TRUE(flash->isVisible());
    EXPECT_EQ(flash->geometry(), window->rect());
    EXPECT_TRUE(flash->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(waitUntil([&] { return flash->colour().isValid(); }));
    EXPECT_EQ(flash->colour(), AppTheme::status(StatusKind::error).main);
    EXPECT_TRUE(window->grab().save(test::viewsScreenshotPath(QStringLiteral("door_1366x768_flash_refused"))));
    EXPECT_TRUE(waitUntil([&] { return !flash->isVisible(); }, 3000));
    EXPECT_TRUE(waitUntil(
        [&] { return test::await(preferences->getBool(QString::fromLatin1(OutcomeSounds::flashKey))) == true; }));
}

// Before anyone is signed in a card cannot be recorded: the login screen says so.
TEST(LoginCardNoticeTest, ACardReadOnTheLoginScreenSaysSignInFirst) {
    AppTheme::lightTheme().apply(*qApp);
    test::ScriptedServer server;
    auto auth = std::make_unique<AuthService>(std::make_shared<InMemorySecureStore>(), server.baseUrl());
    HardwareKeyboardService keyboard;
    LoginScreen screen(*auth, nullptr, &keyboard);
    screen.resize(1366, 768);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    EXPECT_FALSE(screen.isCardNoticeShown());
    qint64 clock = 1'000;
    readerBurst(keyboard, QStringLiteral("CARD0042"), clock);
    ASSERT_TRUE(waitUntil([&] { return screen.isCardNoticeShown(); }));
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("loginCardNoticeText"))->text(),
              QStringLiteral("Sign in to record cards"));
    EXPECT_TRUE(screen.grab().save(test::viewsScreenshotPath(QStringLiteral("login_1366x768_card_read"))));
    auth->dispose();
}

} // namespace
} // namespace pewmark
