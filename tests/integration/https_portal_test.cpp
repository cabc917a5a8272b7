// The app against a portal and an update feed served over HTTPS with a certificate made for the
// test: trusted, everything works; not trusted, the app refuses the connection before it sends a
// single byte of a request, and says why in words an usher can pass on.

#include "models/auth_exception.h"
#include "platform/in_memory_secure_store.h"
#include "platform/trace.h"
#include "portal/auth_service.h"
#include "support/await_task.h"
#include "support/portal_fixture.h"
#include "support/portal_sim_runner.h"
#include "support/self_signed_certificate.h"
#include "support/stored_queue_row.h"
#include "support/update_feed_harness.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using test::PortalSimRunner;
using test::ScopedTrustedCertificate;
using test::SelfSignedCertificate;

const QString kUntrusted = QStringLiteral("The server's certificate is not trusted");

class HttpsPortalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificateDir = std::make_unique<QTemporaryDir>();
        certificate = std::make_unique<SelfSignedCertificate>(certificateDir->path());
        sim = std::make_unique<PortalSimRunner>(QStringList{QStringLiteral("--people"), QStringLiteral("40"),
                                                            QStringLiteral("--cert"), certificate->certificateFile(),
                                                            QStringLiteral("--key"), certificate->keyFile()});
        sim->start();
    }
    static void TearDownTestSuite() {
        sim.reset();
        certificate.reset();
        certificateDir.reset();
    }

    void SetUp() override {
        setTraceSink(nullptr);
        ASSERT_EQ(sim->baseUrl().scheme(), QStringLiteral("https"));
        ASSERT_TRUE(dir.isValid());
        sim->admin("DELETE", "/_admin/requests");
    }

    // Every portal request that got as far as the server since the test began.
    static nlohmann::json requestsSeen() { return sim->admin("GET", "/_admin/requests").at("counts"); }

    // A queue and an engine that submits it with a token the test got itself.
    static std::unique_ptr<test::EngineHarness> queueOver(const QString& path) {
        test::EngineHarness::Options options;
        options.requestTimeout = 10s;
        auto chain = std::make_unique<test::EngineHarness>(path, sim->baseUrl(), options);
        chain->token = QString::fromStdString(sim->login(test::kUsher.username, test::kUsher.password));
        return chain;
    }

    inline static std::unique_ptr<QTemporaryDir> certificateDir;
    inline static std::unique_ptr<SelfSignedCertificate> certificate;
    inline static std::unique_ptr<PortalSimRunner> sim;
    QTemporaryDir dir;
};

TEST_F(HttpsPortalTest, AnUntrustedCertificateStopsSignInBeforeAnythingIsSent) {
    auto store = std::make_shared<InMemorySecureStore>();
    AuthService auth(store, sim->baseUrl());

    try {
        test::await(auth.login(QStringLiteral("grace_usher"), QStringLiteral("demo-usher-2026")));
        FAIL() << "signed in over a connection whose certificate nobody trusts";
    } catch (const AuthException& e) {
        // What the login screen shows, after it drops "AuthException: ".
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Login error: SocketException: ") + kUntrusted))
            << e.message().toStdString();
    }
    EXPECT_FALSE(auth.currentUser());
    EXPECT_FALSE(test::await(store->read(QStringLiteral("saved_password"))));
    EXPECT_EQ(requestsSeen(), nlohmann::json::object()) << "the password must not reach an untrusted server";

    auth.dispose();

    // Trust is settled when a connection is first made, so a site that trusts the server's
    // authority afterwards signs in from a fresh start.
    const ScopedTrustedCertificate trusted(certificate->certificate());
    AuthService restarted(store, sim->baseUrl());
    const AuthUser user =
        test::await(restarted.login(QStringLiteral("grace_usher"), QStringLiteral("demo-usher-2026")));
    EXPECT_EQ(user.username(), QStringLiteral("grace_usher"));
    EXPECT_EQ(requestsSeen().value("POST /auth/login/", 0), 1);
    restarted.dispose();
}

