// Releases published by the site's release tool, served over loopback, and refused in every way a
// feed can lie: only a release whose installer bytes carry a trusted key's signature is ever run.

#include "support/release_feed_tool.h"
#include "support/update_feed_harness.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

using namespace pewmark;
using namespace pewmark::testing;
using Json = nlohmann::ordered_json;

namespace {

// Both payloads are 11,200 bytes (28 characters repeated 400 times; the second ends in two dashes
// to match), so swapping one for the other can't be noticed by length alone.
const QByteArray kInstaller = QByteArray("MZ-pewmark-signed-installer-").repeated(400);
const QByteArray kOtherInstaller = QByteArray("MZ-pewmark-other-installer--").repeated(400);

// Throws when the file can't be opened, and the parser throws on malformed text, so a failed
// publish ends the test instead of yielding an empty descriptor that later edits would quietly
// fill in.
Json readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    return Json::parse(file.readAll().toStdString());
}

// The site trusts "site-2025" and, still, "site-2024"; "intruder" is a key it has never heard of.
// The feed offers 1.2.0+42 signed with "site-2025" to the running 1.0.0+40.
class SignedReleaseTest : public ::testing::Test, protected UpdateFeedHarness {
protected:
    // Each test starts from a freshly published release: the tool writes a feed folder, the server
    // serves it, and the descriptor is read back as the pristine copy that tests edit before
    // calling serveChanged.
    void SetUp() override {
        ASSERT_TRUE(staging.isValid());
        ASSERT_TRUE(work.isValid());
        // The order matters: the report lists the trusted keys in this order, and the first test
        // compares that text literally.
        trustedPublicKeys = {tool.newKey(QStringLiteral("site-2025")), tool.newKey(QStringLiteral("site-2024"))};
        // The returned public key is dropped on purpose. The tool can now sign with this key, but
        // it never enters trustedPublicKeys.
        tool.newKey(QStringLiteral("intruder"));
        const QString feed =
            tool.publish(kInstaller, QStringLiteral("1.2.0"), 42, server.url(""), QStringLiteral("site-2025"));
        server.serveFiles(feed);
        publishedDescriptor = readJson(QDir(feed).filePath(QStringLiteral("42/release.json")));
    }

    // Serves the descriptor and installer a test has changed in place of the published ones.
    void serveChanged(const Json& descriptor, const QByteArray& artifact) {
        // The 42 in both paths is the published build number. Descriptor and installer are
        // replaced together, so a test that changes just one must still pass the original of the
        // other.
        server.serve("/42/release.json", descriptor);
        server.serveBytes("/42/setup.exe", artifact);
    }

    // Must stay declared before tool, whose initializer uses this folder's path; members are built
    // in declaration order and destroyed in reverse.
    QTemporaryDir work;
    ReleaseFeedTool tool{work.path()};
    Json publishedDescriptor;
};

// Walks the full path that the refusal tests cut short: check gives UpdateAvailable, download
// gives ReadyToInstall, and install launches the installer once and requests one exit. The state
// assertions stop the test early, since each step depends on the one before.
TEST_F(SignedReleaseTest, AReleaseSignedByATrustedKeyIsOfferedVerifiedAndHandedToTheInstaller) {
    auto controller = makeController();
    EXPECT_TRUE(controller->checksSignatures());
    QCoro::waitFor(controller->check(false));
    ASSERT_EQ(controller->state(), UpdateState::UpdateAvailable) << controller->failure().toStdString();
    QCoro::waitFor(controller->download());
    ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall) << controller->report().toText().toStdString();
    EXPECT_TRUE(controller->install());
    EXPECT_EQ(installer.launches, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(controller->report().toText().contains(
        QStringLiteral("releases are signature-checked (keys: site-2025, site-2024)")));
}

