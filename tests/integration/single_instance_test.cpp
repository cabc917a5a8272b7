// One app per profile, with real lock files, real local sockets and a real process killed while it
// holds the profile.

#include "platform/single_instance.h"
#include "support/await_task.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace pewmark {
namespace {

using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;

constexpr const char* kHolderProfile = "PEWMARK_TEST_HOLDER_PROFILE";

TEST(SingleInstance, ASecondStartOnTheProfileAsksTheFirstToComeForwardAndIsToldToExit) {
    QTemporaryDir profile;
    SingleInstance first(profile.path());
    ASSERT_EQ(test::await(first.claim()), Claim::First);
    QSignalSpy asked(&first, &SingleInstance::activationRequested);

    SingleInstance second(profile.path());
    EXPECT_EQ(test::await(second.claim()), Claim::HandedOver);
    EXPECT_EQ(asked.count(), 1);

    // Another profile is another app.
    QTemporaryDir otherProfile;
    SingleInstance other(otherProfile.path());
    EXPECT_NE(other.serverName(), first.serverName());
    EXPECT_EQ(test::await(other.claim()), Claim::First);
    EXPECT_EQ(asked.count(), 1);
}

TEST(SingleInstance, AHolderThatDoesNotAnswerIsReportedSoTheUserCanBeTold) {
    QTemporaryDir profile;
    // A live process (this one) holds the lock but no app listens.
    QLockFile held(QDir(profile.path()).filePath(QStringLiteral("pewmark.lock")));
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance late(profile.path());
    EXPECT_EQ(test::await(late.claim(300ms)), Claim::Unreachable);
}

TEST(SingleInstance, ALockLeftByAKilledProcessNeverBlocksAStart) {
    QTemporaryDir profile;
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kHolderProfile), profile.path());
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=SingleInstanceHolder.DISABLED_HoldsTheProfileUntilKilled")});
    ASSERT_TRUE(holder.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            holder.waitForReadyRead(50);
            out += holder.readAllStandardOutput();
            return out.contains("holding the profile");
        },
        30'000))
        << out.toStdString();
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    ASSERT_TRUE(QFile::exists(QDir(profile.path()).filePath(QStringLiteral("pewmark.lock"))))
        << "a killed process leaves its lock behind";

    SingleInstance next(profile.path());
    EXPECT_EQ(test::await(next.claim(300ms)), Claim::First);
    // And it answers later starts as the new first.
    SingleInstance later(profile.path());
    EXPECT_EQ(test::await(later.claim()), Claim::HandedOver);
}

// Run only as the child of the test above: claims the profile, says so and waits to be killed.
TEST(SingleInstanceHolder, DISABLED_HoldsTheProfileUntilKilled) {
    const QString profile = qEnvironmentVariable(kHolderProfile);
    ASSERT_FALSE(profile.isEmpty());
    SingleInstance instance(profile);
    ASSERT_EQ(test::await(instance.claim()), Claim::First);
    std::printf("holding the profile\n");
    std::fflush(stdout);
    for (;;) {
        std::this_thread::sleep_for(1s);
    }
}

} // namespace
} // namespace pewmark
