// The interface in each language: how the language is chosen and kept, the texts of every screen
// read back in English, Traditional Chinese (Taiwan, Hong Kong) and Simplified Chinese, a switch
// while signed in, and the layouts at 1366 × 768 and 1024 × 768 with no text cut or overlapping, in
// each language and in a pseudo-language whose texts are 40 % longer. Screenshots of every screen
// go to $PEWMARK_SCREENSHOT_DIR (else tests/screenshots/i18n in the build tree) for a person to
// look at.

#include "input/hardware_keyboard_service.h"
#include "platform/app_language.h"
#include "platform/in_memory_preferences.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "screens/attendance_history_panel.h"
#include "screens/attendance_tab.h"
#include "screens/card_reader_test_dialog.h"
#include "screens/create_service_dialog.h"
#include "screens/login_screen.h"
#include "screens/record_tab.h"
#include "screens/region_church_selection_tab.h"
#include "store/offline_database.h"
#include "support/await_task.h"
#include "support/layout_check.h"
#include "support/portal_sim_runner.h"
#include "support/pseudo_translator.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"
#include "theme/app_theme.h"
#include "views/door_pin_dialog.h"
#include "views/failed_submissions_dialog.h"
#include "views/main_app.h"
#include "views/support_menu.h"
#include "widgets/check_in_again_dialog.h"
#include "widgets/language_menu.h"
#include "widgets/scan_result_display.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pewmark {
namespace {

using test::waitUntil;
using Step = RegionChurchSelectionTab::Step;

// --- Which language -------------------------------------------------------------------------------

TEST(AppLanguageTest, FollowsTheSystemsFirstLanguageItHas) {
    // Each row holds the system's list in order of preference and the language it must give. The
    // first entry that maps to a supported language wins: fr-FR then zh-HK gives Hong Kong because
    // French is passed over, while en-US then zh-TW stays English. No match, or an empty list,
    // gives English.
    const struct {
        QStringList uiLanguages;
        const char* language;
    } cases[] = {
        {{QStringLiteral("zh-TW")}, AppLanguage::kTaiwan},
        {{QStringLiteral("zh-Hant-TW"), QStringLiteral("zh-TW")}, AppLanguage::kTaiwan},
        {{QStringLiteral("zh-Hant")}, AppLanguage::kTaiwan},
        {{QStringLiteral("zh-HK")}, AppLanguage::kHongKong},
        {{QStringLiteral("zh-Hant-HK")}, AppLanguage::kHongKong},
        {{QStringLiteral("zh_MO")}, AppLanguage::kHongKong},
        {{QStringLiteral("zh-CN")}, AppLanguage::kSimplified},
        {{QStringLiteral("zh-Hans-CN")}, AppLanguage::kSimplified},
        {{QStringLiteral("zh-SG")}, AppLanguage::kSimplified},
        {{QStringLiteral("zh-Hans")}, AppLanguage::kSimplified},
        {{QStringLiteral("zh")}, AppLanguage::kSimplified},
        {{QStringLiteral("en-US"), QStringLiteral("zh-TW")}, AppLanguage::kEnglish},
        {{QStringLiteral("fr-FR"), QStringLiteral("zh-HK")}, AppLanguage::kHongKong},
        {{QStringLiteral("fr-FR"), QStringLiteral("de-DE")}, AppLanguage::kEnglish},
        {{}, AppLanguage::kEnglish},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message; without it a failed row shows only the two language
        // codes and not the list that led there.
        SCOPED_TRACE(c.uiLanguages.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(AppLanguage::forUiLanguages(c.uiLanguages), QLatin1String(c.language));
    }
}

// AppLanguage is one instance for the whole process, so a language left applied here would leak
// into the tests that run after. TearDown therefore goes back to English whatever the test chose.
class AppLanguageChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTraceSink([](const QString&) {});
    }
    void TearDown() override {
        AppLanguage::instance().apply(QString::fromLatin1(AppLanguage::kEnglish));
        setTraceSink({});
    }
};

