/*
 * Checks the layout of the offline store's file: what a new file contains, how files with an older
 * schema version are upgraded, and which files are refused. The expected columns are written as
 * one text line each and compared with lines built from SQLite's own catalogue. For upgrades, a
 * script builds the old file over a raw connection, the rows are noted, the first store operation
 * opens and upgrades the file, and a fresh connection compares the result. The order matters
 * throughout: the store opens its file at the first operation, so a test must prepare the file
 * before that and close the store before replacing it.
 */
#include "platform/sqlite_error.h"
#include "support/offline_store_fixture.h"

#include <QDir>
#include <QFile>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace pewmark::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kNow = "CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)";

// One line per column: name, type, NOT NULL, default, primary key.
std::vector<std::string> columnsOf(SqliteConnection& c, const char* table) {
    SqliteStatement s = c.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    s.bind(1, QString::fromLatin1(table));
    std::vector<std::string> out;
    while (s.step()) {
        // For the status column the parts add up to "status TEXT NOT NULL DEFAULT 'pending'". The
        // order in which they are appended must match the expected lists below.
        std::string line = s.text(0).toStdString() + " " + s.text(1).toStdString();
        if (s.int64(2) != 0) {
            line += " NOT NULL";
        }
        // dflt_value is NULL when the column has no default; a default of 0 comes back as the text
        // 0 and is kept.
        if (!s.isNull(3)) {
            line += " DEFAULT " + s.text(3).toStdString();
        }
        if (s.int64(4) != 0) {
            line += " PK";
        }
        out.push_back(line);
    }
    return out;
}

// Leaves out SQLite's internal tables, such as the sqlite_sequence table that AUTOINCREMENT brings
// along. Sorting by name lets the tests compare against a fixed list.
std::vector<std::string> tablesOf(SqliteConnection& c) {
    SqliteStatement s = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                  "ORDER BY name");
    std::vector<std::string> out;
    while (s.step()) {
        out.push_back(s.text(0).toStdString());
    }
    return out;
}

// Every row of `table`, restricted to `columns`, as text in rowid order.
std::vector<std::string> rowsOf(SqliteConnection& c, const std::string& table,
                                const std::vector<std::string>& columns) {
    // Column names cannot be bound as parameters, so they are joined into the statement. quote()
    // turns a value into an SQL literal: a NULL becomes NULL and the text NULL becomes 'NULL' in
    // quotes, so the two stay distinct.
    std::string list;
    for (const std::string& column : columns) {
        list += (list.empty() ? "" : ", ") + ("quote(" + column + ")");
    }
    SqliteStatement s = c.prepare("SELECT " + list + " FROM " + table + " ORDER BY rowid");
    std::vector<std::string> out;
    while (s.step()) {
        std::string row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // The columns id and region_name of the sample region give "1|'North'".
            row += (i == 0 ? "" : "|") + s.text(static_cast<int>(i)).toStdString();
        }
        out.push_back(row);
    }
    return out;
}

// Cuts a line from columnsOf at its first space, so "id INTEGER NOT NULL PK" becomes "id". This
// relies on column names that contain no spaces.
std::vector<std::string> namesOf(const std::vector<std::string>& columns) {
    std::vector<std::string> names;
    for (const std::string& c : columns) {
        names.push_back(c.substr(0, c.find(' ')));
    }
    return names;
}

// The queue table as kV1Pending creates it, in physical column order. Together with plus() it also
// describes the table after an upgrade, so a change here shifts the expectations for the old files
// as well.
const std::vector<std::string> kPendingV1 = {
    "id INTEGER NOT NULL PK",
    "idempotency_key TEXT NOT NULL",
    "submission_type TEXT NOT NULL",
    "card_number TEXT",
    "people_id INTEGER",
    "chinese_name TEXT",
    "phone_number TEXT",
    "service_id INTEGER NOT NULL",
    "scan_time INTEGER NOT NULL",
    "status TEXT NOT NULL DEFAULT 'pending'",
    "error_message TEXT",
    "server_record_id INTEGER",
    "server_response_json TEXT",
    std::string("created_at INTEGER NOT NULL DEFAULT ") + kNow,
    "synced_at INTEGER",
    "retry_count INTEGER NOT NULL DEFAULT 0",
};