TEST_F(SignedReleaseTest, AReleaseTheSiteDidNotSignIsNeverOfferedOrNeverRun) {
    enum class Refused { AtCheck, AtDownload, AtInstall };
    struct Case {
        const char* name;
        std::function<void(Json& descriptor, QByteArray& artifact)> change;
        Refused at;
        const char* failure; // what the prompt shows
        const char* why;     // what the report says, when it differs
    };
    const QString otherFeed = tool.publish(kOtherInstaller, QStringLiteral("1.2.0"), 42, server.url(""),
                                           QStringLiteral("site-2025"), QStringLiteral("other"));
    const Json otherDescriptor = readJson(QDir(otherFeed).filePath(QStringLiteral("42/release.json")));
    const QString intruderFeed = tool.publish(kInstaller, QStringLiteral("1.2.0"), 42, server.url(""),
                                              QStringLiteral("intruder"), QStringLiteral("intruder"));
    const Json intruderDescriptor = readJson(QDir(intruderFeed).filePath(QStringLiteral("42/release.json")));
    const char* const notMatching = "The download does not match the release's signature.";
    const char* const redescribed = "Release descriptor does not match what its key signed (app, platform, channel, "
                                    "version, build, artifact kind, length or SHA-256).";
    // An older release the site really signed, and another app's release signed with the site's key.
    const QString olderFeed = tool.publish(kOtherInstaller, QStringLiteral("1.1.0"), 30, server.url(""),
                                           QStringLiteral("site-2025"), QStringLiteral("older"));
    const Json olderDescriptor = readJson(QDir(olderFeed).filePath(QStringLiteral("30/release.json")));
    const QString otherAppFeed = tool.publish(kInstaller, QStringLiteral("1.2.0"), 42, server.url(""),
                                              QStringLiteral("site-2025"), QStringLiteral("other-app"),
                                              {QStringLiteral("--package-id"), QStringLiteral("org.example.other")});
    const Json otherAppDescriptor = readJson(QDir(otherAppFeed).filePath(QStringLiteral("42/release.json")));

    const Case cases[] = {
        {"unsigned", [](Json& d, QByteArray&) { d.erase("signature"); }, Refused::AtCheck,
         "Release is not signed; this site installs only releases it signed.", nullptr},
        {"signed by an unknown key", [&](Json& d, QByteArray&) { d = intruderDescriptor; }, Refused::AtCheck,
         "Release is signed with key \"intruder\", which this site does not trust.", nullptr},
        {"another algorithm", [](Json& d, QByteArray&) { d["signature"]["algorithm"] = "rsa-pss-sha256"; },
         Refused::AtCheck, "Release signature algorithm must be ed25519.", nullptr},
        {"a signature that is not base64", [](Json& d, QByteArray&) { d["signature"]["value"] = "not*base64"; },
         Refused::AtCheck, "Release signature value must be a base64 Ed25519 signature.", nullptr},
        {"a signature of other bytes",
         [&](Json& d, QByteArray&) { d["signature"]["value"] = otherDescriptor["signature"]["value"]; },
         Refused::AtDownload, "Download failed.", notMatching},
        // The feed's own hash and length are rewritten to match: only the signature can tell.
        {"installer changed after signing, hash and length rewritten",
         [](Json& d, QByteArray& a) {
             a.replace(0, 2, "ZM");
             a.append("payload");
             d["artifact"]["sha256"] = sha256Hex(a).toStdString();
             d["artifact"]["length"] = a.size();
         },
         Refused::AtCheck, redescribed, nullptr},
        {"another installer signed by the site, relabelled",
         [&](Json& d, QByteArray& a) {
             a = kOtherInstaller + "x";
             d["artifact"]["sha256"] = sha256Hex(a).toStdString();
             d["artifact"]["length"] = a.size();
         },
         Refused::AtCheck, redescribed, nullptr},
        {"publicKeyId changed to the other trusted key",
         [](Json& d, QByteArray&) { d["signature"]["publicKeyId"] = "site-2024"; }, Refused::AtCheck, redescribed,
         nullptr},
        // The older release's own signatures, its installer and hash, but the newer version and build.
        {"an older signed release re-described as the new build",
         [&](Json& d, QByteArray& a) {
             d = olderDescriptor;
             d["version"] = "1.2.0";
             d["buildNumber"] = 42;
             d["artifact"]["url"] = "setup.exe";
             a = kOtherInstaller;
         },
         Refused::AtCheck, redescribed, nullptr},
        {"another app's release signed with the site's key", [&](Json& d, QByteArray&) { d = otherAppDescriptor; },
         Refused::AtCheck, "Release is signed for another app (\"org.example.other\"), not this one.", nullptr},
        {"another app's release relabelled as this one's",
         [&](Json& d, QByteArray&) {
             d = otherAppDescriptor;
             d["packageId"] = "org.pewmark.scanner";
         },
         Refused::AtCheck, redescribed, nullptr},
        {"a manifest signature with one byte changed",
         [](Json& d, QByteArray&) {
             std::string value = d["signature"]["manifest"];
             value[10] = value[10] == 'A' ? 'B' : 'A';
             d["signature"]["manifest"] = value;
         },
         Refused::AtCheck, redescribed, nullptr},
        {"a descriptor signed before manifests were", [](Json& d, QByteArray&) { d["signature"].erase("manifest"); },
         Refused::AtCheck,
         "Release signature does not cover its descriptor; publish the release again with the current release tool.",
         nullptr},
        {"staged file changed before the restart", [](Json&, QByteArray&) {}, Refused::AtInstall, "Install failed.",
         "The downloaded release was changed after it was verified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json descriptor = publishedDescriptor;
        QByteArray artifact = kInstaller;
        c.change(descriptor, artifact);
        serveChanged(descriptor, artifact);
        installer.launches = 0;
        exits = 0;

        auto controller = makeController();
        QCoro::waitFor(controller->check(false));
        if (c.at == Refused::AtCheck) {
            EXPECT_EQ(controller->state(), UpdateState::Failed);
            EXPECT_EQ(controller->failure(), QString::fromUtf8(c.failure));
            EXPECT_TRUE(controller->offer().version.isEmpty()) << "nothing may be offered";
            EXPECT_FALSE(controller->install());
        } else {
            ASSERT_EQ(controller->state(), UpdateState::UpdateAvailable) << controller->failure().toStdString();
            QCoro::waitFor(controller->download());
            if (c.at == Refused::AtInstall) {
                ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall);
                QFile staged(controller->stagedFile());
                ASSERT_TRUE(staged.open(QIODevice::ReadWrite));
                // Same length, same bytes but one: a swap that keeps the size.
                staged.seek(7);
                staged.write("!");
            }
            EXPECT_FALSE(controller->install());
            EXPECT_EQ(controller->state(), UpdateState::Failed);
            EXPECT_EQ(controller->failure(), QString::fromUtf8(c.failure));
            EXPECT_TRUE(controller->report().toText().contains(QString::fromUtf8(c.why)))
                << controller->report().toText().toStdString();
        }
        EXPECT_EQ(installer.launches, 0);
        EXPECT_EQ(exits, 0);
        EXPECT_TRUE(QDir(staging.filePath(QStringLiteral("updates"))).isEmpty())
            << "nothing unverified may be left where it could be run later";
    }
}

