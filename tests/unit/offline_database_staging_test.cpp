// The people refresh written page by page: the staged pages replace the cache only when the
// refresh commits them whole; a failed page, a refresh given up or a program stopped mid-refresh
// leave the old cache as it was and the staged rows are dropped.

#include "support/offline_store_fixture.h"
#include "support/wait.h"

#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pewmark::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class StagingTest : public OfflineStoreFixture {
protected:
    void SetUp() override {
        await(db().cachePeople({{.id = 1, .englishName = "Old One", .nfcNumber = "OLD00001"},
                                {.id = 2, .englishName = "Old Two", .nfcNumber = "OLD00002"}}));
    }
    std::vector<std::int64_t> searchIds(const QString& query) {
        std::vector<std::int64_t> ids;
        for (const CachedPeopleData& p : await(db().searchPeopleCache(query))) {
            ids.push_back(p.id);
        }
        return ids;
    }
    bool stagingTableExists() { return await(db().columnExists("cached_people_staging", "id")); }
    void expectOldCache() {
        EXPECT_EQ(await(db().getCachedPeopleCount()), 2);
        EXPECT_THAT(searchIds("Old"), ElementsAre(1, 2));
        EXPECT_THAT(searchIds("New"), ElementsAre());
        ASSERT_TRUE(await(db().getPersonByNfcNumber("old00002")).has_value());
        EXPECT_FALSE(await(db().getPersonByNfcNumber("NEW00011")).has_value());
    }
};

TEST_F(StagingTest, StagedPagesReplaceTheCacheOnlyWhenCommitted) {
    // The directory in memory is read before the refresh, so the commit must bring it up to date.
    expectOldCache();
    await(db().beginPeopleStaging());
    await(db().stagePeople({{.id = 12, .englishName = "New Twelve", .nfcNumber = "NEW00012"},
                            {.id = 10, .englishName = "New Ten", .nfcNumber = "NEW00010"}}));
    await(db().stagePeople({{.id = 11, .englishName = "New Eleven", .nfcNumber = "NEW00011"}}));
    expectOldCache();

    await(db().commitPeopleStaging());
    EXPECT_EQ(await(db().getCachedPeopleCount()), 3);
    // Table order is the order the pages came in.
    EXPECT_THAT(searchIds("New"), ElementsAre(12, 10, 11));
    EXPECT_THAT(searchIds("Old"), ElementsAre());
    EXPECT_EQ(await(db().getPersonByNfcNumber("new00011"))->id, 11);
    EXPECT_TRUE(await(db().getPeopleCachedAt()).has_value());
    EXPECT_FALSE(stagingTableExists());

    // The card lookups still go through both indexes.
    closeDb();
    SqliteConnection connection = raw();
    for (const char* sql : {"EXPLAIN QUERY PLAN SELECT id FROM cached_people WHERE nfc_number = 'X'",
                            "EXPLAIN QUERY PLAN SELECT id FROM cached_people WHERE nfc_number = 'X' COLLATE NOCASE"}) {
        SqliteStatement plan = connection.prepare(sql);
        QString detail;
        while (plan.step()) {
            detail += plan.text(3);
        }
        EXPECT_THAT(detail.toStdString(), HasSubstr("USING INDEX cached_people_nfc_number")) << sql;
    }
}