// The queue table of a new file. Here target_server_id and display_name stand in the middle, while
// an upgraded file has them at the end, so the two layouts need separate lists.
const std::vector<std::string> kPending = {
    "id INTEGER NOT NULL PK",
    "idempotency_key TEXT NOT NULL",
    "submission_type TEXT NOT NULL",
    "card_number TEXT",
    "people_id INTEGER",
    "chinese_name TEXT",
    "phone_number TEXT",
    "target_server_id INTEGER",
    "display_name TEXT",
    "service_id INTEGER NOT NULL",
    "scan_time INTEGER NOT NULL",
    "status TEXT NOT NULL DEFAULT 'pending'",
    "error_message TEXT",
    "server_record_id INTEGER",
    "server_response_json TEXT",
    std::string("created_at INTEGER NOT NULL DEFAULT ") + kNow,
    "synced_at INTEGER",
    "retry_count INTEGER NOT NULL DEFAULT 0",
};

// The people cache before card numbers were stored. It has no PK mark because the table declares
// no primary key.
const std::vector<std::string> kPeopleV2 = {
    "id INTEGER NOT NULL",
    "chinese_name TEXT",
    "english_name TEXT",
    "identity_number TEXT",
    "identity_type TEXT",
    "sex INTEGER",
    "birth_date TEXT",
    "email TEXT",
    "hp TEXT",
    "religion INTEGER",
    "photo_url TEXT",
    "member_card_json TEXT",
    std::string("cached_at INTEGER NOT NULL DEFAULT ") + kNow,
};

// The people cache when it is created at the current version, with nfc_number and congregation
// ahead of cached_at. A version 1 file gets this layout too, since it had no such table to extend.
const std::vector<std::string> kPeople = {
    "id INTEGER NOT NULL",  "chinese_name TEXT",  "english_name TEXT",
    "identity_number TEXT", "identity_type TEXT", "sex INTEGER",
    "birth_date TEXT",      "email TEXT",         "hp TEXT",
    "religion INTEGER",     "photo_url TEXT",     "member_card_json TEXT",
    "nfc_number TEXT",      "congregation TEXT",  std::string("cached_at INTEGER NOT NULL DEFAULT ") + kNow,
};

// One list serves both new and upgraded files: unlike the queue and people tables, this one gains
// no columns in an upgrade. The same goes for the churches and services below.
const std::vector<std::string> kRegions = {
    "id INTEGER NOT NULL",
    "region_name TEXT",
    "created_at TEXT",
    "updated_at TEXT",
    std::string("cached_at INTEGER NOT NULL DEFAULT ") + kNow,
};

// region_id and region_json stand side by side as plain columns; no foreign key shows up in these
// lines, because columnsOf does not ask for one.
const std::vector<std::string> kChurches = {
    "id INTEGER NOT NULL", "name TEXT",
    "region_id INTEGER",   "status INTEGER",
    "created_at TEXT",     "updated_at TEXT",
    "region_json TEXT",    std::string("cached_at INTEGER NOT NULL DEFAULT ") + kNow,
};

// Version 4 is the first of the old files that has this table; in the older ones the upgrade has
// to create it.
const std::vector<std::string> kServices = {
    "id INTEGER NOT NULL",
    "service_name TEXT",
    "congregation_id INTEGER",
    "created_at TEXT",
    "updated_at TEXT",
    "congregation_json TEXT",
    std::string("cached_at INTEGER NOT NULL DEFAULT ") + kNow,
};

// Appends the way ALTER TABLE ADD COLUMN does, at the end of the table. The first list is taken by
// value, so the shared constant passed in is not changed.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SchemaTest : public OfflineStoreFixture {};