// Loads the same store three times: empty, holding zh_HK, and holding a value that names no
// supported language. Only the second counts as a choice.
TEST_F(AppLanguageChoiceTest, AChoiceIsShownAtOnceKeptAndReadAtTheNextStart) {
    // Plays the part of the settings kept between two starts: the same object goes to every load,
    // so what one "run" writes the next one reads.
    auto preferences = std::make_shared<InMemoryPreferences>();
    test::await(AppLanguage::instance().load(preferences));
    EXPECT_FALSE(AppLanguage::instance().isChosen());
    // The expectation is worked out from the machine's own languages rather than fixed, so the
    // test passes on an English and on a Chinese system alike.
    EXPECT_EQ(AppLanguage::instance().current(), AppLanguage::forUiLanguages(QLocale::system().uiLanguages()));

    // choose() applies the language and also stores it, where apply() only applies it. The rest of
    // the test relies on that difference.
    test::await(AppLanguage::instance().choose(QString::fromLatin1(AppLanguage::kHongKong)));
    EXPECT_EQ(AppLanguage::instance().current(), QLatin1String(AppLanguage::kHongKong));
    // Asks the installed translator directly, with no window needed. This word tells the two
    // Traditional texts apart: Taiwan reads 教會 for the same source.
    EXPECT_EQ(QCoreApplication::translate("pewmark::MainApp", "Church"), QStringLiteral("堂會"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_HK")) << "dates and numbers follow";
    EXPECT_EQ(test::await(preferences->getString(QString::fromLatin1(AppLanguage::kPreferenceKey))),
              std::optional<QString>(QStringLiteral("zh_HK")));

    // The next start: the choice wins over the system.
    AppLanguage::instance().apply(QString::fromLatin1(AppLanguage::kEnglish));
    // The apply() just before has put English on without touching the store, so Hong Kong can only
    // come back from the stored value.
    test::await(AppLanguage::instance().load(preferences));
    EXPECT_EQ(AppLanguage::instance().current(), QLatin1String(AppLanguage::kHongKong));
    EXPECT_TRUE(AppLanguage::instance().isChosen());

    // A value from elsewhere (an older build, a hand edit) counts as no choice.
    test::await(preferences->setString(QString::fromLatin1(AppLanguage::kPreferenceKey), QStringLiteral("fr")));
    test::await(AppLanguage::instance().load(preferences));
    // An unusable value must also drop the Hong Kong choice still held from the load before, and
    // not merely leave it standing.
    EXPECT_FALSE(AppLanguage::instance().isChosen());
    EXPECT_EQ(AppLanguage::instance().current(), AppLanguage::forUiLanguages(QLocale::system().uiLanguages()));
}

TEST_F(AppLanguageChoiceTest, EnglishNeedsNoTranslatorAndKeepsItsTexts) {
    // Taiwan goes first so that there is a translator to take away again; starting from English,
    // the checks below would pass even if apply() never removed one.
    AppLanguage::instance().apply(QString::fromLatin1(AppLanguage::kTaiwan));
    AppLanguage::instance().apply(QString::fromLatin1(AppLanguage::kEnglish));
    EXPECT_EQ(QCoreApplication::translate("pewmark::MainApp", "Church"), QStringLiteral("Church"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
}

// Traditional text drawn with the Simplified face gets mainland glyph shapes.
TEST_F(AppLanguageChoiceTest, TheChineseFaceFollowsTheScript) {
    // English expects the Simplified face too, since Chinese names still appear in an English
    // interface and need some face to be drawn with.
    const struct {
        const char* language;
        const char* face;
    } cases[] = {
        {AppLanguage::kEnglish, "Noto Sans CJK SC"},
        {AppLanguage::kHongKong, "Noto Sans CJK HK"},
        {AppLanguage::kTaiwan, "Noto Sans CJK TC"},
        {AppLanguage::kSimplified, "Noto Sans CJK SC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        AppLanguage::instance().apply(QString::fromLatin1(c.language));
        // The font is asked for after apply(), because its family list depends on the language in
        // force at that moment.
        const QStringList families = AppTheme::lightTheme().font(TextRole::bodyMedium).families();
        // Qt tries the families in list order, so the first Noto CJK entry decides the glyph
        // shapes. Families of other names may stand before it without affecting the result.
        const auto firstChinese = std::find_if(families.cbegin(), families.cend(), [](const QString& family) {
            return family.startsWith(QLatin1String("Noto Sans CJK"));
        });
        // Stops here when no such family is listed, as the next line dereferences the iterator.
        ASSERT_NE(firstChinese, families.cend());
        EXPECT_EQ(*firstChinese, QLatin1String(c.face));
    }
}

// --- Every screen in every language, against the reference portal ----------------------------------

constexpr const char* kPseudo = "pseudo";

// What a few texts read in each language; the rest is seen in the screenshots.
struct Expected {
    // This code is used as it stands in several places: passed to AppLanguage, put in screenshot
    // and test names, and appended to "language_" to find the menu item. It must therefore match
    // the application's own codes; only the pseudo-language is handled apart.
    const char* language;
    const char* login;
    const char* username;
    const char* churchTab;
    const char* scannerTab;
    const char* recordTab;
    const char* stepOne;
    const char* complete;
    const char* checkedIn;
    const char* unknownCard;
    const char* searchTitle;
    const char* recordMode;
    const char* cancel;
};

// Values go by position, so they must keep the order of the fields in Expected. The row has a name
// of its own because the switch test starts from it.
const Expected kEnglish{"en",
                        "Login",
                        "Username",
                        "Church",
                        "Scanner",
                        "Record",
                        "Step 1: Select Region",
                        "Setup Complete!",
                        "Checked in",
                        "Card not recognised",
                        "Search & Check In",
                        "Record Mode",
                        "Cancel"};
// The pseudo row repeats the English source texts unchanged; expected() lengthens them at the time
// of comparison, so no stretched strings have to be written out here.
const Expected kExpected[] = {
    kEnglish,
    {"zh_TW", "登入", "使用者名稱", "教會", "簽到", "補登", "第 1 步：選擇區域", "設定完成！", "已簽到", "認不得這張卡",
     "搜尋並簽到", "補登模式", "取消"},
    {"zh_HK", "登入", "用戶名稱", "堂會", "簽到", "補登", "第 1 步：選擇地區", "設定完成！", "已簽到", "認不出這張卡",
     "搜尋並簽到", "補登模式", "取消"},
    {"zh_CN", "登录", "用户名", "教会", "签到", "补登", "第 1 步：选择区域", "设置完成！", "已签到", "无法识别这张卡",
     "搜索并签到", "补登模式", "取消"},
    {kPseudo, "Login", "Username", "Church", "Scanner", "Record", "Step 1: Select Region", "Setup Complete!",
     "Checked in", "Card not recognised", "Search & Check In", "Record Mode", "Cancel"},
};

// Turns a table text into what the screen should show. The local named english holds the row's own
// text, which is Chinese in a Chinese row. Only the pseudo row is changed, by the same lengthening
// routine that belongs to its translator, so both sides agree.
QString expected(const Expected& e, const char* text) {
    const QString english = QString::fromUtf8(text);
    return QLatin1String(e.language) == QLatin1String(kPseudo) ? test::PseudoTranslator::lengthen(english) : english;
}

struct Account {
    const char* username;
    const char* password;
};
// The walk through the setup relies on this account being shown the region step first and having a
// church and a service to pick below it.
constexpr Account kSuper{"superadmin", "demo-super-2026"};

// The variable for screenshots wins; otherwise the folder lies beside the test's temporary one.
// With PEWMARK_TEST_TMP at /build/tests/tmp the path becomes /build/tests/tmp/../screenshots/i18n,
// which cleanPath shortens to /build/tests/screenshots/i18n.
QString screenshotDir() {
    const QByteArray wanted = qgetenv("PEWMARK_SCREENSHOT_DIR");
    QDir dir;
    if (!wanted.isEmpty()) {
        dir.setPath(QString::fromLocal8Bit(wanted));
    } else {
        const QByteArray tmp = qgetenv("PEWMARK_TEST_TMP");
        dir.setPath(tmp.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(tmp));
        dir.setPath(dir.filePath(QStringLiteral("../screenshots/i18n")));
    }
    // Creates the folder with its parents and does nothing if it exists. The result is not looked
    // at here; a folder that can't be written shows up as a failed save in look().
    dir.mkpath(QStringLiteral("."));
    return QDir::cleanPath(dir.absolutePath());
}

// The parameter is a pair of language row and window size. Every test gets its own database,
// session and preferences, but all tests of a suite share one simulated portal.
class LanguageScreensTest : public ::testing::TestWithParam<std::tuple<Expected, QSize>> {
protected:
    // Runs once per suite, so attendance recorded by one parameter is still in the portal for the
    // next. LanguageSwitchTest inherits this function and so starts a portal of its own, after the
    // one before has been deleted.
    static void SetUpTestSuite() {
        setTraceSink([](const QString&) {});
        AppTheme::lightTheme().apply(*qApp);
        portal = new test::PortalSimRunner({QStringLiteral("--people"), QStringLiteral("40")});
        portal->start();
    }
    static void TearDownTestSuite() {
        delete portal;
        portal = nullptr;
        setTraceSink({});
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const Expected& e = language();
        // The pseudo-language is not known to AppLanguage. It is laid over English: English is
        // applied first, then the translator that stretches the source texts is installed on top.
        if (QLatin1String(e.language) == QLatin1String(kPseudo)) {
            AppLanguage::instance().apply(QString::fromLatin1(AppLanguage::kEnglish));
            pseudo = std::make_unique<test::PseudoTranslator>();
            // Qt does not take ownership of an installed translator, so the fixture keeps it alive
            // until TearDown has removed it.
            QCoreApplication::installTranslator(pseudo.get());
        } else {
            AppLanguage::instance().apply(QString::fromLatin1(e.language));
        }
        // As the window does on a change: the theme's Chinese face follows the language.
        AppTheme::lightTheme().apply(*qApp);
        // A fresh file in this test's temporary folder, so no cached people or waiting records
        // come over from another language.
        database = std::make_unique<OfflineDatabase>(dir.filePath(QStringLiteral("attendance_offline.sqlite")));
        auth = std::make_unique<AuthService>(std::make_shared<InMemorySecureStore>(), portal->baseUrl());
        ConnectivityService::Options options;
        options.watchPlatformNotifications = false;
        connectivity = std::make_unique<ConnectivityService>(portal->baseUrl(), nullptr, options);
        test::await(connectivity->initialize());
        // The later steps read regions, churches and people from the portal, so there is no point
        // in going on without a connection.
        ASSERT_TRUE(connectivity->isOnline());
    }

    void TearDown() override {
        // The window was given references to the services, so it has to go before they are
        // disposed of.
        window.reset();
        connectivity->dispose();
        auth->dispose();
        if (pseudo) {
            QCoreApplication::removeTranslator(pseudo.get());
        }
        AppLanguage::instance().apply(QString::fromLatin1(AppLanguage::kEnglish));
    }

    const Expected& language() const { return std::get<0>(GetParam()); }
    QSize size() const { return std::get<1>(GetParam()); }
    QString text(const char* english) const { return expected(language(), english); }

    // Signs in through the service first and builds the window afterwards, on a session that
    // already exists. Call it once per test and before find(), tab() or state(), since all of
    // these go through the window.
    void signIn() {
        test::await(auth->login(QString::fromLatin1(kSuper.username), QString::fromLatin1(kSuper.password)));
        MainApp::Options o;
        o.state.api.baseUrl = portal->baseUrl();
        o.state.api.peopleSearchAccessKey = QString::fromLatin1(test::PortalSimRunner::peopleSearchAccessKey);
        // The same store that the switch test hands to AppLanguage and later reads back.
        o.preferences = preferences;
        // A plain pointer to a fixture member; it stays valid because TearDown destroys the window
        // before the members go.
        o.keyboard = &keyboard;
        // Puts the real scanner and record tabs into the window; the parent passed in owns them.
        o.scannerTabFactory = [](AppState& state, QWidget* parent) -> QWidget* {
            return new AttendanceTab(state, parent);
        };
        o.recordTabFactory = [](AppState& state, QWidget* parent) -> QWidget* { return new RecordTab(state, parent); };
        window = std::make_unique<MainApp>(*auth, *connectivity, *database, o);
        window->resize(size());
        window->show();
        // The active window, as at the door: otherwise the "paused" banner covers the top of the pages.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Searches all descendants of the window by object name and gives null if there is none.
    template <typename T = QWidget> T* find(const QString& name) const { return window->findChild<T*>(name); }
    // Takes the first tile whose object name begins with the prefix, so a test need not know the
    // portal's ids. The prefix goes into a regular expression unescaped, so keep it to plain
    // characters. After ten seconds it returns what the last poll saw: null, or a tile that is
    // still hidden.
    QWidget* waitForTile(const QString& prefix) const {
        QWidget* tile = nullptr;
        waitUntil(
            [&] {
                const auto tiles = window->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^") + prefix));
                tile = tiles.isEmpty() ? nullptr : tiles.first();
                return tile && tile->isVisible();
            },
            10000);
        return tile;
    }
    // Looked up anew on every call and null while the page does not exist, which waitForStep()
    // takes as "not there yet".
    RegionChurchSelectionTab* tab() const {
        return window->findChild<RegionChurchSelectionTab*>(QStringLiteral("regionChurchSelectionTab"));
    }
    bool waitForStep(Step step) const {
        return waitUntil([&] { return tab() && tab()->currentStep() == step; }, 10000);
    }
    // A null widget is recorded as a failure and nothing is clicked, but the assertion leaves only
    // this helper; the calling test goes on to its next line.
    void click(QWidget* widget) const {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    AppState& state() const { return window->appState(); }

    // Looks at what is shown: nothing cut or overlapping, and a screenshot named after the screen.
    void look(QWidget* shown, const QString& screen) {
        // Only the main window needs this; lookAtDialog() has already waited for its dialog to be
        // exposed.
        if (shown == window.get() && !window->isActiveWindow()) {
            // A dialog just closed: the window is the active one again, as for the usher.
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        // Layouts that changed in answer to a resize settle over a few turns of the loop.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
        // Each problem is reported without stopping, so one run lists all of them and still saves
        // the picture that shows them.
        for (const QString& problem : test::cutOrOverlappingTexts(shown)) {
            ADD_FAILURE() << screen.toStdString() << ": " << problem.toStdString();
        }
        // For example zh_TW_1_region_1366x768.png. Language, screen and size are all in the name,
        // so the runs do not overwrite each other's pictures.
        const QString path = screenshotDir() + QStringLiteral("/%1_%2_%3x%4.png")
                                                   .arg(QLatin1String(language().language), screen)
                                                   .arg(size().width())
                                                   .arg(size().height());
        EXPECT_TRUE(shown->grab().save(path)) << path.toStdString();
    }
    // Uses show() and not exec(): a modal loop would keep the test from reaching the look and the
    // close. Dialogs made with new get the window as parent and are deleted with it at the latest.
    void lookAtDialog(QWidget* dialog, const QString& screen) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        look(dialog, screen);
        dialog->close();
    }

    static test::PortalSimRunner* portal;
    // Members are destroyed in reverse order, so the database below closes its file before this
    // folder is removed. Keep the folder declared ahead of it.
    QTemporaryDir dir;
    std::unique_ptr<test::PseudoTranslator> pseudo;
    std::unique_ptr<OfflineDatabase> database;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<ConnectivityService> connectivity;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    HardwareKeyboardService keyboard;
    std::unique_ptr<MainApp> window;
};

test::PortalSimRunner* LanguageScreensTest::portal = nullptr;

// One continuous walk: each screen is reached from the one before, and the scanner part needs the
// region, church and service chosen at the start. Moving a block changes the state the later ones
// see.
TEST_P(LanguageScreensTest, EveryScreenReadsInTheLanguageAndNothingIsCut) {
    {
        // Stands alone in its own scope and is gone before the main window opens. Nothing is typed
        // into it; signIn() goes through the service.
        LoginScreen login(*auth);
        login.resize(size());
        login.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
        EXPECT_EQ(login.findChild<QPushButton*>(QStringLiteral("loginButton"))->text(), text(language().login));
        // The field's label is read from its accessible name, the one a screen reader speaks, so
        // that text must be translated too.
        EXPECT_EQ(login.findChild<QLineEdit*>(QStringLiteral("usernameField"))->accessibleName(),
                  text(language().username));
        look(&login, QStringLiteral("login"));
    }

    signIn();
    auto* tabs = find<QTabBar>(QStringLiteral("mainTabBar"));
    EXPECT_EQ(tabs->tabText(MainApp::churchTab), text(language().churchTab));
    EXPECT_EQ(tabs->tabText(MainApp::scannerTab), text(language().scannerTab));
    EXPECT_EQ(tabs->tabText(MainApp::recordTab), text(language().recordTab));
    // The tiles arrive from the portal some time after the window is shown; waiting for one keeps
    // the title check and the picture from catching an empty page.
    ASSERT_NE(waitForTile(QStringLiteral("regionCard_")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("stepTitle"))->text(), text(language().stepOne));
    look(window.get(), QStringLiteral("1_region"));
    click(waitForTile(QStringLiteral("regionCard_")));
    ASSERT_TRUE(waitForStep(Step::church));
    // The step can change before its tiles are there, hence one wait for the step and another for
    // the first tile.
    ASSERT_NE(waitForTile(QStringLiteral("churchCard_")), nullptr);
    look(window.get(), QStringLiteral("2_church"));
    click(waitForTile(QStringLiteral("churchCard_")));
    ASSERT_TRUE(waitForStep(Step::service));
    ASSERT_NE(waitForTile(QStringLiteral("serviceCard_")), nullptr);
    look(window.get(), QStringLiteral("3_service"));
    lookAtDialog(new CreateServiceDialog(state(), window.get()), QStringLiteral("dialog_create_service"));
    click(waitForTile(QStringLiteral("serviceCard_")));
    ASSERT_TRUE(waitForStep(Step::completed));
    EXPECT_EQ(find<QLabel>(QStringLiteral("setupCompleteTitle"))->text(), text(language().complete));
    look(window.get(), QStringLiteral("4_complete"));

    // The scanner with each outcome: recorded, too soon again, a card nobody has.
    ASSERT_TRUE(waitUntil([&] { return state().peopleDirectoryStatus().updatedAt.has_value(); }, 20000));
    // Another member in each run: the portal keeps what the runs before recorded.
    static int runs = 0;
    std::optional<CachedPeopleData> member;
    // The count lives across parameters: the first run skips nobody and takes the first member
    // with a card, the third starts at 2 and takes the third. The directory must thus hold at
    // least as many members with cards as there are runs.
    int skip = runs++;
    for (const CachedPeopleData& person : test::await(database->searchPeopleCache(QString()))) {
        // The order of the conditions matters: skip goes down only for somebody who has a card, so
        // people without one do not use up a turn.
        if (person.nfcNumber && !person.nfcNumber->isEmpty() && skip-- == 0) {
            member = person;
            break;
        }
    }
    ASSERT_TRUE(member.has_value()) << "the directory has members with cards";
    window->setCurrentTab(MainApp::scannerTab);
    auto* scanner = window->findChild<AttendanceTab*>();
    ASSERT_NE(scanner, nullptr);
    auto* result = scanner->findChild<ScanResultDisplay*>();
    ASSERT_NE(result, nullptr);
    look(window.get(), QStringLiteral("5_scanner_idle"));
    // Hands the card number straight to the state, past the keyboard service, so the outcome
    // doesn't depend on typing speed or focus.
    test::await(state().processCardInput(*member->nfcNumber));
    ASSERT_TRUE(waitUntil([&] { return result->look() == ScanResultDisplay::Look::recorded; }));
    // The wording may stand in either line of the display, so both are searched and both are
    // printed on failure.
    EXPECT_TRUE(result->detail().contains(text(language().checkedIn)) ||
                result->title().contains(text(language().checkedIn)))
        << result->title().toStdString() << " / " << result->detail().toStdString();
    look(window.get(), QStringLiteral("6_scanner_recorded"));
    // The same card straight after the first time brings up the "again" outcome. Only its layout
    // is checked here, not its words.
    test::await(state().processCardInput(*member->nfcNumber));
    look(window.get(), QStringLiteral("7_scanner_again"));
    test::await(state().processCardInput(QStringLiteral("NOSUCHCARD42")));
    // Until the new outcome is drawn the display still holds the one before, so the wait is on the
    // text itself.
    ASSERT_TRUE(waitUntil([&] {
        return result->detail().contains(text(language().unknownCard)) ||
               result->title().contains(text(language().unknownCard));
    })) << result->title().toStdString()
        << " / " << result->detail().toStdString();
    look(window.get(), QStringLiteral("8_scanner_unknown"));

    // People search, with the name of the member just recorded.
    auto* search = scanner->findChild<QLineEdit*>(QStringLiteral("peopleSearch"));
    ASSERT_NE(search, nullptr);
    // The Chinese name comes first, then the English one. If a member had neither, nothing would
    // be typed and the wait for results below would fail.
    const QString name = member->chineseName.value_or(member->englishName.value_or(QString()));
    // Typed as a keyboard with an input method types it.
    for (const QChar c : name.left(1)) {
        // A Chinese character has no key code of its own, so the event carries it as text under
        // Key_unknown. One character is enough to bring up matches.
        QTest::sendKeyEvent(QTest::Press, search, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, search, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ASSERT_TRUE(waitUntil([&] { return !state().searchResults().isEmpty(); }, 10000));
    look(window.get(), QStringLiteral("9_people_search"));

    // The dialogs over the scanner.
    auto* panel = scanner->findChild<AttendanceHistoryPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return !state().todayAttendance().isEmpty() || !state().fetchedAttendance().isEmpty(); }));
    // The record just made can be in either list, depending on whether it is held locally or has
    // been fetched; today's list is preferred. It is copied, so a refresh of the lists can't
    // change it under the dialog.
    const AttendanceRecord record =
        state().todayAttendance().isEmpty() ? state().fetchedAttendance().first() : state().todayAttendance().first();
    // Opens the dialog and returns, which lets the lines below find it by name. It is only looked
    // at and closed, so no record is deleted.
    panel->showDeleteDialog(record);
    auto* deleteDialog = window->findChild<QDialog*>(QStringLiteral("deleteDialog"));
    ASSERT_NE(deleteDialog, nullptr);
    EXPECT_EQ(deleteDialog->findChild<QPushButton*>(QStringLiteral("deleteCancel"))->text(), text(language().cancel));
    lookAtDialog(deleteDialog, QStringLiteral("dialog_delete_record"));
    // The action to run on confirming is empty, since the dialog is closed without an answer.
    lookAtDialog(new CheckInAgainDialog(
                     name, QStringLiteral("10:03"), [] {}, window.get()),
                 QStringLiteral("dialog_check_in_again"));
    lookAtDialog(new DoorPinDialog(DoorPinDialog::Purpose::choose, window.get()), QStringLiteral("dialog_door_pin"));
    window->openCardReaderTest();
    auto* reader = window->findChild<CardReaderTestDialog*>();
    ASSERT_NE(reader, nullptr);
    lookAtDialog(reader, QStringLiteral("dialog_card_reader"));
    auto* support = window->findChild<SupportMenu*>();
    ASSERT_NE(support, nullptr);
    FailedSubmissionsDialog* failed = support->openFailedSubmissions();
    // The summary is filled in some time after the dialog opens; a look before that would measure
    // and save an empty label.
    ASSERT_TRUE(waitUntil(
        [&] { return !failed->findChild<QLabel*>(QStringLiteral("failedSubmissionsSummary"))->text().isEmpty(); }));
    lookAtDialog(failed, QStringLiteral("dialog_failed_submissions"));

    // The record tab.
    window->setCurrentTab(MainApp::recordTab);
    auto* recordTab = window->findChild<RecordTab*>();
    ASSERT_NE(recordTab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return recordTab->isVisible(); }));
    look(window.get(), QStringLiteral("10_record"));
}

// Five language rows times two sizes make ten runs.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageScreensTest,
                         ::testing::Combine(::testing::ValuesIn(kExpected),
                                            ::testing::Values(QSize(1366, 768), QSize(1024, 768))),
                         [](const ::testing::TestParamInfo<std::tuple<Expected, QSize>>& info) {
                             // Builds names such as zh_TW_1366x768, so a single language and size
                             // can be picked with a test filter. Only letters, digits and
                             // underscores occur in them, as GoogleTest asks.
                             const QSize size = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).language) + "_" + std::to_string(size.width()) +
                                    "x" + std::to_string(size.height());
                         });

// Switched while signed in: the window keeps its session and selection and reads in the new language.
class LanguageSwitchTest : public LanguageScreensTest {};

TEST_P(LanguageSwitchTest, TheOpenWindowTakesAnotherLanguageWithoutARestart) {
    // Hands AppLanguage the store that later choices are written to, as choosing takes none
    // itself. Loading an empty store also puts on the system's language, so the apply() for the
    // starting language must come after it.
    test::await(AppLanguage::instance().load(preferences));
    AppLanguage::instance().apply(QString::fromLatin1(language().language));
    signIn();
    click(waitForTile(QStringLiteral("regionCard_")));
    click(waitForTile(QStringLiteral("churchCard_")));
    click(waitForTile(QStringLiteral("serviceCard_")));
    ASSERT_TRUE(waitForStep(Step::completed));
    // The id is kept rather than the service object, so the comparison holds even if the switch
    // replaces that object.
    const std::int64_t service = state().selectedService()->id();
    auto* menu = window->findChild<LanguageMenu*>();
    ASSERT_NE(menu, nullptr);
    // The switches follow on from each other: English to Taiwan, then Hong Kong, then Simplified,
    // so two of them go from Chinese to Chinese. The pseudo-language is left out, as it is not one
    // of the application's languages, and so is the language the window started in.
    for (const Expected& e : kExpected) {
        if (QLatin1String(e.language) == QLatin1String(kPseudo) ||
            QLatin1String(e.language) == QLatin1String(language().language)) {
            continue;
        }
        SCOPED_TRACE(e.language);
        // As the usher does it: the item in the support menu's language menu.
        auto* item = menu->findChild<QAction*>(QStringLiteral("language_") + QLatin1String(e.language));
        ASSERT_NE(item, nullptr);
        // Fires the action as a click would, without having to open the menu on screen.
        item->trigger();
        // The church tab is the text to wait for because it differs at every switch: 教會, 堂會, 教会.
        // The record tab reads 補登 in both Traditional languages and would match before anything
        // had changed.
        ASSERT_TRUE(waitUntil([&] {
            // Compared with the row of the loop and not through text(), which answers for the
            // language the test started in.
            return find<QTabBar>(QStringLiteral("mainTabBar"))->tabText(MainApp::churchTab) ==
                   QString::fromUtf8(e.churchTab);
        }));
        EXPECT_EQ(find<QTabBar>(QStringLiteral("mainTabBar"))->tabText(MainApp::recordTab),
                  QString::fromUtf8(e.recordTab));
        // The label may be absent for a moment during the switch, so null counts as "not yet" and
        // is polled again.
        ASSERT_TRUE(waitUntil([&] {
            auto* title = find<QLabel>(QStringLiteral("setupCompleteTitle"));
            return title && title->text() == QString::fromUtf8(e.complete);
        }));
        EXPECT_EQ(state().selectedService()->id(), service) << "the same session and selection";
        EXPECT_TRUE(item->isChecked());
        // Stored under the same code as in the table, zh_TW for instance, which a later load()
        // reads back as a choice.
        EXPECT_EQ(test::await(preferences->getString(QString::fromLatin1(AppLanguage::kPreferenceKey))),
                  std::optional<QString>(QString::fromLatin1(e.language)))
            << "kept for the next start";
    }
}

INSTANTIATE_TEST_SUITE_P(FromEnglish, LanguageSwitchTest,
                         ::testing::Values(std::make_tuple(kEnglish, QSize(1366, 768))),
                         [](const ::testing::TestParamInfo<std::tuple<Expected, QSize>>&) {
                             // A fixed name is enough because the suite has a single parameter; a
                             // second one would need a name of its own, as they must be unique.
                             return std::string("en");
                         });

} // namespace
} // namespace pewmark
