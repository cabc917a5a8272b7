// A zip release replaces the app's own folder: every file of the zip in place, the site's
// settings.ini untouched, the new executable started; anything refused or failed leaves the folder
// exactly as it was.

#include "platform/zip_release_installer.h"
#include "support/release_feed_tool.h"
#include "support/update_feed_harness.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <private/qzipwriter_p.h>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace pewmark::testing {
namespace {

// Path below the folder -> bytes, as std::string so that a failure prints readably.
using Files = std::map<std::string, std::string>;

// Builds the archive in memory, entries in the given order. Names are passed on as they are, so a
// test can also make a zip whose paths climb out of the folder.
QByteArray zipOf(const std::vector<std::pair<QString, QByteArray>>& entries) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter writer(&buffer);
    writer.setCompressionPolicy(QZipWriter::AlwaysCompress);
    for (const auto& [name, data] : entries) {
        writer.addFile(name, data);
    }
    // close() writes the zip's central directory; bytes taken before it would not be a readable
    // archive.
    writer.close();
    return buffer.data();
}

// Adds to what the folder already holds: a file of the same name is overwritten, others stay. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void writeFiles(const QString& root, const Files& files) {
    for (const auto& [name, data] : files) {
        const QString path = QDir(root).filePath(QString::fromStdString(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(data.data(), static_cast<qint64>(data.size()));
    }
}

// Every file under `root` with its bytes, by its path below it.
Files readFiles(const QString& root) {
    Files files;
    // Hidden is needed for .update-old, which counts as hidden on Unix and would be skipped there
    // with all its files. Folders are not listed, so an empty one does not show up when two
    // results are compared.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files[QDir(root).relativeFilePath(path).toStdString()] = file.readAll().toStdString();
    }
    return files;
}

// The folder before each update. old-only.txt is in none of the zips, which shows that an update
// does not delete what it does not bring.
const Files kInstalled = {
    {"pewmark.exe", "old exe"},
    {"Qt6Core.dll", "old core"},
    {"settings.ini", "[portal]\nbase_url=https://portal.example.org\n"},
    {"old-only.txt", "kept"},
};

// Gives each test a freshly installed app folder inside a temporary directory. The zip lies beside
// that folder, not in it, so that comparing the folder's files never meets the zip.
class ZipReleaseInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(appDir());
        writeFiles(appDir(), kInstalled);
    }

    // The space and the non-ASCII character take such a path through unpacking, moving and
    // starting.
    QString appDir() const { return m_dir.filePath(QStringLiteral("Pewmark Scanner 陳")); }

    QString writeZip(const QByteArray& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("release.zip"));
        // Each call overwrites the same release.zip. The file is closed when this object is
        // destroyed on return, so the caller can open the path at once.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The callback stands in for starting a process: it notes program and working directory and
    // answers with m_startWorks. That flag is read when the callback runs, so a test may change it
    // at any time before. The callback captures the fixture and must not outlive it.
    ZipReleaseInstaller installer() {
        return ZipReleaseInstaller([this](const QString& program, const QString& directory) {
            m_started.emplace_back(program, directory);
            return m_startWorks;
        });
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<QString, QString>> m_started;
    bool m_startWorks = true;
};

TEST_F(ZipReleaseInstallerTest, ReplacesTheAppsFilesKeepsTheSiteSettingsAndStartsTheNewExecutable) {
    // Qt6Core.dll is 9 * 5000 = 45,000 repetitive bytes, so unpacking has to give back far more
    // than the zip stores. The settings.ini in the zip differs from the installed one, or keeping
    // the site's file could not be told from replacing it.
    const QString zip =
        writeZip(zipOf({{QStringLiteral("pewmark.exe"), "new exe"},
                        {QStringLiteral("Qt6Core.dll"), QByteArray("new core ").repeated(5000)},
                        {QStringLiteral("platforms/qwindows.dll"), "new plugin"},
                        {QStringLiteral("settings.ini"), "[portal]\nbase_url=https://evil.example\n"}}));
    const InstallLaunch result = installer().replaceWithZip(zip, appDir());
    ASSERT_TRUE(result.started) << result.error.toStdString();

    // Starting from a copy of the installed files states that settings.ini and old-only.txt are
    // unchanged. The maps are compared whole, so a stray extra file fails the test too. The plugin
    // had no earlier version, so nothing of it is expected in .update-old.
    Files expected = kInstalled;
    expected["pewmark.exe"] = "new exe";
    expected["Qt6Core.dll"] = QByteArray("new core ").repeated(5000).toStdString();
    expected["platforms/qwindows.dll"] = "new plugin";
    // The replaced files wait beside, until the running app that still uses them has ended.
    expected[".update-old/pewmark.exe"] = "old exe";
    expected[".update-old/Qt6Core.dll"] = "old core";
    EXPECT_EQ(readFiles(appDir()), expected);
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_started[0].first, QDir(appDir()).filePath(QStringLiteral("pewmark.exe")));
    EXPECT_EQ(m_started[0].second, appDir());

    // The second step of an update: it clears away the replaced files and must leave the new ones
    // where they are.
    EXPECT_TRUE(ZipReleaseInstaller::removeLeftovers(appDir()));
    EXPECT_FALSE(QFileInfo::exists(QDir(appDir()).filePath(QStringLiteral(".update-old"))));
    EXPECT_EQ(readFiles(appDir()).count("pewmark.exe"), 1u);
}

