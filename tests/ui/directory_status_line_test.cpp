/*
 * Checks the one-line status of the offline people directory, first as a pure function and then as
 * a live widget. DirectoryStatusLine::describe turns a status and an optional error into a kind, a
 * text and an optional progress, which a table of cases pins down. The widget tests drive the line
 * through the application state: they set a status, clear the error, then call
 * tellDirectoryStatus, and read the children's text, visibility and size hints straight
 * afterwards. No event loop wait comes between, so the line has to react within that call.
 */
#include "attendance_views_fixtures.h"

#include "support/app_state_harness.h"
#include "support/scoped_time_zone.h"
#include "theme/app_theme.h"
#include "widgets/directory_status_line.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

using Kind = DirectoryStatusLine::Kind;

// Runs describe() over a table, without a widget. The cases fix the precedence: a running update
// hides an old error, and an error hides the cached count even when 100,000 people are still
// cached.
TEST(DirectoryStatusLineTest, SaysWhetherCardsAreRecognisedOffline) {
    const DateTime filled = DateTime::utc(2025, 3, 9, 1, 5);
    const struct {
        const char* name;
        PeopleDirectoryStatus status;
        std::optional<QString> error;
        Kind kind;
        const char* text;
        // Expected fraction from 0 to 1, received / total: 45,000 of 100,000 gives 0.45. It is
        // empty when no update runs and also in "starting", where no total is given yet.
        std::optional<qreal> progress;
    } cases[] = {
        {"never downloaded",
         {},
         std::nullopt,
         Kind::quiet,
         "People directory not downloaded yet: cards are recognised only online",
         std::nullopt},
        {"cached",
         {.cachedCount = 100'000, .updatedAt = filled},
         std::nullopt,
         Kind::quiet,
         "100,000 people available offline · updated Mar 9, 2025 at 9:05 AM",
         std::nullopt},
        {"one person",
         {.cachedCount = 1, .updatedAt = filled},
         std::nullopt,
         Kind::quiet,
         "1 person available offline · updated Mar 9, 2025 at 9:05 AM",
         std::nullopt},
        {"starting",
         {.isUpdating = true, .cachedCount = 5},
         std::nullopt,
         Kind::updating,
         "Updating people directory…",
         std::nullopt},
        {"under way",
         {.isUpdating = true, .received = 45'000, .total = 100'000},
         std::nullopt,
         Kind::updating,
         "Updating people directory 45,000 / 100,000",
         0.45},
        // A refresh under way says so even when the last one failed.
        {"under way after a failure",
         {.isUpdating = true, .received = 1'000, .total = 1'000'000},
         QStringLiteral("The offline people directory was not updated: x"),
         Kind::updating,
         "Updating people directory 1,000 / 1,000,000",
         0.001},
        {"cut short",
         {.cachedCount = 100'000, .updatedAt = filled},
         QStringLiteral("The offline people directory was not updated: the portal kept sending pages"),
         Kind::error,
         "The offline people directory was not updated: the portal kept sending pages",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DirectoryStatusLine::Look look = DirectoryStatusLine::describe(c.status, c.error);
        EXPECT_EQ(look.kind, c.kind);
        // The expected texts hold non-ASCII characters such as the middle dot and the ellipsis, so
        // they are decoded as UTF-8.
        EXPECT_EQ(look.text, QString::fromUtf8(c.text));
        // Fatal, because the dereference below needs both sides to hold a value; a mismatch ends
        // the whole test, including the remaining cases.
        ASSERT_EQ(look.progress.has_value(), c.progress.has_value());
        if (c.progress) {
            EXPECT_NEAR(*look.progress, *c.progress, 1e-9);
        }
    }
}

TEST(DirectoryStatusLineTest, FollowsTheRefreshPageByPage) {
    AppTheme::lightTheme().apply(*qApp);
    test::AppStateHarness h;
    // Declared after the harness, so it is destroyed before the state it was built on.
    DirectoryStatusLine line(h.state());
    line.resize(600, 24);
    // isVisible() is true only when the ancestors are shown too; on an unshown line the hidden
    // checks would pass without proving anything.
    line.show();
    auto* text = line.findChild<QLabel*>(QStringLiteral("directoryStatusText"));
    auto* progress = line.findChild<QWidget*>(QStringLiteral("directoryStatusProgress"));
    // Pages are told by the directory's own signal, never by changed(): the line must follow it.
    for (const std::int64_t received : {0, 1'000, 2'000}) {
        h.state().peopleSearch().setPeopleDirectoryStatus({.isUpdating = true, .received = received, .total = 2'000});
        h.state().peopleSearch().setPeopleDirectoryError(std::nullopt);
        h.state().peopleSearch().tellDirectoryStatus();
        EXPECT_EQ(line.kind(), Kind::updating);
        // A known total brings the counts in even at zero: the first round expects "0 / 2,000",
        // not the bare "Updating" text.
        EXPECT_EQ(text->text(), QStringLiteral("Updating people directory %1 / 2,000")
                                    .arg(QLocale(QLocale::English).toString(static_cast<qlonglong>(received))));
        EXPECT_TRUE(progress->isVisible());
    }
    h.state().peopleSearch().setPeopleDirectoryStatus(
        {.cachedCount = 2'000, .updatedAt = DateTime::utc(2025, 3, 9, 1, 5)});
    h.state().peopleSearch().setPeopleDirectoryError(std::nullopt);
    h.state().peopleSearch().tellDirectoryStatus();
    EXPECT_EQ(line.kind(), Kind::quiet);
    EXPECT_FALSE(progress->isVisible());
    // Only the count is compared here; the full wording with the date belongs to the table test.
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("2,000 people available offline")));
}

// "Refresh now" is offered whenever no refresh runs, and can be pressed only while online (this
// harness has no portal, so it stays offline).
TEST(DirectoryStatusLineTest, OffersRefreshNowWhenNoRefreshRuns) {
    AppTheme::lightTheme().apply(*qApp);
    test::AppStateHarness h;
    DirectoryStatusLine line(h.state());
    line.resize(600, 24);
    line.show();
    QPushButton* button = line.refreshButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Refresh now"));
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
    h.state().peopleSearch().setPeopleDirectoryStatus({.isUpdating = true, .received = 10, .total = 20});
    h.state().peopleSearch().setPeopleDirectoryError(std::nullopt);
    h.state().peopleSearch().tellDirectoryStatus();
    EXPECT_FALSE(button->isVisible());
    h.state().peopleSearch().setPeopleDirectoryStatus({.cachedCount = 20, .updatedAt = DateTime::utc(2025, 3, 9)});
    h.state().peopleSearch().setPeopleDirectoryError(std::nullopt);
    h.state().peopleSearch().tellDirectoryStatus();
    EXPECT_TRUE(button->isVisible());
}

// The line shares its row with the tabs: the progress standing in for "Refresh now" while an update
// runs must not make the row, and every page below it, shorter (under Windows' style the button is
// taller than the tabs, and the records moved 8 px whenever an update started or ended).
TEST(DirectoryStatusLineTest, KeepsItsHeightWhileAnUpdateRuns) {
    AppTheme::lightTheme().apply(*qApp);
    test::AppStateHarness h;
    DirectoryStatusLine line(h.state());
    line.resize(600, 40);
    line.show();
    ASSERT_TRUE(line.refreshButton()->isVisible());
    // Baseline taken while the button is showing, to compare with the hints once the progress has
    // replaced it.
    const int tall = line.sizeHint().height();
    const int least = line.minimumSizeHint().height();
    EXPECT_GE(least, line.refreshButton()->sizeHint().height());
    h.state().peopleSearch().setPeopleDirectoryStatus({.isUpdating = true, .received = 10, .total = 20});
    h.state().peopleSearch().setPeopleDirectoryError(std::nullopt);
    h.state().peopleSearch().tellDirectoryStatus();
    // Proves the swap has happened; with the button still there, equal heights would mean nothing.
    ASSERT_FALSE(line.refreshButton()->isVisible());
    // Hints are compared rather than height(), since this top-level line keeps the 40 px it was
    // given, while a parent layout would go by the hints.
    EXPECT_EQ(line.sizeHint().height(), tall);
    EXPECT_EQ(line.minimumSizeHint().height(), least);
}

} // namespace
} // namespace pewmark
