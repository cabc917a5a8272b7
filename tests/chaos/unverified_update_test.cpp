// A release whose installer is altered somewhere between the feed and the restart is never run:
// in transit (bytes flipped, cut short, padded) or in the staging folder after it was verified.
// Each round draws its alteration at random; the seed is printed so a failing round can be replayed
// with PEWMARK_CHAOS_SEED.

#include "support/update_feed_harness.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace pewmark;
using namespace pewmark::testing;
using Json = nlohmann::ordered_json;

namespace {

enum class Tamper { FlipInTransit, CutShort, Padded, SwappedWhileStaged };

struct Round {
    Tamper tamper;
    const char* name;
    const char* failure; // the prompt's text
    const char* why;     // what the report says
};

const Round kRounds[] = {
    {Tamper::FlipInTransit, "bytes flipped in transit", "Download failed.",
     "The download's SHA-256 does not match the release."},
    {Tamper::CutShort, "cut short in transit", "Download failed.", "bytes long; the release states"},
    {Tamper::Padded, "padded in transit", "Download failed.", "The download is longer than the release states."},
    {Tamper::SwappedWhileStaged, "swapped in the staging folder", "Install failed.",
     "The downloaded release was changed after it was verified."},
};

quint32 chaosSeed() {
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("PEWMARK_CHAOS_SEED").toUInt(&ok);
    return ok ? seed : QRandomGenerator::global()->generate();
}

TEST(UnverifiedUpdate, ATamperedInstallerIsNeverRun) {
    const quint32 seed = chaosSeed();
    std::printf("unverified update run: seed %u\n", seed);
    QRandomGenerator random(seed);

    QByteArray release(4096 + static_cast<int>(random.bounded(8192)), Qt::Uninitialized);
    for (char& byte : release) {
        byte = static_cast<char>(random.bounded(256));
    }

    constexpr int kRoundsPerKind = 5;
    for (int n = 0; n < kRoundsPerKind; ++n) {
        for (const Round& round : kRounds) {
            SCOPED_TRACE(::testing::Message() << round.name << ", round " << n << ", seed " << seed);
            UpdateFeedHarness harness;
            ASSERT_TRUE(harness.staging.isValid());
            harness.server.serve("/app-archive.json", feedIndex(Json::array({feedItem("1.2.0", 42)})));
            harness.server.serve("/r/42/release.json", feedDescriptor("1.2.0", 42, release));

            QByteArray served = release;
            const auto at = static_cast<qsizetype>(random.bounded(static_cast<quint32>(release.size())));
            switch (round.tamper) {
            case Tamper::FlipInTransit:
                served[at] = static_cast<char>(served[at] ^ (1 + random.bounded(255)));
                break;
            case Tamper::CutShort:
                served.truncate(at);
                break;
            case Tamper::Padded:
                served.append(QByteArray(1 + static_cast<int>(random.bounded(64)), 'Z'));
                break;
            case Tamper::SwappedWhileStaged:
                break;
            }
            harness.server.serveBytes("/r/42/setup.exe", served);

            auto controller = harness.makeController();
            QCoro::waitFor(controller->check(false));
            ASSERT_EQ(controller->state(), UpdateState::UpdateAvailable);
            QCoro::waitFor(controller->download());
            if (round.tamper == Tamper::SwappedWhileStaged) {
                ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall);
                QFile staged(controller->stagedFile());
                ASSERT_TRUE(staged.open(QIODevice::ReadWrite));
                staged.seek(at);
                staged.write("\xCC\xCC\xCC\xCC", std::min<qint64>(4, release.size() - at));
                staged.close();
                EXPECT_FALSE(controller->install());
            } else {
                EXPECT_FALSE(controller->install()) << "an unverified download must not be installable";
            }

            EXPECT_EQ(controller->state(), UpdateState::Failed);
            EXPECT_EQ(controller->failure(), QString::fromLatin1(round.failure));
            EXPECT_TRUE(controller->report().toText().contains(QString::fromLatin1(round.why)))
                << controller->report().toText().toStdString();
            EXPECT_EQ(harness.installer.launches, 0);
            EXPECT_EQ(harness.exits, 0);
            EXPECT_TRUE(QDir(harness.staging.filePath(QStringLiteral("updates"))).isEmpty())
                << "nothing unverified may be left where it could be run later";
        }
    }

    // The same release untouched goes through, so the refusals above are the alterations' doing.
    UpdateFeedHarness harness;
    harness.server.serve("/app-archive.json", feedIndex(Json::array({feedItem("1.2.0", 42)})));
    harness.server.serve("/r/42/release.json", feedDescriptor("1.2.0", 42, release));
    harness.server.serveBytes("/r/42/setup.exe", release);
    auto controller = harness.makeController();
    QCoro::waitFor(controller->check(false));
    QCoro::waitFor(controller->download());
    EXPECT_TRUE(controller->install());
    EXPECT_EQ(harness.installer.launches, 1);
}

} // namespace