// Pins down a new file completely: version, journal mode, tables, columns in order and indexes. A
// change to the schema has to be reflected here and in the lists above.
TEST_F(SchemaTest, ANewFileGetsTheCurrentSchemaAtTheFirstOperation) {
    EXPECT_FALSE(QFile::exists(m_path)) << "the file is opened lazily";
    // Even a plain count is enough to create the file and its tables.
    EXPECT_EQ(await(db().getPendingCount()), 0);
    ASSERT_TRUE(QFile::exists(m_path));

    SqliteConnection c = raw();
    EXPECT_EQ(c.queryInt64("PRAGMA user_version"), 5);
    // WAL mode is recorded in the database file itself, which is why this separate connection can
    // see it.
    EXPECT_EQ(c.queryText("PRAGMA journal_mode"), "wal");
    // The five tables and nothing else: people are searched in memory.
    EXPECT_THAT(tablesOf(c), ElementsAre("cached_churches", "cached_people", "cached_regions", "cached_services",
                                         "pending_attendances"));
    EXPECT_THAT(columnsOf(c, "pending_attendances"), ElementsAreArray(kPending));
    EXPECT_THAT(columnsOf(c, "cached_people"), ElementsAreArray(kPeople));
    EXPECT_THAT(columnsOf(c, "cached_regions"), ElementsAreArray(kRegions));
    EXPECT_THAT(columnsOf(c, "cached_churches"), ElementsAreArray(kChurches));
    EXPECT_THAT(columnsOf(c, "cached_services"), ElementsAreArray(kServices));
    EXPECT_THAT(c.queryText("SELECT sql FROM sqlite_master WHERE name = 'pending_attendances'").toStdString(),
                HasSubstr("PRIMARY KEY AUTOINCREMENT"));
    // The UNIQUE key and the card-number lookup index.
    SqliteStatement idx = c.prepare("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' ORDER BY name");
    std::vector<std::string> indexes;
    while (idx.step()) {
        indexes.push_back(idx.text(0).toStdString() + " on " + idx.text(1).toStdString());
    }
    // The two card-number indexes are made by name, while SQLite itself makes the sqlite_autoindex
    // entry for the UNIQUE constraint on the idempotency key.
    EXPECT_THAT(indexes, ElementsAre("cached_people_nfc_number on cached_people",
                                     "cached_people_nfc_number_nocase on cached_people",
                                     "sqlite_autoindex_pending_attendances_1 on pending_attendances"));
    // Reads the flag of the table's single index; 1 means that it refuses duplicates.
    EXPECT_EQ(c.queryInt64("SELECT \"unique\" FROM pragma_index_list('pending_attendances')"), 1);
}

