// A release whose installer is altered somewhere between the feed and the restart is never run:
// in transit (bytes flipped, cut short, padded) or in the staging folder after it was verified; and
// where the site signs its releases, also when whoever controls the feed rewrites its hash and length
// to match an altered installer or forges the signature. Each round draws its alteration at random;
// the seed is printed so a failing round can be replayed with PEWMARK_CHAOS_SEED.

#include "support/release_feed_tool.h"
#include "support/update_feed_harness.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace pewmark;
using namespace pewmark::testing;
using Json = nlohmann::ordered_json;

namespace {

enum class Tamper { FlipInTransit, CutShort, Padded, SwappedWhileStaged, RewrittenFeed, ForgedSignature };

// One kind of alteration and the messages expected for it. `failure` must equal the controller's
// text, while `why` and `signedWhy` need only occur somewhere in its report.
struct Round {
    Tamper tamper;
    const char* name;
    const char* failure;   // the prompt's text
    const char* why;       // what the report says when releases are not signature-checked; null: undetectable then
    const char* signedWhy; // what it says when they are
};

const char* const kNotSigned = "The download does not match the release's signature.";
// A signed feed whose hash or length was rewritten no longer matches its signed manifest: nothing is
// offered, nothing downloaded.
const char* const kRedescribed = "Release descriptor does not match what its key signed (app, platform, channel, "
                                 "version, build, artifact kind, length or SHA-256).";

// All rounds draw from one random stream in this order, so adding or moving a row changes what an
// old seed reproduces.
const Round kRounds[] = {
    {Tamper::FlipInTransit, "bytes flipped in transit", "Download failed.",
     "The download's SHA-256 does not match the release.", kNotSigned},
    {Tamper::CutShort, "cut short in transit", "Download failed.", "bytes long; the release states", kNotSigned},
    {Tamper::Padded, "padded in transit", "Download failed.", "The download is longer than the release states.",
     "The download is longer than the release states."},
    {Tamper::SwappedWhileStaged, "swapped in the staging folder", "Install failed.",
     "The downloaded release was changed after it was verified.",
     "The downloaded release was changed after it was verified."},
    {Tamper::RewrittenFeed, "installer and the feed's hash and length rewritten", "Download failed.", nullptr,
     kRedescribed},
    {Tamper::ForgedSignature, "signature forged", "Download failed.", nullptr, kNotSigned},
};

// The parse result decides, not the value, so 0 is a usable seed. An unset variable, or text that
// is not a 32-bit unsigned number, gives a random seed.
quint32 chaosSeed() {
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("PEWMARK_CHAOS_SEED").toUInt(&ok);
    return ok ? seed : QRandomGenerator::global()->generate();
}

QByteArray randomBytes(QRandomGenerator& random, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

// Publishes `release` as 1.2.0+42 on the harness's server: signed by the release tool with `key` when
// given, else as an unsigned feed. Returns the descriptor as published.
Json publish(UpdateFeedHarness& harness, const QByteArray& release, ReleaseFeedTool* tool,
             const std::optional<TrustedPublicKey>& key) {
    if (!key) {
        harness.server.serve("/app-archive.json", feedIndex(Json::array({feedItem("1.2.0", 42)})));
        const Json descriptor = feedDescriptor("1.2.0", 42, release);
        harness.server.serve("/r/42/release.json", descriptor);
        harness.server.serveBytes("/r/42/setup.exe", release);
        return descriptor;
    }
    // The harness then trusts this key alone, the same one whose id the tool is told to sign with.
    harness.trustedPublicKeys = {*key};
    const QString feed = tool->publish(release, QStringLiteral("1.2.0"), 42, harness.server.url(""), key->id);
    // The tool's folder is served from the root, so 42/release.json on disk becomes
    // /42/release.json, without the /r of the unsigned branch.
    harness.server.serveFiles(feed);
    QFile file(QDir(feed).filePath(QStringLiteral("42/release.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("the release tool wrote no descriptor");
    }
    return Json::parse(file.readAll().toStdString());
}

// Uses one release and at most one key for all rounds, then installs the same release unaltered. A
// failed ASSERT returns from this function and so skips the remaining rounds and that last check;
// a failed EXPECT does not.
void runRounds(bool signedReleases, quint32 seed) {
    QRandomGenerator random(seed);
    const QByteArray release = randomBytes(random, 4096 + static_cast<int>(random.bounded(8192)));
    QTemporaryDir work;
    ReleaseFeedTool tool(work.path());
    std::optional<TrustedPublicKey> key;
    if (signedReleases) {
        key = tool.newKey(QStringLiteral("site"));
    }

    constexpr int kRoundsPerKind = 5;
    for (int n = 0; n < kRoundsPerKind; ++n) {
        for (const Round& round : kRounds) {
            const char* why = signedReleases ? round.signedWhy : round.why;
            // Kinds without an unsigned message are skipped before they draw any numbers. That
            // leaves 5 x 4 = 20 unsigned rounds against 5 x 6 = 30 signed ones.
            if (!why) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << round.name << (signedReleases ? ", signed" : ", unsigned")
                                              << ", round " << n << ", seed " << seed);
            // A new harness for each round keeps launches, exits and staged files from carrying
            // over into the next round's checks.
            UpdateFeedHarness harness;
            ASSERT_TRUE(harness.staging.isValid());
            Json descriptor = publish(harness, release, &tool, key);
            // Must be the path publish() already served, so that the altered bytes take the place
            // of the genuine ones. In the unsigned feed, a url of setup.exe becomes
            // /r/42/setup.exe; in the signed feed the path is used as it stands.
            const std::string artifactPath = QUrl(QString::fromStdString(descriptor["artifact"]["url"]))
                                                 .path()
                                                 .prepend(signedReleases ? QString() : QStringLiteral("/r/42/"))
                                                 .toStdString();

            QByteArray served = release;
            // Ranges from 0 to size - 1, so it is a valid index to flip and, as a length to cut
            // to, always shorter than the release, possibly empty.
            const auto at = static_cast<qsizetype>(random.bounded(static_cast<quint32>(release.size())));
            switch (round.tamper) {
            case Tamper::FlipInTransit:
            case Tamper::RewrittenFeed:
                // The mask is 1 to 255, never 0, so the byte is sure to change: 0x41 with mask
                // 0x01 becomes 0x40. A zero mask would serve the genuine installer.
                served[at] = static_cast<char>(served[at] ^ (1 + random.bounded(255)));
                break;
            case Tamper::CutShort:
                served.truncate(at);
                break;
            case Tamper::Padded:
                served.append(QByteArray(1 + static_cast<int>(random.bounded(64)), 'Z'));
                break;
            case Tamper::ForgedSignature:
                // The installer stays genuine here, so its hash and length still match and only
                // the signature can cause the refusal.
                descriptor["signature"]["value"] = randomBytes(random, 64).toBase64().toStdString();
                break;
            case Tamper::SwappedWhileStaged:
                // This alteration has to wait until the download has been verified, further down.
                break;
            }
            if (round.tamper == Tamper::RewrittenFeed) {
                // Taken from the altered bytes, so the feed and the installer agree with each
                // other. The old signature stays in the descriptor, and only that gives the change
                // away.
                descriptor["artifact"]["sha256"] = sha256Hex(served).toStdString();
                descriptor["artifact"]["length"] = served.size();
            }
            harness.server.serve(signedReleases ? "/42/release.json" : "/r/42/release.json", descriptor);
            harness.server.serveBytes(artifactPath, served);

            auto controller = harness.makeController();
            QCoro::waitFor(controller->check(false));
            // Compares pointers, not text: the table row holds kRedescribed itself. This round
            // ends at check(), so the download steps below do not apply to it.
            if (why == kRedescribed) {
                EXPECT_EQ(controller->state(), UpdateState::Failed);
                EXPECT_EQ(controller->failure(), QString::fromLatin1(kRedescribed));
                EXPECT_FALSE(controller->install());
                EXPECT_EQ(harness.installer.launches, 0);
                continue;
            }
            // For the other kinds the check must still offer the update, since the refusal is
            // expected at the download or at the install.
            ASSERT_EQ(controller->state(), UpdateState::UpdateAvailable) << controller->failure().toStdString();
            QCoro::waitFor(controller->download());
            if (round.tamper == Tamper::SwappedWhileStaged) {
                // The download has to pass first; otherwise the round would not show that
                // install() checks the staged file again.
                ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall);
                QFile staged(controller->stagedFile());
                ASSERT_TRUE(staged.open(QIODevice::ReadWrite));
                staged.seek(at);
                // Overwrites in place and stops at the old end, so the length stays the same. In a
                // 5000-byte release with `at` 4998, two bytes are written.
                staged.write("\xCC\xCC\xCC\xCC", std::min<qint64>(4, release.size() - at));
                staged.close();
                EXPECT_FALSE(controller->install());
            } else {
                EXPECT_FALSE(controller->install()) << "an unverified download must not be installable";
            }

            EXPECT_EQ(controller->state(), UpdateState::Failed);
            EXPECT_EQ(controller->failure(), QString::fromLatin1(round.failure));
            // A fragment is enough because some messages carry figures that differ by round, such
            // as the two lengths when the download is cut short.
            EXPECT_TRUE(controller->report().toText().contains(QString::fromLatin1(why)))
                << controller->report().toText().toStdString();
            EXPECT_EQ(harness.installer.launches, 0);
            EXPECT_EQ(harness.exits, 0);
            // Also true if the folder was never created.
            EXPECT_TRUE(QDir(harness.staging.filePath(QStringLiteral("updates"))).isEmpty())
                << "nothing unverified may be left where it could be run later";
        }
    }

    // The same release untouched goes through, so the refusals above are the alterations' doing.
    UpdateFeedHarness harness;
    // Goes through the same publish, check, download and install steps as the rounds, with nothing
    // replaced on the server or on disk.
    publish(harness, release, &tool, key);
    auto controller = harness.makeController();
    QCoro::waitFor(controller->check(false));
    QCoro::waitFor(controller->download());
    EXPECT_TRUE(controller->install()) << controller->report().toText().toStdString();
    EXPECT_EQ(harness.installer.launches, 1);
}

// Without a key, the four kinds that a hash, a length or a second look at the staged file can
// expose are run.
TEST(UnverifiedUpdate, ATamperedInstallerIsNeverRun) {
    const quint32 seed = chaosSeed();
    std::printf("unverified update run: seed %u\n", seed);
    runRounds(false, seed);
}

// Runs all six kinds. Given the same seed, its draws match the unsigned run's for the first four
// rounds and then part, because the two extra kinds draw numbers too.
TEST(UnverifiedUpdate, ATamperedOrRewrittenReleaseIsNeverRunWhereTheSiteSignsItsReleases) {
    const quint32 seed = chaosSeed();
    std::printf("signed update run: seed %u\n", seed);
    runRounds(true, seed);
}

} // namespace
