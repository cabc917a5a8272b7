// After a whole door session against the reference portal (sign-in, people refresh and search, card
// scans synced, sign-out) none of the session's secrets may be found where they would stay behind:
// the site settings file, the preferences file, the store file with its write-ahead log, the trace
// output, or the secure store once signed out (beyond the saved sign-in it keeps on purpose).

#include "platform/in_memory_secure_store.h"
#include "platform/settings.h"
#include "platform/settings_preferences.h"
#include "platform/trace.h"
#include "portal/api_service.h"
#include "portal/auth_service.h"
#include "state/session.h"
#include "store/offline_database.h"
#include "support/await_task.h"
#include "support/portal_sim_runner.h"
#include "support/wait.h"
#include "sync/connectivity_service.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::PortalSimRunner;
using test::waitUntil;

constexpr const char* kUsername = "grace_admin";
constexpr const char* kPassword = "demo-church-2026";

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A secret is found in its UTF-8 form and, for files a platform API may write wide, in UTF-16.
std::vector<QByteArray> encodings(const QString& secret) {
    const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
    return {secret.toUtf8(), utf16};
}

class SecretsAtRestTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTraceSink([this](const QString& line) {
            QMutexLocker lock(&m_traceMutex);
            m_trace.append(line);
        });
        sim.start();
        ASSERT_TRUE(dir.isValid());
        settingsPath = dir.filePath(QString::fromLatin1(Settings::kFileName));
        QFile settingsFile(settingsPath);
        ASSERT_TRUE(settingsFile.open(QIODevice::WriteOnly));
        settingsFile.write("[portal]\nbase_url=" + sim.baseUrl().toString().toUtf8() +
                           "\npeople_search_access_key=" + PortalSimRunner::peopleSearchAccessKey +
                           "\n[update]\nindex_url=http://127.0.0.1:9/app-archive.json\n");
        settingsFile.close();
        settingsBefore = fileBytes(settingsPath);
        preferencesPath = dir.filePath(QStringLiteral("preferences.ini"));
        storePath = dir.filePath(QStringLiteral("attendance_offline.sqlite"));
    }

    void TearDown() override { setTraceSink({}); }

    QStringList traceLines() {
        QMutexLocker lock(&m_traceMutex);
        return m_trace;
    }

    PortalSimRunner sim{{QStringLiteral("--people"), QStringLiteral("60")}};
    QTemporaryDir dir;
    QString settingsPath;
    QByteArray settingsBefore;
    QString preferencesPath;
    QString storePath;

private:
    QMutex m_traceMutex;
    QStringList m_trace;
};