// The index item gives no build number, so the version names choose it; only its signed build says
// that it is the running one.
TEST_F(SignedReleaseTest, ASignedBuildNotNewerThanTheRunningOneIsRefused) {
    const QString sameFeed = tool.publish(kInstaller, QStringLiteral("1.2.0"), 40, server.url(""),
                                          QStringLiteral("site-2025"), QStringLiteral("same"));
    Json index = readJson(QDir(sameFeed).filePath(QStringLiteral("app-archive.json")));
    for (Json& item : index["items"]) {
        item.erase("buildNumber");
    }
    server.serve("/app-archive.json", index);
    server.serve("/40/release.json", readJson(QDir(sameFeed).filePath(QStringLiteral("40/release.json"))));
    auto controller = makeController(QStringLiteral("windows"), QStringLiteral("1.0.0"), 40);
    QCoro::waitFor(controller->check(false));
    EXPECT_EQ(controller->state(), UpdateState::Failed);
    EXPECT_EQ(controller->failure(), QStringLiteral("Release build 40 is not newer than the running build 40."));
}

// With check(true), the same unsigned release that makes check(false) end in Failed leaves the
// controller Idle, and the reason is readable only through lastMessage().
TEST_F(SignedReleaseTest, TheCheckAtStartRefusesAnUnsignedReleaseQuietly) {
    Json descriptor = publishedDescriptor;
    descriptor.erase("signature");
    serveChanged(descriptor, kInstaller);
    auto controller = makeController();
    QCoro::waitFor(controller->check(true));
    EXPECT_EQ(controller->state(), UpdateState::Idle);
    EXPECT_EQ(controller->lastMessage(),
              QStringLiteral("Release is not signed; this site installs only releases it signed."));
}