// To SQLite a file of zero bytes is an empty database with user_version 0, so the store must build
// its schema in it and not refuse it as damaged.
TEST_F(SchemaTest, AnEmptyFileIsTakenAsANewStore) {
    QFile f(m_path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(await(db().getCachedPeopleCount()), 0);
    EXPECT_EQ(raw().queryInt64("PRAGMA user_version"), 5);
}

// The file already carries version 5 when the indexes go missing, so the version number alone
// cannot tell that something has to be added. They must come back when the store is next opened.
TEST_F(SchemaTest, TheNfcIndexIsAddedToACurrentFileThatLacksIt) {
    await(db().getPendingCount());
    // The store has to be closed, because the missing indexes are looked for on opening and the
    // next db() call must open the file anew.
    closeDb();
    raw().exec("DROP INDEX cached_people_nfc_number");
    raw().exec("DROP INDEX cached_people_nfc_number_nocase");
    await(db().getPendingCount());
    EXPECT_EQ(raw().queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'cached_people_nfc_number'"), 1);
    EXPECT_EQ(raw().queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'cached_people_nfc_number_nocase'"), 1);
    EXPECT_EQ(raw().queryInt64("PRAGMA user_version"), 5);
}

// Files as earlier versions of the program left them, with rows in every table they had.
struct OldFile {
    const char* name;
    int version;
    const char* sql;
    // Expected column lines for each table after the upgrade, keyed by table name and given in
    // physical order.
    std::map<std::string, std::vector<std::string>> columnsAfter;
};

// Creates the version 1 queue with one pending, one synced and one failed row, so the upgrade
// meets filled and NULL columns in each state. The pending card row is the first and gets id 1.
constexpr const char* kV1Pending =
    "CREATE TABLE pending_attendances (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "idempotency_key TEXT NOT NULL UNIQUE, submission_type TEXT NOT NULL, card_number TEXT NULL, "
    "people_id INTEGER NULL, chinese_name TEXT NULL, phone_number TEXT NULL, service_id INTEGER NOT NULL, "
    "scan_time INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending', error_message TEXT NULL, "
    "server_record_id INTEGER NULL, server_response_json TEXT NULL, "
    "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "synced_at INTEGER NULL, retry_count INTEGER NOT NULL DEFAULT 0);"
    "INSERT INTO pending_attendances (idempotency_key, submission_type, card_number, service_id, scan_time, "
    "created_at) VALUES ('k-card', 'card', '04A1B2C3', 12, 1741486530, 1741486531);"
    "INSERT INTO pending_attendances (idempotency_key, submission_type, people_id, service_id, scan_time, status, "
    "server_record_id, server_response_json, created_at, synced_at) "
    "VALUES ('k-manual', 'manual', 77, 12, 1741486600, 'synced', 9001, '{\"id\":9001}', 1741486601, 1741486610);"
    "INSERT INTO pending_attendances (idempotency_key, submission_type, chinese_name, service_id, scan_time, status, "
    "error_message, created_at, retry_count) "
    "VALUES ('k-new', 'new_person', '陳大文', 12, 1741486700, 'failed', 'Failed after 3 attempts: x', 1741486701, 2);";

// Person 5 has most columns filled, person 6 little more than a name, so both real values and
// NULLs must survive the upgrade.
constexpr const char* kV2People =
    "CREATE TABLE cached_people (id INTEGER NOT NULL, chinese_name TEXT NULL, english_name TEXT NULL, "
    "identity_number TEXT NULL, identity_type TEXT NULL, sex INTEGER NULL, birth_date TEXT NULL, email TEXT NULL, "
    "hp TEXT NULL, religion INTEGER NULL, photo_url TEXT NULL, member_card_json TEXT NULL, "
    "cached_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)));"
    "INSERT INTO cached_people (id, chinese_name, english_name, sex, birth_date, hp, religion, member_card_json, "
    "cached_at) VALUES (5, '林美', 'Mei Lin', 2, '1985-03-12', '0912345678', 1, '[]', 1741400000);"
    "INSERT INTO cached_people (id, english_name, cached_at) VALUES (6, 'Bo', 1741400001);";

// The two people columns are added by ALTER TABLE and therefore come after cached_at, unlike in
// kPeople. Person 6 keeps NULL in both.
constexpr const char* kV3Additions =
    "ALTER TABLE cached_people ADD COLUMN nfc_number TEXT NULL;"
    "ALTER TABLE cached_people ADD COLUMN congregation TEXT NULL;"
    "UPDATE cached_people SET nfc_number = '04A1B2C3', congregation = 'Grace' WHERE id = 5;"
    "CREATE TABLE cached_regions (id INTEGER NOT NULL, region_name TEXT NULL, created_at TEXT NULL, "
    "updated_at TEXT NULL, cached_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)));"
    "INSERT INTO cached_regions (id, region_name, created_at, cached_at) VALUES (1, 'North', "
    "'2024-01-01T00:00:00Z', 1741400002);"
    "CREATE TABLE cached_churches (id INTEGER NOT NULL, name TEXT NULL, region_id INTEGER NULL, status INTEGER NULL, "
    "created_at TEXT NULL, updated_at TEXT NULL, region_json TEXT NULL, "
    "cached_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)));"
    "INSERT INTO cached_churches (id, name, region_id, status, region_json, cached_at) VALUES (3, 'Grace', 1, 1, "
    "'{\"id\":1}', 1741400003);";

// Besides the services table, this changes the queue table that kV1Pending made, so it can run
// only after that script.
constexpr const char* kV4Services =
    "CREATE TABLE cached_services (id INTEGER NOT NULL, service_name TEXT NULL, congregation_id INTEGER NULL, "
    "created_at TEXT NULL, updated_at TEXT NULL, congregation_json TEXT NULL, "
    "cached_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)));"
    "INSERT INTO cached_services (id, service_name, congregation_id, cached_at) VALUES (8, 'Sunday', 3, 1741400004);"
    // Some version 4 files already carry display_name, added by an earlier build of the queue.
    "ALTER TABLE pending_attendances ADD COLUMN display_name TEXT NULL;"
    "UPDATE pending_attendances SET display_name = 'Ann' WHERE idempotency_key = 'k-card';";

// The queue table of a version 4 file that already has display_name at its end; the upgrade then
// puts target_server_id after it.
std::vector<std::string> pendingV4() {
    return plus(kPendingV1, {"display_name TEXT"});
}

// The layouts differ in the order of the added queue columns: files from versions 1 and 2 get
// target_server_id, then display_name, while the version 4 file has them the other way round. The
// array copies the lists above during start-up, which runs in the order of definition, so it must
// stay below them.
const OldFile kOldFiles[] = {
    {"version 1: queue only",
     1,
     kV1Pending,
     {{"pending_attendances", plus(kPendingV1, {"target_server_id INTEGER", "display_name TEXT"})},
      {"cached_people", kPeople},
      {"cached_regions", kRegions},
      {"cached_churches", kChurches},
      {"cached_services", kServices}}},
    {"version 2: people cache without card numbers",
     2,
     nullptr, // kV1Pending + kV2People, joined below
     {{"pending_attendances", plus(kPendingV1, {"target_server_id INTEGER", "display_name TEXT"})},
      {"cached_people", plus(kPeopleV2, {"nfc_number TEXT", "congregation TEXT"})},
      {"cached_regions", kRegions},
      {"cached_churches", kChurches},
      {"cached_services", kServices}}},
    {"version 4: display_name already there",
     4,
     nullptr, // everything up to kV4Services
     {{"pending_attendances", plus(pendingV4(), {"target_server_id INTEGER"})},
      {"cached_people", plus(kPeopleV2, {"nfc_number TEXT", "congregation TEXT"})},
      {"cached_regions", kRegions},
      {"cached_churches", kChurches},
      {"cached_services", kServices}}},
};

// Builds an old file by running the scripts in the order of their versions: version 2 is
// kV1Pending and kV2People, version 4 is all four scripts.
std::string scriptFor(int version) {
    std::string sql = kV1Pending;
    if (version >= 2) {
        sql += kV2People;
    }
    if (version >= 3) {
        sql += kV3Additions;
    }
    if (version >= 4) {
        sql += kV4Services;
    }
    return sql + "PRAGMA user_version = " + std::to_string(version) + ";";
}

// Runs each old file through a full upgrade and compares it with what was noted before. Layout and
// content are checked separately, since a table could have the right columns and still have lost
// its rows.
TEST_F(SchemaTest, EarlierVersionsAreUpgradedInPlaceKeepingEveryRow) {
    for (const OldFile& old : kOldFiles) {
        SCOPED_TRACE(old.name);
        // The store from the previous round must let go of the file before it is removed, or the
        // next round would go on with the old connection.
        closeDb();
        QFile::remove(m_path);
        std::map<std::string, std::vector<std::string>> namesBefore;
        std::map<std::string, std::vector<std::string>> rowsBefore;
        {
            // Lives in its own block, so the connection that built the old file is closed before
            // the store opens it.
            SqliteConnection c = raw();
            c.exec(scriptFor(old.version).c_str());
            for (const std::string& table : tablesOf(c)) {
                if (table == "sqlite_sequence") {
                    continue;
                }
                // The old column names are kept along with the rows, so that the same columns can
                // be selected again after the upgrade, wherever new ones were added.
                namesBefore[table] = namesOf(columnsOf(c, table.c_str()));
                rowsBefore[table] = rowsOf(c, table, namesBefore[table]);
            }
        }

        // This first operation opens the file and so runs the upgrade. The result is 1 for each of
        // the listed versions, as k-card is the one pending row in the scripts.
        EXPECT_EQ(await(db().getPendingCount()), old.version == 1 || old.version == 2 || old.version == 4 ? 1 : 0);

        SqliteConnection c = raw();
        EXPECT_EQ(c.queryInt64("PRAGMA user_version"), 5);
        for (const auto& [table, expected] : old.columnsAfter) {
            SCOPED_TRACE(table);
            const std::vector<std::string> after = columnsOf(c, table.c_str());
            EXPECT_THAT(after, ElementsAreArray(expected));
            const auto before = namesBefore.find(table);
            // The table did not exist in the old file, so there is nothing to compare it with; it
            // just has to be there and be empty.
            if (before == namesBefore.end()) {
                EXPECT_THAT(rowsOf(c, table, {"id"}), IsEmpty()) << "a new table starts empty";
                continue;
            }
            // The old columns hold exactly what they held; the added ones are NULL in old rows.
            EXPECT_THAT(rowsOf(c, table, before->second), ElementsAreArray(rowsBefore[table]));
            // Looks at the columns that the upgrade added. In the version 4 file that is
            // target_server_id alone, because display_name was there before and its 'Ann' is
            // covered by the comparison above.
            for (const std::string& column : namesOf(after)) {
                if (std::find(before->second.begin(), before->second.end(), column) == before->second.end()) {
                    for (const std::string& value : rowsOf(c, table, {column})) {
                        // rowsOf passes values through quote(), so an SQL NULL arrives as the bare
                        // word NULL and an empty text would arrive as ''.
                        EXPECT_EQ(value, "NULL") << column;
                    }
                }
            }
        }
    }
}

// An upgraded file has its added columns in other positions than a new one. Reading by position
// would therefore put values into the wrong members, which the full comparisons here would show.
TEST_F(SchemaTest, UpgradedRowsReadBackThroughTheStoreByColumnName) {
    // The old file is written before the first db() operation, so the store finds it when it opens
    // and upgrades it.
    raw().exec(scriptFor(4).c_str());

    const std::vector<PendingAttendance> pending = await(db().getPendingRecords());
    ASSERT_EQ(pending.size(), 1u);
    // Members not named here, such as targetServerId, must be empty. The times are given as
    // seconds, the form in which the script stored them.
    EXPECT_EQ(pending[0], (PendingAttendance{.id = 1,
                                             .idempotencyKey = "k-card",
                                             .submissionType = "card",
                                             .cardNumber = "04A1B2C3",
                                             .displayName = "Ann",
                                             .serviceId = 12,
                                             .scanTime = DateTime::fromSecondsSinceEpoch(1741486530),
                                             .status = "pending",
                                             .createdAt = DateTime::fromSecondsSinceEpoch(1741486531),
                                             .retryCount = 0}));
    // Person 5 has values in columns from both version 2 and version 3, so one row covers the
    // original and the added columns.
    const auto person = await(db().getPeopleById(5));
    ASSERT_TRUE(person.has_value());
    EXPECT_EQ(*person, (CachedPeopleData{.id = 5,
                                         .chineseName = QString::fromUtf8("林美"),
                                         .englishName = "Mei Lin",
                                         .sex = 2,
                                         .birthDate = "1985-03-12",
                                         .hp = "0912345678",
                                         .religion = 1,
                                         .memberCardJson = "[]",
                                         .nfcNumber = "04A1B2C3",
                                         .congregation = "Grace",
                                         .cachedAt = DateTime::fromSecondsSinceEpoch(1741400000)}));
    // Finds the same person by the card number, which sits in an added column.
    EXPECT_EQ(await(db().getPersonByNfcNumber("04A1B2C3"))->id, 5);
    // The queue takes new rows after the upgrade, with both added columns.
    const PendingAttendance added = await(db().insertPending("k-delete", DateTime::fromSecondsSinceEpoch(1741490000), 0,
                                                             DeletionSubmission{.targetServerId = 9001}));
    EXPECT_EQ(added.targetServerId, 9001);
}

// The upgrade has to take effect as a whole or not at all. Tables that it had created before the
// failing step must be gone again, and the version must still be 1.
TEST_F(SchemaTest, AFailingUpgradeLeavesTheFileAsItWas) {
    // A version 1 file that lost its queue table: the step that adds columns to it fails.
    raw().exec("CREATE TABLE unrelated (x INTEGER); INSERT INTO unrelated VALUES (1); PRAGMA user_version = 1;");

    const std::string first = errorOf(db().getPendingCount());
    EXPECT_THAT(first, HasSubstr("no such table: pending_attendances"));
    // The text is compared in full with the first one, so a second call may not fail in some other
    // way on a half-opened store.
    EXPECT_EQ(errorOf(db().getPendingCount()), first) << "later operations report the same failure";
    closeDb();
    SqliteConnection c = raw();
    EXPECT_EQ(c.queryInt64("PRAGMA user_version"), 1);
    // None of the store's own tables may be left behind, and the table that was there before is
    // still present.
    EXPECT_THAT(tablesOf(c), ElementsAre("unrelated"));
}

// SQLite itself ignores case in column names, but this lookup does not: nfc_number is found and
// NFC_NUMBER is not. A part of a name does not match, and an unknown table gives false instead of
// an error.
TEST_F(SchemaTest, ColumnExistsLooksUpTheNameExactly) {
    struct Case {
        const char* table;
        const char* column;
        bool exists;
    };
    const Case cases[] = {
        {"pending_attendances", "display_name", true},
        {"pending_attendances", "target_server_id", true},
        {"cached_people", "nfc_number", true},
        {"cached_people", "NFC_NUMBER", false},
        {"cached_people", "nfc", false},
        {"no_such_table", "id", false},
        {"x'); DROP TABLE pending_attendances; --", "id", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        EXPECT_EQ(await(db().columnExists(c.table, c.column)), c.exists);
    }
    // The last table name in the list contains SQL text. It must be treated as a plain name, so
    // the queue table still has to exist afterwards.
    EXPECT_TRUE(await(db().columnExists("pending_attendances", "id")));
}

// missingRequiredColumn returns null when the row can be inserted and otherwise the name of a
// column that is absent. The row used as the base sets just the four required values.
TEST(PendingAttendancesCompanion, AnInsertNeedsKeyTypeServiceAndScanTime) {
    const PendingAttendancesCompanion full{.idempotencyKey = "k",
                                           .submissionType = "card",
                                           .serviceId = 1,
                                           .scanTime = DateTime::local(2025, 3, 9, 10, 0)};
    EXPECT_EQ(full.missingRequiredColumn(), nullptr);
    struct Case {
        const char* missing;
        PendingAttendancesCompanion row;
    };
    // Starts from four copies of the complete row and empties a different required member in each,
    // so every failure has exactly one cause.
    std::vector<Case> cases(4, Case{nullptr, full});
    cases[0].missing = "idempotency_key";
    cases[0].row.idempotencyKey = {};
    cases[1].missing = "submission_type";
    cases[1].row.submissionType = {};
    cases[2].missing = "service_id";
    cases[2].row.serviceId = {};
    cases[3].missing = "scan_time";
    cases[3].row.scanTime = {};
    for (const Case& c : cases) {
        // Ends the test if no column is reported, so that the next line has a name to compare.
        ASSERT_NE(c.row.missingRequiredColumn(), nullptr) << c.missing;
        EXPECT_STREQ(c.row.missingRequiredColumn(), c.missing);
    }
    // A nullable column may be present and NULL; that is not the same as absent.
    PendingAttendancesCompanion withNull = full;
    // Assigning nullopt makes the column present with the value NULL, whereas `= {}` above makes
    // it absent. An insert would name the first in its column list and leave out the second.
    withNull.cardNumber = std::nullopt;
    EXPECT_NE(withNull, full);
    // One more than the complete row, because the NULL card number now counts as a column to be
    // written.
    EXPECT_EQ(withNull.presentColumns().size(), full.presentColumns().size() + 1);
    const std::vector<ColumnValue> columns = withNull.presentColumns();
    const auto card = std::find_if(columns.begin(), columns.end(),
                                   [](const ColumnValue& c) { return std::string(c.column) == "card_number"; });
    // Must hold before the iterator is used on the next line; end() points at no element.
    ASSERT_NE(card, columns.end());
    EXPECT_EQ(card->value.kind(), SqliteValue::Kind::Null);
}

// Files the store must refuse without changing them.
class BadFileTest : public OfflineStoreFixture {
protected:
    // Compared before and after an attempt to open, so that side files such as a journal left next
    // to the database are noticed too.
    QStringList filesInDir() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }
    // Gives an empty array if the file cannot be opened, so a missing and an empty file look alike
    // here; the list of file names tells them apart.
    static QByteArray contentsOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns void so that ASSERT_TRUE can be used. WriteOnly empties an existing file first, so
    // the result is exactly the bytes given, even when they are fewer than before.
    void writeFile(const QByteArray& bytes) {
        QFile f(m_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// For each kind of bad file, every operation tried must give the same message, with the path and
// the reason in it, and neither the file's bytes nor its directory may change.
TEST_F(BadFileTest, IsReportedToEveryOperationAndLeftUntouched) {
    struct Case {
        const char* name;
        // Builds the bad file at m_path, which the loop has just cleared. It must leave no
        // connection open, since the bytes are noted directly afterwards.
        std::function<void()> make;
        // A part of the message that is special to this kind of damage, so that one fault is not
        // reported as another.
        const char* reason;
    };
    const Case cases[] = {
        {"not a database", [this] { writeFile(QByteArray(8192, 'x')); }, "file is not a database"},
        {"newer schema",
         [this] {
             SqliteConnection c = raw();
             // Version 6 is one above the version 5 that the store writes. The unknown column
             // stands for data that this program would not understand.
             c.exec("CREATE TABLE pending_attendances (id INTEGER, future TEXT); PRAGMA user_version = 6;");
         },
         "newer version of this program (schema version 6"},
        {"damaged pages",
         [this] {
             {
                 // The store ends with this inner block, before the bytes are read. In WAL mode
                 // recent pages can sit in a side file until the last connection closes.
                 OfflineDatabase store(m_path);
                 std::vector<CachedPeopleCompanion> people;
                 for (int i = 0; i < 2000; ++i) {
                     people.push_back({.id = i, .englishName = QStringLiteral("Person %1").arg(i)});
                 }
                 await(store.cachePeople(std::move(people)));
             }
             QByteArray bytes = contentsOf(m_path);
             // Makes sure that the overwritten block lies well inside the file; past the end there
             // would be nothing to damage.
             ASSERT_GT(bytes.size(), 5 * 4096);
             // Overwrites the fourth block, bytes 12288 to 16383. The first block with the header
             // stays whole, so the file still looks like a database and the damage has to be found
             // further in.
             bytes.replace(3 * 4096, 4096, QByteArray(4096, '\xAB'));
             writeFile(bytes);
         },
         "damaged"},
        // A copy or a download that stopped part-way.
        {"cut short inside the header",
         [this] {
             { await(OfflineDatabase(m_path).getPendingCount()); }
             // An SQLite header is 100 bytes long. The 60 bytes left still begin with the
             // signature, so this is a different case from a file that is no database at all.
             writeFile(contentsOf(m_path).left(60));
         },
         "malformed"},
        {"cut short after some pages",
         [this] {
             {
                 OfflineDatabase store(m_path);
                 std::vector<CachedPeopleCompanion> people;
                 for (int i = 0; i < 2000; ++i) {
                     people.push_back({.id = i, .englishName = QStringLiteral("Person %1").arg(i)});
                 }
                 await(store.cachePeople(std::move(people)));
             }
             // Keeps the first 24576 bytes: the header is complete, but pages that the database
             // refers to are gone.
             writeFile(contentsOf(m_path).left(6 * 4096));
         },
         "malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Close, remove, then build: the store of the previous case must not hold the path when
        // the next file is put there.
        closeDb();
        QFile::remove(m_path);
        c.make();
        // Noted before the store touches the file, as the state that it has to be in at the end.
        const QByteArray before = contentsOf(m_path);
        const QStringList filesBefore = filesInDir();

        const std::string first = errorOf(db().getPendingCount());
        EXPECT_THAT(first, HasSubstr("Cannot open the offline store"));
        // The message shows the path with the platform's own separators, so the expected path is
        // converted the same way.
        EXPECT_THAT(first, HasSubstr(QDir::toNativeSeparators(m_path).toStdString()));
        EXPECT_THAT(first, HasSubstr(c.reason));
        EXPECT_EQ(errorOf(db().insertPending("k", DateTime::local(2025, 3, 9, 10, 0), 1, CardSubmission{})), first);
        // An empty list would leave nothing to write, yet the call must still fail and not report
        // success on a store that could not be opened.
        EXPECT_EQ(errorOf(db().cachePeople({})), first);
        // Closed before the comparison, so that anything written while closing would be noticed as
        // well.
        closeDb();

        EXPECT_EQ(contentsOf(m_path), before);
        EXPECT_EQ(filesInDir(), filesBefore);
    }
}

TEST_F(BadFileTest, AnUnusableLocationIsReportedAndNothingIsCreated) {
    // A regular file where the directory should be: no user, not even root, can create under it.
    QFile blocker(m_dir.filePath("not-a-dir"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A store of its own and not the fixture's, because the path is different: its parent is a
    // regular file, so SQLite cannot create anything there.
    OfflineDatabase store(m_dir.filePath("not-a-dir/attendance_offline.sqlite"));
    const std::string error = errorOf(store.getPendingCount());
    EXPECT_THAT(error, HasSubstr("Cannot open the offline store"));
    EXPECT_THAT(error, HasSubstr("unable to open database file"));
    // A read of rows reports the very same text as the count before it, so the first failure holds
    // for later operations too.
    EXPECT_EQ(errorOf(store.getPendingRecords()), error);
    // The blocking file is the single entry; the failed attempt left no database or side file in
    // the directory.
    EXPECT_THAT(filesInDir(), ElementsAre("not-a-dir"));
}

} // namespace
} // namespace pewmark::test