TEST_F(SecretsAtRestTest, NoTokenPasswordOrAccessKeyStaysBehindAfterASessionAndSignOut) {
    const Settings settings({dir.path()});
    ASSERT_TRUE(settings.isValid()) << settings.errors().join(QLatin1Char('\n')).toStdString();
    const QUrl portal = settings.portalBaseUrl();

    auto secureStore = std::make_shared<InMemorySecureStore>();
    SettingsPreferences preferences(preferencesPath);
    auto database = std::make_unique<OfflineDatabase>(storePath);
    AuthService auth(secureStore, portal);
    ConnectivityService::Options connectivityOptions;
    connectivityOptions.watchPlatformNotifications = false;
    ConnectivityService connectivity(portal, nullptr, connectivityOptions);
    Session::Options sessionOptions;
    sessionOptions.state.api.baseUrl = portal;
    sessionOptions.state.api.peopleSearchAccessKey = settings.peopleSearchAccessKey();
    sessionOptions.state.api.requestTimeout = 10s;
    auto session = std::make_unique<Session>(auth, connectivity, *database, preferences, sessionOptions);
    AppState* state = &session->state();
    ApiService& api = state->apiService();

    // Sign in, as the login screen does, and let the church admin's assignment select the church.
    const AuthUser user = await(auth.login(QString::fromLatin1(kUsername), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(await(connectivity.checkConnectivity()));
    state->initialize(user);
    ASSERT_TRUE(waitUntil([&] { return !state->services().isEmpty() && !state->isLoadingServices(); }, 10000));
    await(state->selectService(state->services().front()));

    // The people directory as the offline cache keeps it, and one online search with the access key.
    const QList<DirectoryEntry> directory = await(api.getAllPeopleForCache());
    std::vector<CachedPeopleCompanion> rows;
    QStringList cards;
    for (const DirectoryEntry& entry : directory) {
        rows.push_back(CachedPeopleCompanion{.id = entry.person.id(),
                                             .chineseName = entry.person.chineseName(),
                                             .englishName = entry.person.englishName(),
                                             .nfcNumber = entry.nfcNumber,
                                             .congregation = entry.congregation,
                                             .cachedAt = DateTime::currentLocal()});
        if (entry.nfcNumber && cards.size() < 5) {
            cards.append(*entry.nfcNumber);
        }
    }
    await(database->cachePeople(std::move(rows)));
    EXPECT_FALSE(await(api.searchPeople(QStringLiteral("a"))).isEmpty());

    // A short scan session, every row sent to the portal.
    ASSERT_EQ(cards.size(), 5);
    for (const QString& card : cards) {
        await(state->processCardInput(card));
        ASSERT_FALSE(state->attendanceError().has_value()) << state->attendanceError()->toStdString();
    }
    // A scan made during a flush waits for the next one: ask again until no row is left to send.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (state->isSyncing()) {
                return false;
            }
            if (await(database->getPendingRecords()).empty()) {
                return true;
            }
            await(state->forceSyncNow());
            return false;
        },
        15000));
    EXPECT_EQ(sim.admin("GET", "/_admin/requests")["counts"].value("POST /api/attendances/card/", 0), cards.size());

    // The secrets of this session, while they are still known.
    const QString accessToken = *auth.getValidAccessToken();
    const QString refreshToken = user.refreshToken();
    ASSERT_FALSE(accessToken.isEmpty());
    ASSERT_FALSE(refreshToken.isEmpty());
    const struct {
        const char* what;
        QString value;
    } secrets[] = {
        {"access token", accessToken},
        {"access token signature", accessToken.section(QLatin1Char('.'), 2)},
        {"refresh token", refreshToken},
        {"refresh token signature", refreshToken.section(QLatin1Char('.'), 2)},
        {"password", QString::fromLatin1(kPassword)},
        {"people search access key", QString::fromLatin1(PortalSimRunner::peopleSearchAccessKey)},
    };

    // Sign out, as the account menu does.
    await(auth.logout());
    await(state->resetToInitialState());
    // The OS keychain keeps only the saved sign-in for the next start's automatic sign-in.
    EXPECT_EQ(secureStore->values().keys(),
              (QStringList{QStringLiteral("saved_password"), QStringLiteral("saved_username")}));

    // The store's log is folded into the file when the last connection closes: read both while open.
    struct Place {
        std::string name;
        QByteArray bytes;
    };
    std::vector<Place> places{
        {"store file (open)", fileBytes(storePath)},
        {"store write-ahead log", fileBytes(storePath + QStringLiteral("-wal"))},
        {"preferences file", fileBytes(preferencesPath)},
    };
    EXPECT_FALSE(places[1].bytes.isEmpty()) << "the store is expected to run with a write-ahead log";

    session.reset();
    connectivity.dispose();
    auth.dispose();
    database.reset();
    places.push_back({"store file (closed)", fileBytes(storePath)});
    places.push_back({"trace output", traceLines().join(QLatin1Char('\n')).toUtf8()});

    // The reads do see the session's data: the scanned cards are in the store, in the file or its log.
    EXPECT_TRUE((places[0].bytes + places[1].bytes + places[3].bytes).contains(cards.front().toUtf8()));
    EXPECT_FALSE(places.back().bytes.isEmpty()) << "the session wrote no trace at all";
    // The site settings are the installer's: the session reads them and never writes them.
    EXPECT_EQ(fileBytes(settingsPath), settingsBefore);

    for (const auto& secret : secrets) {
        ASSERT_GE(secret.value.size(), 8) << secret.what;
        for (const Place& place : places) {
            for (const QByteArray& encoded : encodings(secret.value)) {
                EXPECT_FALSE(place.bytes.contains(encoded)) << secret.what << " found in " << place.name;
            }
        }
    }
}

} // namespace
} // namespace pewmark