TEST_F(HttpsPortalTest, AnUntrustedCertificateKeepsAScanQueuedAndUnsentUntilTheServerIsTrusted) {
    QString card;
    std::int64_t serviceId = 0;
    {
        // Looked up over a connection of its own, so the engine below has none it could reuse.
        const ScopedTrustedCertificate trusted(certificate->certificate());
        const auto lookup = queueOver(dir.filePath(QStringLiteral("lookup.sqlite")));
        for (const DirectoryEntry& entry : test::await(lookup->api().getAllPeopleForCache())) {
            if (entry.nfcNumber) {
                card = *entry.nfcNumber;
                break;
            }
        }
        serviceId = test::await(lookup->api().getServices(1)).at(0).id();
    }
    ASSERT_FALSE(card.isEmpty());

    const QString path = dir.filePath(QStringLiteral("queue.sqlite"));
    auto queue = queueOver(path);
    sim->admin("DELETE", "/_admin/requests"); // the test's own sign-in for the token is not the app's
    const test::EngineHarness::Queued row = queue->queue(serviceId, CardSubmission{.cardNumber = card});

    test::await(queue->engine().flushQueue());
    test::StoredRow stored = test::readRow(path, row.id);
    EXPECT_EQ(stored.status, "pending");
    EXPECT_EQ(stored.retryCount, 0) << "not reaching the server is no fault of the row";
    EXPECT_EQ(queue->engine().lastError(), QStringLiteral("The server's certificate is not trusted, will retry later"));
    EXPECT_EQ(requestsSeen(), nlohmann::json::object()) << "no submission may reach an untrusted server";

    // As after a restart once the site trusts the server: the row still waiting goes out once.
    queue.reset();
    const ScopedTrustedCertificate trusted(certificate->certificate());
    queue = queueOver(path);
    test::await(queue->engine().flushQueue());
    EXPECT_EQ(queue->engine().lastError(), std::nullopt);
    stored = test::readRow(path, row.id);
    EXPECT_EQ(stored.status, "synced");
    EXPECT_EQ(sim->attendanceCount(row.key), 1);
}

// The update feed shares the rule: the release index, and an installer kept on another host, are
// only taken from servers whose certificates are trusted.
TEST(HttpsUpdateFeed, NothingIsCheckedOrDownloadedFromAnUntrustedServer) {
    using namespace pewmark::testing;
    QTemporaryDir certificates;
    ASSERT_TRUE(certificates.isValid());
    ASSERT_TRUE(QDir(certificates.path()).mkpath(QStringLiteral("feed")));
    ASSERT_TRUE(QDir(certificates.path()).mkpath(QStringLiteral("files")));
    const SelfSignedCertificate feedCertificate(certificates.filePath(QStringLiteral("feed")));
    const SelfSignedCertificate filesCertificate(certificates.filePath(QStringLiteral("files")));
    UpdateFeedHarness feed(feedCertificate.certificateFile().toStdString(), feedCertificate.keyFile().toStdString());
    UpdateFeedServer files(filesCertificate.certificateFile().toStdString(), filesCertificate.keyFile().toStdString());
    ASSERT_TRUE(feed.staging.isValid());

    const QByteArray installer = QByteArray("MZ-pewmark-installer-").repeated(300);
    nlohmann::ordered_json descriptor = feedDescriptor("1.2.0", 42, installer);
    descriptor["artifact"]["url"] = files.url("/setup.exe").toString().toStdString();
    feed.server.serve("/app-archive.json", feedIndex(nlohmann::ordered_json::array({feedItem("1.2.0", 42)})));
    feed.server.serve("/r/42/release.json", descriptor);
    files.serveBytes("/setup.exe", installer);

    auto untrustedFeed = feed.makeController();
    QCoro::waitFor(untrustedFeed->check(false));
    EXPECT_EQ(untrustedFeed->state(), UpdateState::Failed);
    EXPECT_TRUE(
        untrustedFeed->failure().startsWith(QStringLiteral("Release index could not be fetched: ") + kUntrusted))
        << untrustedFeed->failure().toStdString();
    EXPECT_EQ(feed.server.hits("/app-archive.json"), 0);

    const ScopedTrustedCertificate trustedFeed(feedCertificate.certificate());
    auto controller = feed.makeController();
    QCoro::waitFor(controller->check(false));
    ASSERT_EQ(controller->state(), UpdateState::UpdateAvailable) << controller->lastMessage().toStdString();
    QCoro::waitFor(controller->download());
    EXPECT_EQ(controller->state(), UpdateState::Failed);
    EXPECT_EQ(controller->failure(), QStringLiteral("Download failed."));
    EXPECT_TRUE(controller->report().toText().contains(kUntrusted)) << controller->report().toText().toStdString();
    EXPECT_EQ(files.hits("/setup.exe"), 0);
    EXPECT_FALSE(controller->install());
    EXPECT_EQ(feed.installer.launches, 0);

    const ScopedTrustedCertificate trustedFiles(filesCertificate.certificate());
    controller = feed.makeController();
    QCoro::waitFor(controller->check(false));
    QCoro::waitFor(controller->download());
    ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall) << controller->report().toText().toStdString();
    EXPECT_TRUE(controller->install());
    EXPECT_EQ(feed.installer.launches, 1);
}

} // namespace
} // namespace pewmark
