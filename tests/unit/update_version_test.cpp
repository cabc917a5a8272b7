/*
 * Table-driven checks of the update logic: how version names rank, when a build number overrides
 * the name, and what is cut from a report line. The tests share no state, and each loops over its
 * own rows.
 */
#include "update/release_choice.h"
#include "update/semantic_version.h"
#include "update/update_report.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace pewmark;

TEST(UpdateVersionTest, VersionNamesCompareAsSemanticVersions) {
    struct Case {
        const char* older;
        const char* newer;
    };
    // Each row isolates one rule. 1.10.0 beats 1.9.0 because parts compare as numbers, not text;
    // beta.11 beats beta.2 likewise; and a numeric identifier such as 1 ranks below a word such as
    // alpha.
    const Case cases[] = {
        {"1.0.0", "1.0.1"},
        {"1.9.0", "1.10.0"},
        {"1.2", "1.2.1"},
        {"1.0.0-beta", "1.0.0"},
        {"1.0.0-alpha", "1.0.0-beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-1", "1.0.0-alpha"},
        {"1.0.0-rc.1", "1.0.0-rc.1.1"},
        {"v2.0.0", "10.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.older) + " < " + c.newer);
        EXPECT_TRUE(isOlderVersion(QString::fromUtf8(c.older), QString::fromUtf8(c.newer)));
        EXPECT_FALSE(isOlderVersion(QString::fromUtf8(c.newer), QString::fromUtf8(c.older)));
    }
    // Equal versions must be older in neither direction: a missing patch counts as 0, and whatever
    // follows the plus sign is ignored, so +7 and +9 tie.
    for (const auto& [a, b] : {std::pair{"1.2", "1.2.0"}, std::pair{"1.2.0+7", "1.2.0+9"}}) {
        EXPECT_FALSE(isOlderVersion(QString::fromUtf8(a), QString::fromUtf8(b))) << a << " " << b;
        EXPECT_FALSE(isOlderVersion(QString::fromUtf8(b), QString::fromUtf8(a))) << a << " " << b;
    }
    // An unreadable name never makes a release look newer.
    for (const char* bad : {"", "latest", "1..2", "1.0.0-", "1.0.0-be ta"}) {
        EXPECT_FALSE(SemanticVersion::parse(QString::fromUtf8(bad)).has_value()) << bad;
        EXPECT_FALSE(isOlderVersion(QStringLiteral("1.0.0"), QString::fromUtf8(bad))) << bad;
    }
}

TEST(UpdateVersionTest, BuildNumbersDecideOnlyWhenBothSidesHaveOne) {
    struct Case {
        const char* version;
        std::optional<qint64> build;
        RunningVersion running;
        bool newer;
    };
    // With a build missing on either side the name decides: in the last row build 5 has nothing to
    // compare with, and 2.0.1 wins over 2.0.0.
    const Case cases[] = {
        {"1.0.0", 41, {QStringLiteral("2.0.0"), 40}, true},  // the build number wins over the name
        {"3.0.0", 40, {QStringLiteral("2.0.0"), 40}, false}, // same build is not newer
        {"2.0.1", std::nullopt, {QStringLiteral("2.0.0"), 40}, true},
        {"2.0.0", std::nullopt, {QStringLiteral("2.0.0"), 40}, false},
        {"2.0.1", 5, {QStringLiteral("2.0.0"), std::nullopt}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(ReleaseChoice::isNewer(QString::fromUtf8(c.version), c.build, c.running), c.newer);
    }
}

TEST(UpdateVersionTest, ReportLinesLoseAddressesAndTheHomeFolder) {
    // The input is built from the real home folder, since redaction depends on the account running
    // the test.
    const QString home = QDir::homePath();
    const struct {
        QString line;
        QString redacted;
    } cases[] = {
        {QStringLiteral("Error transferring https://user:pw@feed.example/app-archive.json?token=abc - server replied"),
         QStringLiteral("Error transferring <address> - server replied")},
        {QStringLiteral("cannot write %1/updates/setup.exe").arg(home),
         QStringLiteral("cannot write ~/updates/setup.exe")},
        {QStringLiteral("Release index must include schemaVersion 3."),
         QStringLiteral("Release index must include schemaVersion 3.")},
    };
    // The address goes as a whole, with its user info and query, while the text around it stays.
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateReport::redact(c.line), c.redacted);
    }
}
