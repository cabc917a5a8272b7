// The support log after a whole door session against the reference portal (sign-in, people
// directory refresh and an online search, card scans synced, sign-out): the lines support needs
// are there, and no token, password, access key or personal data from a reply body is.

#include "platform/sqlite_connection.h"
#include "platform/support_log.h"
#include "platform/trace.h"
#include "support/app_state_harness.h"
#include "support/await_task.h"
#include "support/portal_fixture.h"
#include "support/portal_sim_runner.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::PortalSimRunner;
using test::waitUntil;

// The sign-in and the password searched for at the end both come from this account. The expected
// login line spells out its user name, so changing the account means changing that text too.
constexpr test::PortalAccount kAccount = test::kChurchAdmin;

// Joins the files lying directly in the directory, so the search does not depend on how many files
// the log is split into. One that cannot be opened adds nothing; if the result is empty, the
// test's checks for expected lines fail.
QByteArray allLogFiles(const QString& directory) {
    QByteArray bytes;
    for (const QFileInfo& info : QDir(directory).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            bytes += file.readAll();
        }
    }
    return bytes;
}

class SupportLogSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(logDir.isValid());
        ASSERT_TRUE(dataDir.isValid());
        routeTraceToLogging();
        SupportLog::Options options;
        options.directory = logDir.path();
        ASSERT_TRUE(SupportLog::install(options));
        sim.start();
    }
    // GoogleTest calls this even when an ASSERT in SetUp failed. The log and the trace sink are
    // set through calls outside the fixture, so they have to be undone here before another test
    // runs.
    void TearDown() override {
        SupportLog::uninstall();
        setTraceSink({});
    }

    PortalSimRunner sim{{QStringLiteral("--people"), QStringLiteral("60")}};
    QTemporaryDir logDir;
    QTemporaryDir dataDir;
};

TEST_F(SupportLogSessionTest, ASessionLeavesItsStoryButNoSecretOrPersonalDataInTheLog) {
    AppState::Options options = test::portalOptions();
    options.api.requestTimeout = 10s;
    // Held in an optional so that the test can destroy the harness before it reads the log.
    std::optional<test::AppStateHarness> harness(std::in_place, sim.baseUrl(), dataDir.path(), options);
    AppState& state = harness->state();

    const AuthUser user = test::signIn(*harness, kAccount);
    state.initialize(user);
    // The next line takes front() of the list, which must not be empty.
    ASSERT_TRUE(waitUntil([&] { return !state.services().isEmpty() && !state.isLoadingServices(); }, 10000));
    await(state.selectService(state.services().front()));

    // The directory arrives in reply bodies full of names, phone numbers and e-mail addresses.
    await(state.syncPeopleCache());
    struct Person {
        QString chineseName, englishName, phone, email, card;
    };
    std::vector<Person> people;
    {
        // Reads the store through its own connection, closed at the end of this block before
        // scanning starts. The query asks for a card to scan and a non-empty phone and English
        // name to search for; an e-mail address may be empty.
        SqliteConnection raw(dataDir.filePath(QStringLiteral("attendance_offline.sqlite")));
        SqliteStatement s = raw.prepare("SELECT chinese_name, english_name, hp, email, nfc_number FROM cached_people "
                                        "WHERE nfc_number IS NOT NULL AND hp <> '' AND english_name <> '' LIMIT 5");
        while (s.step()) {
            people.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)});
        }
    }
    // Guards people[1] below, and keeps the secrets check from passing on too few people.
    ASSERT_EQ(people.size(), 5u);
    // An online search sends the access key and gets people back.
    EXPECT_FALSE(await(state.findPeople(people[1].englishName.left(4))).isEmpty());

    for (const Person& person : people) {
        await(state.processCardInput(person.card));
        ASSERT_FALSE(state.attendanceError().has_value()) << state.attendanceError()->toStdString();
    }
    // Each poll either waits out a running sync, finishes on an empty queue, or forces another
    // sync and leaves the verdict to the next poll.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (state.isSyncing()) {
                return false;
            }
            if (await(harness->database().getPendingRecords()).empty()) {
                return true;
            }
            await(state.forceSyncNow());
            return false;
        },
        15000));

    // Both tokens are copied out while the session is live, because logout and the reset below end
    // it before the log is searched.
    const QString accessToken = *harness->auth().getValidAccessToken();
    const QString refreshToken = user.refreshToken();
    await(harness->auth().logout());
    await(state.resetToInitialState());
    // Destroyed before the log is read, so lines written during its shutdown are searched as well.
    harness.reset();

    const QByteArray log = allLogFiles(logDir.path());
    // The story support reads: who signed in, what was cached, what was synced, the sign-out.
    EXPECT_TRUE(log.contains("pewmark.auth: Login successful for user: grace_admin")) << log.toStdString();
    EXPECT_TRUE(log.contains("pewmark.state: AppState: Successfully cached")) << log.toStdString();
    EXPECT_TRUE(log.contains("pewmark.auth: User logged out successfully")) << log.toStdString();
    EXPECT_FALSE(log.contains(" debug ")) << "no detail line reaches the file";

    struct Secret {
        std::string what;
        QString value;
    };
    // section('.', 2) keeps what follows the second dot: "a.b.c" gives "c". Searching for that
    // part alone also catches a token logged without its beginning.
    std::vector<Secret> secrets{
        {"access token", accessToken},
        {"access token signature", accessToken.section(QLatin1Char('.'), 2)},
        {"refresh token", refreshToken},
        {"refresh token signature", refreshToken.section(QLatin1Char('.'), 2)},
        {"password", QString::fromLatin1(kAccount.password)},
        {"people search access key", QString::fromLatin1(PortalSimRunner::peopleSearchAccessKey)},
    };
    for (const Person& person : people) {
        secrets.push_back({"a cached person's Chinese name", person.chineseName});
        secrets.push_back({"a cached person's English name", person.englishName});
        secrets.push_back({"a cached person's phone number", person.phone});
        // Skipped when empty, since the ASSERT below would stop the test on it.
        if (!person.email.isEmpty()) {
            secrets.push_back({"a cached person's e-mail address", person.email});
        }
    }
    for (const Secret& secret : secrets) {
        // An empty value is contained in any log and would be reported as a leak, so it stops the
        // test here under its own name.
        ASSERT_FALSE(secret.value.isEmpty()) << secret.what;
        EXPECT_FALSE(log.contains(secret.value.toUtf8()))
            << secret.what << " (" << secret.value.toStdString() << ") found in the log";
    }
}

} // namespace
} // namespace pewmark
