#include "platform/in_memory_preferences.h"
#include "platform/settings_preferences.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace pewmark;
using pewmark::test::await;

namespace {

// Both stores must behave alike: the app runs on one, the state hub's tests on the other. `reopen`
// gives a fresh view of the same store, so values are also checked after a restart.
struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<Preferences>(const QString& dir, Preferences* previous)> open;
};

const StoreKind kStores[] = {
    {"Ini",
     [](const QString& dir, Preferences*) -> std::unique_ptr<Preferences> {
         return std::make_unique<SettingsPreferences>(dir + QStringLiteral("/prefs.ini"));
     }},
    {"InMemory",
     [](const QString&, Preferences* previous) -> std::unique_ptr<Preferences> {
         auto store = std::make_unique<InMemoryPreferences>();
         if (auto* old = dynamic_cast<InMemoryPreferences*>(previous)) {
             *store = *old;
         }
         return store;
     }},
};

class PreferencesStore : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_store = GetParam().open(m_dir.path(), nullptr);
    }
    void reopen() {
        auto next = GetParam().open(m_dir.path(), m_store.get());
        m_store = std::move(next);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_store;
};

TEST_P(PreferencesStore, ValuesSurviveReopeningWithTheirType) {
    // The listing cache is JSON with commas, quotes, brackets and Chinese names.
    const QString json = QStringLiteral(R"([{"id": 5, "people": {"chinese_name": "王小明"}, "note": "a; b = c"}])");
    const QString spaced = QStringLiteral("  padded text  ");
    await(m_store->setInt(QStringLiteral("selected_region_id"), 9'007'199'254'740'993LL));
    await(m_store->setInt(QStringLiteral("cached_attendance_page"), -3));
    await(m_store->setString(QStringLiteral("cached_attendance"), json));
    await(m_store->setString(QStringLiteral("cached_attendance_search"), spaced));
    await(m_store->setString(QStringLiteral("empty"), QString()));
    await(m_store->setBool(QStringLiteral("cached_attendance_has_more"), false));
    await(m_store->setBool(QStringLiteral("flag_on"), true));
    reopen();

    EXPECT_EQ(await(m_store->getInt(QStringLiteral("selected_region_id"))), 9'007'199'254'740'993LL);
    EXPECT_EQ(await(m_store->getInt(QStringLiteral("cached_attendance_page"))), -3);
    EXPECT_EQ(await(m_store->getString(QStringLiteral("cached_attendance"))), json);
    EXPECT_EQ(await(m_store->getString(QStringLiteral("cached_attendance_search"))), spaced);
    EXPECT_EQ(await(m_store->getString(QStringLiteral("empty"))), QString());
    EXPECT_EQ(await(m_store->getBool(QStringLiteral("cached_attendance_has_more"))), false);
    EXPECT_EQ(await(m_store->getBool(QStringLiteral("flag_on"))), true);
}

TEST_P(PreferencesStore, MissingRemovedAndMistypedValuesReadAsAbsent) {
    await(m_store->setInt(QStringLiteral("selected_service_id"), 12));
    await(m_store->setString(QStringLiteral("text"), QStringLiteral("twelve")));
    await(m_store->remove(QStringLiteral("selected_service_id")));
    await(m_store->remove(QStringLiteral("never_written")));
    reopen();

    EXPECT_EQ(await(m_store->getInt(QStringLiteral("selected_service_id"))), std::nullopt);
    EXPECT_EQ(await(m_store->getString(QStringLiteral("never_written"))), std::nullopt);
    EXPECT_EQ(await(m_store->getBool(QStringLiteral("never_written"))), std::nullopt);
    EXPECT_EQ(await(m_store->getInt(QStringLiteral("text"))), std::nullopt);
    EXPECT_EQ(await(m_store->getBool(QStringLiteral("text"))), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stores, PreferencesStore, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPreferences, UnwritableFileFailsTheWriteThatWaitsForIt) {
    QTemporaryDir dir;
    // A regular file where the preferences folder should be: no rights can write below it.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString path = blocker + QStringLiteral("/prefs.ini");
    SettingsPreferences store(path);
    try {
        await(store.setInt(QStringLiteral("selected_church_id"), 4));
        FAIL() << "the write reported success";
    } catch (const PreferencesException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("selected_church_id"))) << e.what();
    }
    EXPECT_THROW(await(store.remove(QStringLiteral("selected_church_id"))), PreferencesException);
    // The failed write is not shown as stored, and once the folder can be made the store works again.
    EXPECT_EQ(await(store.getInt(QStringLiteral("selected_church_id"))), std::nullopt);
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker));
    await(store.setInt(QStringLiteral("selected_church_id"), 5));
    EXPECT_EQ(await(SettingsPreferences(path).getInt(QStringLiteral("selected_church_id"))), 5);
}

TEST(InMemoryPreferences, FailsTheNextCallsThenRecovers) {
    InMemoryPreferences store;
    store.failNextCalls(2, QStringLiteral("disk full"));
    try {
        await(store.setInt(QStringLiteral("a"), 1));
        FAIL() << "first call did not fail";
    } catch (const PreferencesException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("disk full"));
    }
    EXPECT_THROW(await(store.getInt(QStringLiteral("a"))), PreferencesException);
    await(store.setInt(QStringLiteral("a"), 2));
    EXPECT_EQ(await(store.getInt(QStringLiteral("a"))), 2);
    EXPECT_EQ(store.callCount(), 4);
}

TEST(InMemoryPreferences, FailsOneOperationForOneKeyUntilCleared) {
    InMemoryPreferences store;
    await(store.setInt(QStringLiteral("selected_church_id"), 3));
    store.failOperation(InMemoryPreferences::Operation::Set, QStringLiteral("selected_region_id"));
    store.failOperation(InMemoryPreferences::Operation::Remove);

    EXPECT_THROW(await(store.setInt(QStringLiteral("selected_region_id"), 1)), PreferencesException);
    EXPECT_THROW(await(store.setInt(QStringLiteral("selected_region_id"), 1)), PreferencesException);
    EXPECT_FALSE(store.contains(QStringLiteral("selected_region_id")));
    await(store.setInt(QStringLiteral("selected_service_id"), 7));
    EXPECT_EQ(await(store.getInt(QStringLiteral("selected_church_id"))), 3);
    EXPECT_THROW(await(store.remove(QStringLiteral("selected_church_id"))), PreferencesException);
    EXPECT_TRUE(store.contains(QStringLiteral("selected_church_id")));

    store.clearFailures();
    await(store.remove(QStringLiteral("selected_church_id")));
    await(store.setInt(QStringLiteral("selected_region_id"), 1));
    EXPECT_FALSE(store.contains(QStringLiteral("selected_church_id")));
    EXPECT_EQ(store.value(QStringLiteral("selected_region_id")), QVariant(qint64(1)));
}

} // namespace