TEST_F(StagingTest, AFailedPageKeepsTheOldCacheAndDropsTheStagedRows) {
    const struct {
        const char* name;
        std::vector<CachedPeopleCompanion> badPage;
        bool refuseInSqlite;
        const char* failure;
    } cases[] = {
        {"a row without id", {{.id = 13}, {.englishName = "New Nobody"}}, false, "lacks the required column id"},
        {"a row SQLite refuses", {{.id = 13}, {.id = 999, .englishName = "New Refused"}}, true, "disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        await(db().beginPeopleStaging());
        if (c.refuseInSqlite) {
            raw().exec("CREATE TRIGGER refuse BEFORE INSERT ON cached_people_staging WHEN NEW.id = 999 "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        }
        await(db().stagePeople({{.id = 10, .englishName = "New Ten", .nfcNumber = "NEW00010"}}));
        EXPECT_THAT(errorOf(db().stagePeople(c.badPage)), HasSubstr(c.failure));
        // Later pages are taken without complaint but go nowhere; the commit tells the failure.
        await(db().stagePeople({{.id = 11, .englishName = "New Eleven", .nfcNumber = "NEW00011"}}));
        EXPECT_THAT(errorOf(db().commitPeopleStaging()), HasSubstr(c.failure));
        expectOldCache();
        EXPECT_FALSE(stagingTableExists());
    }
}

TEST_F(StagingTest, ARefreshGivenUpKeepsTheOldCache) {
    await(db().beginPeopleStaging());
    await(db().stagePeople({{.id = 10, .englishName = "New Ten", .nfcNumber = "NEW00010"}}));
    await(db().discardPeopleStaging());
    expectOldCache();
    EXPECT_FALSE(stagingTableExists());
    // Nothing is staged any more: a commit now must not empty the cache.
    EXPECT_THAT(errorOf(db().commitPeopleStaging()), HasSubstr("No people directory refresh was under way"));
    expectOldCache();
}

TEST_F(StagingTest, AProgramStoppedMidRefreshLeavesTheOldCacheAndTheNextOpenDropsTheStagedRows) {
    await(db().beginPeopleStaging());
    await(db().stagePeople({{.id = 10, .englishName = "New Ten", .nfcNumber = "NEW00010"},
                            {.id = 11, .englishName = "New Eleven", .nfcNumber = "NEW00011"}}));
    closeDb();
    // What the stopped program left: the old cache, and the staged rows beside it.
    EXPECT_EQ(raw().queryInt64("SELECT COUNT(*) FROM cached_people"), 2);
    EXPECT_EQ(raw().queryInt64("SELECT COUNT(*) FROM cached_people_staging"), 2);

    expectOldCache();
    EXPECT_FALSE(stagingTableExists());
    closeDb();
    EXPECT_EQ(raw().queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'cached_people_staging'"), 0);
}

} // namespace
} // namespace pewmark::test

namespace pewmark::test {
namespace {

class StoreSizeTest : public OfflineStoreFixture {
protected:
    // A directory page of `count` people whose rows take about 300 bytes each.
    static std::vector<CachedPeopleCompanion> people(int first, int count) {
        std::vector<CachedPeopleCompanion> rows;
        for (int i = first; i < first + count; ++i) {
            rows.push_back({.id = i,
                            .englishName = QStringLiteral("Person %1 ").arg(i) + QString(250, QLatin1Char('x')),
                            .nfcNumber = QStringLiteral("CARD%1").arg(i, 8, 10, QLatin1Char('0'))});
        }
        return rows;
    }
    void refresh(int first) {
        await(db().beginPeopleStaging());
        for (int page = 0; page < 10; ++page) {
            await(db().stagePeople(people(first + page * 2'000, 2'000)));
        }
        await(db().commitPeopleStaging());
    }
    // The freed pages are given back in jobs of their own, after the commit returned.
    void waitForFreePagesReleased() {
        EXPECT_TRUE(waitUntil([&] { return pragma("PRAGMA freelist_count") == 0 && walBytes() == 0; }, 20'000));
    }
    std::int64_t pragma(const char* name) { return raw().queryInt64(name); }
    qint64 walBytes() { return QFileInfo(m_path + QStringLiteral("-wal")).size(); }
};

// A refresh writes the new rows beside the old ones (about 6 MB each here); afterwards the old
// rows' pages are given back, so the file stays the size of what it holds however often the
// directory is refreshed, and the log the swap filled is emptied.
TEST_F(StoreSizeTest, RefreshesGiveTheOldRowsPagesBackAndEmptyTheLog) {
    await(db().getPendingCount());
    EXPECT_EQ(pragma("PRAGMA auto_vacuum"), 2) << "a new file reuses its pages";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        refresh(round * 100'000);
        EXPECT_EQ(await(db().getCachedPeopleCount()), 20'000);
        waitForFreePagesReleased();
    }
    const std::int64_t live = pragma("PRAGMA page_count") * pragma("PRAGMA page_size");
    EXPECT_LT(QFileInfo(m_path).size(), live * 13 / 10);
    EXPECT_EQ(await(db().getPersonByNfcNumber("CARD00219999"))->id, 219'999);

    closeDb();
    EXPECT_FALSE(QFileInfo::exists(m_path + QStringLiteral("-wal")) && walBytes() > 0) << "nothing left at exit";
}

// A file written before pages were reused is rewritten once when it is opened, its rows intact.
TEST_F(StoreSizeTest, AnOlderFileIsRewrittenOnceForPageReuse) {
    refresh(0);
    closeDb();
    {
        SqliteConnection old = raw();
        old.exec("PRAGMA auto_vacuum = NONE");
        old.exec("VACUUM");
        ASSERT_EQ(old.queryInt64("PRAGMA auto_vacuum"), 0);
    }
    EXPECT_EQ(await(db().getCachedPeopleCount()), 20'000);
    EXPECT_EQ(pragma("PRAGMA auto_vacuum"), 2);
    EXPECT_EQ(await(db().getPersonByNfcNumber("card00000007"))->id, 7);
    refresh(50'000);
    waitForFreePagesReleased();
}

} // namespace
} // namespace pewmark::test