TEST_F(SignedReleaseTest, WithoutTrustedKeysAnUnsignedReleaseStillInstallsAndTheReportSaysItWasNotChecked) {
    // Cleared before makeController(), so the controller is built with no trusted keys.
    trustedPublicKeys.clear();
    Json descriptor = publishedDescriptor;
    descriptor.erase("signature");
    serveChanged(descriptor, kInstaller);
    auto controller = makeController();
    EXPECT_FALSE(controller->checksSignatures());
    QCoro::waitFor(controller->check(false));
    QCoro::waitFor(controller->download());
    EXPECT_TRUE(controller->report().toText().contains(QStringLiteral("releases are not signature-checked")));
    EXPECT_TRUE(controller->install());
    EXPECT_EQ(installer.launches, 1);
}

// The added requirement leaves the installer bytes and their signature alone, so check and
// download still succeed; the refusal has to come from install() itself.
TEST_F(SignedReleaseTest, AnAuthenticodeRequirementIsNeverWaivedWhereItCannotBeChecked) {
    Json descriptor = publishedDescriptor;
    descriptor["install"]["inno"]["authenticode"] = {{"required", true}, {"sha256Thumbprints", {std::string(64, 'a')}}};
    serveChanged(descriptor, kInstaller);
    auto controller = makeController();
    QCoro::waitFor(controller->check(false));
    QCoro::waitFor(controller->download());
    ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall);
    EXPECT_FALSE(controller->install());
    EXPECT_EQ(controller->failure(), QStringLiteral("Install failed."));
#ifndef _WIN32
    // The report's wording is compared only on non-Windows builds; the refusal, the failure text
    // and the absence of a launch are expected on every platform.
    EXPECT_TRUE(controller->report().toText().contains(
        QStringLiteral("Authenticode signatures can be checked only on Windows.")));
#endif
    EXPECT_EQ(installer.launches, 0);
}

TEST(ReleaseFeedToolTest, RefusesAPlainHttpBaseUrlAndAnExistingKeyFile) {
    QTemporaryDir work;
    ReleaseFeedTool tool(work.path());
    tool.newKey(QStringLiteral("site"));
    // Repeats the key name and folder just used by newKey, so the key file already exists. The
    // command is run directly here because the test needs its exit code and error text.
    const auto again = ReleaseFeedTool::run(
        {QStringLiteral("--new-key"), QStringLiteral("site"), QStringLiteral("--key-dir"), work.path()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("must not exist yet"))) << again.err.toStdString();
    // The key "site" exists by now, so a missing key can't be what makes publish throw.
    EXPECT_THROW(tool.publish(kInstaller, QStringLiteral("1.2.0"), 42,
                              QUrl(QStringLiteral("http://updates.example.org")), QStringLiteral("site")),
                 std::runtime_error);
}

TEST(ReleaseFeedToolTest, ANewKeyInAFolderNamedInAnyScriptIsOwnerOnlyAndNeverReplaced) {
    QTemporaryDir work;
    const QString folder = QDir(work.path()).filePath(QString::fromUtf8("鑰匙 ключи"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ReleaseFeedTool tool(folder);
    tool.newKey(QStringLiteral("site"));
    QFile key(tool.keyFile(QStringLiteral("site")));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly)) << "the key is where the folder's own name says";
    const QByteArray first = key.readAll();
    key.close();
    EXPECT_TRUE(first.startsWith("-----BEGIN PRIVATE KEY-----"));

    const auto again = ReleaseFeedTool::run(
        {QStringLiteral("--new-key"), QStringLiteral("site"), QStringLiteral("--key-dir"), folder});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("must not exist yet"))) << again.err.toStdString();
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), first) << "the existing key is untouched";
    key.close();
    EXPECT_NO_THROW(tool.publish(kInstaller, QStringLiteral("1.2.0"), 42,
                                 QUrl(QStringLiteral("http://127.0.0.1:8080/feed")), QStringLiteral("site")))
        << "the key signs from that folder too";

#ifndef Q_OS_WIN // Wine keeps no access list of a file's own (it derives one from the Unix mode)
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(key.permissions() & others, QFileDevice::Permissions());
    EXPECT_TRUE(key.permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
#endif
}

} // namespace