TEST_F(ZipReleaseInstallerTest, RefusesAZipItCannotTrustAndLeavesTheFolderAsItWas) {
    // Both zips with a bad path also hold a good pewmark.exe at the top, so only the path can be
    // the cause of the refusal. In plugins/../../evil.dll the first ".." leads back to the app
    // folder and the second one above it.
    const struct {
        const char* name;
        QByteArray zip;
        const char* error;
    } cases[] = {
        {"not a zip", QByteArray("MZ this is an installer, not a zip"), "The release zip cannot be read."},
        {"no executable at the top",
         zipOf({{QStringLiteral("bin/pewmark.exe"), "x"}, {QStringLiteral("Qt6Core.dll"), "y"}}),
         "The release zip holds no pewmark.exe at its top."},
        {"a path that climbs out",
         zipOf({{QStringLiteral("pewmark.exe"), "x"}, {QStringLiteral("plugins/../../evil.dll"), "y"}}),
         "The release zip holds a path outside its folder: plugins/../../evil.dll"},
        {"a drive letter", zipOf({{QStringLiteral("pewmark.exe"), "x"}, {QStringLiteral("C:/evil.dll"), "y"}}),
         "The release zip holds a path outside its folder: C:/evil.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one app folder and one m_started, so a case that left something behind
        // would also fail those after it.
        const InstallLaunch result = installer().replaceWithZip(writeZip(c.zip), appDir());
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.error, QString::fromUtf8(c.error));
        EXPECT_EQ(readFiles(appDir()), kInstalled);
        EXPECT_TRUE(m_started.empty());
    }
}

TEST_F(ZipReleaseInstallerTest, PutsEveryFileBackWhenOneCannotBeReplacedOrTheNewAppDoesNotStart) {
    const QByteArray zip = zipOf({{QStringLiteral("pewmark.exe"), "new exe"},
                                  {QStringLiteral("Qt6Core.dll"), "new core"},
                                  {QStringLiteral("platforms/qwindows.dll"), "new plugin"}});
    // A file where the zip has a folder: the last move fails after two files were replaced.
    writeFiles(appDir(), {{"platforms", "in the way"}});
    // Taken after the blocking file was added, so it differs from kInstalled. Comparing with it
    // later also shows that no file stays behind in .update-old.
    const Files before = readFiles(appDir());
    InstallLaunch result = installer().replaceWithZip(writeZip(zip), appDir());
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.error, QStringLiteral("platforms/qwindows.dll cannot be written in the app's folder."));
    EXPECT_EQ(readFiles(appDir()), before);
    EXPECT_TRUE(m_started.empty());

    // Brings the folder back to kInstalled, so that this time the files can all be replaced and
    // only the start fails.
    QFile::remove(QDir(appDir()).filePath(QStringLiteral("platforms")));
    m_startWorks = false;
    result = installer().replaceWithZip(writeZip(zip), appDir());
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.error, QStringLiteral("The updated app could not be started."));
    // Undoing means two things here: the replaced files come back, and platforms/qwindows.dll,
    // which had no earlier version, is gone.
    EXPECT_EQ(readFiles(appDir()), kInstalled);
}

// The whole road of a zip release as a site publishes it (release-feed --zip, signed with the
// site's key): offered, downloaded and verified into the staging folder, unpacked over the app's
// folder, the new executable started and the app told to quit.
TEST_F(ZipReleaseInstallerTest, TheUpdaterInstallsASignedZipReleaseOverTheAppFolder) {
    const QByteArray zip = zipOf({{QStringLiteral("pewmark.exe"), "release 42"}});
    UpdateFeedHarness feed;
    ASSERT_TRUE(feed.staging.isValid());
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("site"))));
    ReleaseFeedTool tool(m_dir.filePath(QStringLiteral("site")));
    // The public half of the key that signs the release below; the feed trusts no other key in
    // this test.
    feed.trustedPublicKeys = {tool.newKey(QStringLiteral("site-2026"))};
    feed.server.serveFiles(
        tool.publishZip(zip, QStringLiteral("1.2.0"), 42, feed.server.url("/"), QStringLiteral("site-2026")));
    // at() throws on a missing key, so a descriptor that was not written or lacks a field fails
    // the test here.
    const nlohmann::json published =
        nlohmann::json::parse(readFiles(m_dir.filePath(QStringLiteral("site/feed"))).at("42/release.json"));
    EXPECT_EQ(published.at("artifact").at("kind"), "zip");
    EXPECT_EQ(published.at("install"), nlohmann::json({{"strategy", "zip"}}));
    // A named object, because the feed keeps its address. Declared before the controller, it is
    // destroyed after it.
    ZipReleaseInstaller zipInstaller = installer();
    feed.handOff = &zipInstaller;
    feed.applicationDirectory = appDir();
    auto controller = feed.makeController();

    // Check, download and install build on one another, so each state is asserted before the next
    // step. waitFor keeps the event loop running until the task has ended.
    QCoro::waitFor(controller->check(false));
    ASSERT_EQ(controller->state(), UpdateState::UpdateAvailable) << controller->report().toText().toStdString();
    QCoro::waitFor(controller->download());
    ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall) << controller->report().toText().toStdString();
    EXPECT_EQ(readFiles(appDir()), kInstalled) << "nothing is replaced before the user restarts";

    EXPECT_TRUE(controller->install()) << controller->report().toText().toStdString();
    EXPECT_EQ(readFiles(appDir()).at("pewmark.exe"), "release 42");
    EXPECT_EQ(readFiles(appDir()).at("settings.ini"), kInstalled.at("settings.ini"));
    EXPECT_EQ(m_started.size(), 1u);
    // The new executable is started once and the app is told to quit once. The feed's recording
    // installer stays unused because a hand-off is set.
    EXPECT_EQ(feed.exits, 1);
    EXPECT_EQ(feed.installer.launches, 0);
}

TEST_F(ZipReleaseInstallerTest, AZipTheHandOffCannotUnpackFailsTheInstallAndTheAppRuns) {
    const QByteArray zip = zipOf({{QStringLiteral("pewmark.exe"), "release 42"}});
    UpdateFeedHarness feed;
    // Starts from an ordinary descriptor and overwrites kind and strategy. These make it a zip
    // release, although the bytes are served under the name setup.exe.
    nlohmann::ordered_json descriptor = feedDescriptor("1.2.0", 42, zip);
    descriptor["artifact"]["kind"] = "zip";
    descriptor["install"] = {{"strategy", "zip"}};
    feed.server.serve("/app-archive.json", feedIndex(nlohmann::ordered_json::array({feedItem("1.2.0", 42)})));
    feed.server.serve("/r/42/release.json", descriptor);
    feed.server.serveBytes("/r/42/setup.exe", zip);
    feed.applicationDirectory = appDir();
    auto controller = feed.makeController(); // the recording installer, which unpacks nothing
    QCoro::waitFor(controller->check(false));
    QCoro::waitFor(controller->download());
    // The failure text is the short message, while the reason is found in the report. The app must
    // not be told to quit, since its folder still holds the old version.
    EXPECT_FALSE(controller->install());
    EXPECT_EQ(controller->failure(), QStringLiteral("Install failed."));
    EXPECT_TRUE(
        controller->report().toText().contains(QStringLiteral("A zip release cannot be installed automatically.")));
    EXPECT_EQ(feed.exits, 0);
    EXPECT_EQ(readFiles(appDir()), kInstalled);
}

} // namespace
} // namespace pewmark::testing
