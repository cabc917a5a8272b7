// People search over the cached directory: the search over the directory held in memory must give
// exactly what the plain LIKE statement gives, and must never answer from a directory out of step
// with the rows.
#include "support/offline_store_fixture.h"

#include "platform/sqlite_error.h"
#include "store/people_directory.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace pewmark::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Keeps the order and any repeated id, so comparing two of these lists checks the order of the
// hits as well as which people were found.
std::vector<std::int64_t> idsOf(const std::vector<CachedPeopleData>& people) {
    std::vector<std::int64_t> ids;
    for (const CachedPeopleData& p : people) {
        ids.push_back(p.id);
    }
    return ids;
}

// The search as a plain LIKE statement on a connection of its own, written out independently of the
// store: "%query%" on the four columns, "%YY-MM-DD" on birth_date for six leading digits forming a
// month 1-12 and a day 1-31.
std::vector<std::int64_t> likeScan(SqliteConnection& c, const QString& query) {
    // Anchored at the start only, so text may follow the digits: "850312x" still counts as a date
    // of birth. The expression is static because thousands of queries pass through here.
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}"));
    std::optional<QString> birth;
    if (sixDigits.match(query).hasMatch()) {
        const int month = query.mid(2, 2).toInt();
        const int day = query.mid(4, 2).toInt();
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
            // "850312" becomes "%85-03-12", which matches both "1985-03-12" and a date stored
            // without its century. "851312" has month 13 and leaves the pattern unset. The day is
            // not checked against the month, so "850231" passes.
            birth = "%" + query.mid(0, 2) + "-" + query.mid(2, 2) + "-" + query.mid(4, 2);
        }
    }
    // ?1 is bound once and serves four columns, while birth_date is compared with ?2 alone. So
    // "1985-03" does not find someone by date of birth. The order by rowid is part of the expected
    // answer.
    SqliteStatement s = c.prepare("SELECT id FROM cached_people WHERE chinese_name LIKE ?1 OR english_name LIKE ?1 "
                                  "OR hp LIKE ?1 OR nfc_number LIKE ?1 OR birth_date LIKE ?2 ORDER BY rowid");
    // Wildcards in the query are left unescaped on purpose of the comparison: % and _ keep their
    // LIKE meaning, and an empty query becomes "%%", which matches every value that is not NULL.
    s.bind(1, "%" + query + "%");
    // Without a date there is no second pattern; LIKE against NULL yields NULL, which cannot make
    // the OR true, so the other four columns decide.
    s.bind(2, birth);
    std::vector<std::int64_t> ids;
    while (s.step()) {
        ids.push_back(s.int64(0));
    }
    return ids;
}

// Tests run each query through the store and compare it with likeScan on a separate raw
// connection. The using declarations make two fixture members public because the case lambdas
// reach them through a PeopleSearchTest reference from inside a derived test class, where
// protected access would not compile.
class PeopleSearchTest : public OfflineStoreFixture {
public:
    // For the writes a case table describes.
    using OfflineStoreFixture::db;
    using OfflineStoreFixture::raw;

protected:
    std::vector<std::int64_t> search(const QString& query) { return idsOf(await(db().searchPeopleCache(query))); }
};

// The directory as the store reads it, for asking it directly.
std::shared_ptr<const PeopleDirectory> readDirectory(SqliteConnection& c) {
    // Reading by rowid puts the rows in the same order as likeScan, so the two id lists can be
    // compared without sorting.
    SqliteStatement rows = c.prepare(
        "SELECT id, chinese_name, english_name, identity_number, identity_type, sex, birth_date, email, hp, religion, "
        "photo_url, member_card_json, nfc_number, congregation, cached_at FROM cached_people ORDER BY rowid");
    return PeopleDirectory::read(rows);
}

// Applies the same date rule as likeScan but returns the bare ending without a leading %:
// "850312x" gives "85-03-12", and "850012" gives nothing because month 0 is out of range.
std::optional<QByteArray> birthSuffixOf(const QString& query) {
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}"));
    if (!sixDigits.match(query).hasMatch()) {
        return std::nullopt;
    }
    const int month = query.mid(2, 2).toInt();
    const int day = query.mid(4, 2).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    // Latin-1 loses nothing here, since the expression has admitted only ASCII digits and the rest
    // is hyphens.
    return (query.mid(0, 2) + "-" + query.mid(2, 2) + "-" + query.mid(4, 2)).toLatin1();
}

// The directory's own answer as ids; none when it declines to answer.
std::optional<std::vector<std::int64_t>> directoryIds(const PeopleDirectory& d, const QString& query,
                                                      std::size_t parts = 0) {
    const auto rows = d.search(query.toUtf8(), birthSuffixOf(query), parts);
    // Declining must stay distinct from finding nobody: an empty optional means the directory gave
    // no answer, an empty list means it searched and had no hit.
    if (!rows) {
        return std::nullopt;
    }
    std::vector<std::int64_t> ids;
    // The directory answers with its own row numbers, not ids, so each one is translated through
    // the directory that produced it.
    for (const std::uint32_t row : *rows) {
        ids.push_back(d.id(row));
    }
    return ids;
}

// Texts built to trip a substring index: letters whose case folds beyond ASCII (which LIKE keeps
// apart), FTS5 operators and quoting, LIKE wildcards, digits and dates.
const std::vector<QString> kPieces = {
    "Chan",      "CHAN", "chan",       "Lee",      "o'Brien", "Ann_Lee",
    "100%",      "a%b",  "AND",        "OR",       "NOT",     "NEAR",
    "NEAR(a b)", "\"",   "\"\"",       "*",        "^",       ":",
    "(",         ")",    "{",          "}",        "-",       " ",
    "  ",        "陳",   "李小明",     "張",       "黃",      "Élodie",
    "élodie",    "ÄÖÜ",  "äöü",        "ΣΑΣ",      "σας",     "ß",
    "ẞ",         "K",    "k",          "İ",        "ı",       "0912",
    "345",       "6789", "1985-03-12", "85-03-12", "2085",    "x",
    "Y",         "z",    "😀",          "é",        "E",       "e",
    "陳大文",    "%",    "_",          "%_",       "_%_",     "a_c",
    "\uFFFD",    "ＡＢ", "ab",         "Ab",       "aB",      QString("nu") + QChar(0) + "ll"};

// The searched columns of one generated person.
struct Stored {
    std::optional<QString> chineseName;
    std::optional<QString> englishName;
    std::optional<QString> birthDate;
    std::optional<QString> hp;
    std::optional<QString> nfcNumber;
};

// Every draw comes from the one generator, so the seed and the order of the calls together fix the
// people and the queries. Adding, removing or reordering a draw changes all that follow it.
class RandomPeople {
public:
    explicit RandomPeople(std::uint32_t seed)
        : m_random(seed) {}

    // Gives 0 to n - 1. n must be at least 1, because the distribution needs a lower bound no
    // greater than its upper one.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }

    QString text(int pieces) {
        QString out;
        for (int i = 0; i < pieces; ++i) {
            out += kPieces[static_cast<std::size_t>(below(static_cast<int>(kPieces.size())))];
        }
        return out;
    }
    // About one column in five is NULL; the others join one to three pieces. No piece is empty, so
    // an empty string is not generated here.
    std::optional<QString> column() { return chance(20) ? std::nullopt : std::optional(text(1 + below(3))); }
    std::optional<QString> birthDate() {
        if (chance(20)) {
            return std::nullopt;
        }
        // Years run from 1930 to 2099, and the padding turns month 3 into "03". Days go up to 31
        // whatever the month, so a date such as 2001-02-31 can occur; the search compares text and
        // does not mind.
        const QString date = QStringLiteral("%1-%2-%3")
                                 .arg(1930 + below(170))
                                 .arg(1 + below(12), 2, 10, QLatin1Char('0'))
                                 .arg(1 + below(31), 2, 10, QLatin1Char('0'));
        // One date in ten loses its century: "1985-03-12" becomes "85-03-12", which a six-digit
        // query must still find by its ending.
        return chance(10) ? date.mid(2) : date;
    }

    // A substring of a stored value with some letters in the other case, a random text, or a
    // date-of-birth query.
    QString query(const std::vector<Stored>& people) {
        // The list must not be empty, since below needs at least one value to choose from.
        const Stored& p = people[static_cast<std::size_t>(below(static_cast<int>(people.size())))];
        // Half of the draws cut from a stored value, a quarter make random text and a quarter aim
        // at the date of birth.
        switch (below(4)) {
        case 0:
        case 1: {
            const std::optional<QString> source = std::vector<std::optional<QString>>{
                p.chineseName, p.englishName, p.hp, p.nfcNumber}[static_cast<std::size_t>(below(4))];
            // A NULL column has nothing to cut from, so a random piece stands in. The check for
            // empty text also keeps below from being called with 0.
            if (!source || source->isEmpty()) {
                return text(1);
            }
            // Cutting by code point keeps characters whole; by UTF-16 unit, an emoji could be
            // split into half a surrogate pair.
            const QList<uint> characters = source->toUcs4();
            const int from = below(static_cast<int>(characters.size()));
            const int length = 1 + below(8);
            QString out;
            // The end is clipped to the text: starting at 5 in a text of 7 characters with length
            // 4 takes only 2.
            for (int i = from; i < std::min<int>(from + length, static_cast<int>(characters.size())); ++i) {
                QString c = QString::fromUcs4(reinterpret_cast<const char32_t*>(&characters[i]), 1);
                // Upper-case letters are lowered and the others raised, each with a 30 percent
                // chance. Characters without case stay as they are, and "ß" raised becomes "SS",
                // so a query need not match the value it came from.
                out += chance(30) ? (c == c.toUpper() ? c.toLower() : c.toUpper()) : c;
            }
            return out;
        }
        case 2:
            // Unlike the cut above, this one counts UTF-16 units and can leave half of an emoji at
            // the end of the query.
            return text(1 + below(3)).left(1 + below(8));
        default: {
            // Only full ten-character dates fit the fixed positions: "1985-03-12" gives 85, 03 and
            // 12, hence "850312". Dates without a century and NULLs fall through to a random
            // number.
            if (p.birthDate && p.birthDate->size() == 10 && chance(70)) {
                return p.birthDate->mid(2, 2) + p.birthDate->mid(5, 2) + p.birthDate->mid(8, 2) +
                       (chance(30) ? text(1) : QString());
            }
            // The sum is already six digits, 100000 to 999999. Many form no date, such as 991345
            // with month 13, and are then searched as plain text only.
            return QString::number(100000 + below(900000)).right(6);
        }
        }
    }

private:
    std::mt19937 m_random;
};

// Compares three answers for each query: the store's, the plain LIKE statement's, and that of a
// directory read straight from the table, the last both whole and in parts.
TEST_F(PeopleSearchTest, InMemorySearchGivesExactlyWhatTheLikeScanGives) {
    constexpr std::uint32_t kSeed = 20261215;
    RandomPeople random(kSeed);
    std::vector<Stored> people;
    std::vector<CachedPeopleCompanion> rows;
    for (int i = 0; i < 400; ++i) {
        // Braced initialisation evaluates from left to right, so the five draws happen in a fixed
        // order; ordinary function arguments would not promise that.
        const Stored p{random.column(), random.column(), random.birthDate(), random.column(), random.column()};
        people.push_back(p);
        rows.push_back({.id = i + 1,
                        .chineseName = p.chineseName,
                        .englishName = p.englishName,
                        .birthDate = p.birthDate,
                        .hp = p.hp,
                        .nfcNumber = p.nfcNumber});
    }
    await(db().cachePeople(rows));

    // Opened after the write has been awaited, and nothing writes afterwards, so the reference
    // rows and the directory read from them stay valid for the whole loop.
    SqliteConnection reference = raw();
    const std::shared_ptr<const PeopleDirectory> directory = readDirectory(reference);
    ASSERT_TRUE(directory);
    int wildcards = 0;
    int nonAscii = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString query = random.query(people);
        SCOPED_TRACE(QStringLiteral("seed %1, case %2, query [%3]").arg(kSeed).arg(i).arg(query).toStdString());
        const std::vector<std::int64_t> expected = likeScan(reference, query);
        // An assertion rather than an expectation, so the test stops at the first of 5000 queries
        // that differs, and the trace names its seed, case and text.
        ASSERT_EQ(search(query), expected);
        // The directory itself answers every query without a NUL, and answers as LIKE does.
        const auto own = directoryIds(*directory, query);
        ASSERT_EQ(own.has_value(), !query.contains(QChar(0)));
        if (own) {
            ASSERT_EQ(*own, expected);
            // Searched in parts, as a large directory is, the answer is the same.
            for (const std::size_t parts : {2U, 3U, 7U}) {
                // Compared as optionals: since own holds a value here, a search in parts that
                // declined would fail too.
                ASSERT_EQ(directoryIds(*directory, query, parts), own) << parts << " parts";
            }
        }
        wildcards += query.contains('%') || query.contains('_') ? 1 : 0;
        nonAscii += std::any_of(query.begin(), query.end(), [](QChar c) { return c.unicode() > 0x7F; }) ? 1 : 0;
    }
    // Guards the generator itself: if a change to the pieces left fewer than about one query in
    // ten with a wildcard, the comparison above would pass while testing little.
    EXPECT_GT(wildcards, 500) << "too few queries with LIKE wildcards";
    EXPECT_GT(nonAscii, 1000) << "too few queries beyond ASCII";
}

// Values another program may write that are not well-formed UTF-8 (or that SQLite reads as another
// character): the directory declines, and the store's answer is still LIKE's.
TEST_F(PeopleSearchTest, ValuesOutsideWellFormedTextAreLeftToSqlite) {
    await(db().cachePeople({{.id = 1, .englishName = "Mary Chan"}}));
    // Each statement adds person 2 beside Mary Chan through a raw connection. CAST to TEXT
    // relabels bytes as text without checking them, which is how malformed text gets into a
    // column.
    const struct {
        const char* name;
        const char* insert;
    } cases[] = {
        {"a stray continuation byte",
         "INSERT INTO cached_people (id, english_name) VALUES (2, CAST(X'6368806E' AS TEXT))"},
        {"an overlong slash", "INSERT INTO cached_people (id, hp) VALUES (2, CAST(X'C0AF3132' AS TEXT))"},
        {"U+FFFF, which LIKE reads as U+FFFD",
         "INSERT INTO cached_people (id, nfc_number) VALUES (2, 'x' || char(65535))"},
        {"a blob", "INSERT INTO cached_people (id, chinese_name) VALUES (2, X'FF6368616E')"},
        {"a bad birth date",
         "INSERT INTO cached_people (id, birth_date) VALUES (2, CAST(X'FF38352D30332D3132' AS TEXT))"},
    };
    const QString queries[] = {"chan", "ch_n", "%", "_", "\uFFFD", "12", "x", "850312", "an"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is closed before its file is removed, and the reference connection of the
        // previous round has ended with its scope, so each case starts from a new file.
        closeDb();
        QFile::remove(m_path);
        await(db().cachePeople({{.id = 1, .englishName = "Mary Chan", .birthDate = "1985-03-12"}}));
        SqliteConnection reference = raw();
        reference.exec(c.insert);
        // One unreadable value makes the directory decline every query, even "chan", which Mary
        // Chan's well-formed row would match.
        EXPECT_FALSE(readDirectory(reference)->search("chan", std::nullopt).has_value());
        for (const QString& query : queries) {
            SCOPED_TRACE(query.toStdString());
            EXPECT_EQ(search(query), likeScan(reference, query));
        }
    }
}

// A hit keeps every column as stored, whatever its type, as a read by id gives it.
TEST_F(PeopleSearchTest, HitsCarryEveryColumnAsStored) {
    // Any store call will do: it opens the file and creates the tables, without which the raw
    // insert would have nowhere to go.
    await(db().getPendingCount());
    raw().exec("INSERT INTO cached_people (id, chinese_name, english_name, identity_number, identity_type, sex, "
               "birth_date, email, hp, religion, photo_url, member_card_json, nfc_number, congregation, cached_at) "
               "VALUES (7, '陳大文', 'David Chan', 'A123', 'HKID', 1, '1985-03-12', 'd@x', 91234567, 2, "
               "'http://p/7.png', '[]', '04A1', '恩典堂', 1700000000), (8, NULL, 'Chan Tai', NULL, NULL, 'x', NULL, "
               "NULL, NULL, NULL, NULL, NULL, '', '', 1700000001)");
    const std::vector<CachedPeopleData> found = await(db().searchPeopleCache("chan"));
    ASSERT_EQ(found.size(), 2U);
    // Wrapping the hit in an optional lets a missing person fail the comparison instead of
    // dereferencing an empty result.
    EXPECT_EQ(std::optional(found[0]), await(db().getPeopleById(7)));
    EXPECT_EQ(std::optional(found[1]), await(db().getPeopleById(8)));
    // The hp was inserted as a number without quotes, yet a part of its digits must find it.
    EXPECT_EQ(search("9123"), std::vector<std::int64_t>{7});

    // Row numbers mean something only within the directory that gave them, so the hits carry that
    // directory along and the questions below go to it.
    const PeopleDirectory::Hits hits = await(db().findCachedPeople("CHAN"));
    ASSERT_EQ(hits.rows.size(), 2U);
    EXPECT_TRUE(hits.directory->hasMemberCardJson(hits.rows[0]));
    EXPECT_FALSE(hits.directory->hasMemberCardJson(hits.rows[1]));
    // Person 7 holds '[]' and person 8 holds NULL: an empty JSON list still counts as having
    // member card JSON.
    EXPECT_EQ(hits.directory->withMemberCardJson(hits.rows), std::vector<std::uint32_t>{hits.rows[0]});
    EXPECT_TRUE(hits.directory->withMemberCardJson({hits.rows[1]}).empty());
}

TEST_F(PeopleSearchTest, EdgeQueriesMatchTheLikeScan) {
    await(db().cachePeople({
        {.id = 1, .chineseName = QString::fromUtf8("陳大文"), .englishName = "Say \"Hi\" AND bye"},
        {.id = 2, .englishName = "NEAR(a b) *", .hp = "0912 345 678"},
        {.id = 3, .englishName = QString::fromUtf8("STRASSE straße"), .nfcNumber = "04A1B2C3"},
        {.id = 4, .englishName = QString::fromUtf8("Kelvin \u212A"), .birthDate = "1985-03-12"},
        {.id = 5, .englishName = QString(QChar(0)) + "abc", .hp = QString("ab") + QChar(0) + "cd"},
        {.id = 6, .englishName = QString::fromUtf8("😀😀😀x")},
    }));
    // LIKE folds ASCII letters only: "STRAßE" finds "straße", but "k" does not match the Kelvin
    // sign. "850312%" finds person 4 through its six leading digits, whereas "8503%" is too short
    // for a date and is matched as text.
    const char* queries[] = {
        "\"Hi\"",  "\" AND \"", "AND",      "near(a", "*",    "b) *",   "912 345", "04a1b2",  "STRASSE", "strasse",
        "straße",  "STRAßE",    "kelvin k", "\u212A", "k",    "850312", "850312x", "1985-03", "abc",     "cd",
        "😀😀",      "😀x",        "😀😀😀x",     "陳大文", "大文", "",       "%",       "_",       "%%",      "_a_",
        "S_RASSE", "%ß%",       "陳_文",    "😀_x",    "b%c",  "a%b%c",  "1985%12", "8503%",   "850312%",
    };
    SqliteConnection reference = raw();
    const std::shared_ptr<const PeopleDirectory> directory = readDirectory(reference);
    ASSERT_TRUE(directory);
    for (const char* q : queries) {
        const QString query = QString::fromUtf8(q);
        SCOPED_TRACE(q);
        EXPECT_EQ(search(query), likeScan(reference, query));
        // In parts too, down to a part per row and parts of none.
        for (const std::size_t parts : {1U, 6U, 7U}) {
            // Comparing an optional with a plain list also fails when the directory declines,
            // which it must not do for these queries.
            EXPECT_EQ(directoryIds(*directory, query, parts), likeScan(reference, query)) << parts << " parts";
        }
    }
    // A NUL ends LIKE's pattern: the store gives what LIKE gives.
    const QString withNul = QString("ab") + QChar(0) + "zz";
    // The pattern "%ab", NUL, "zz%" is read as "%ab", so the text must end in "ab" and the "zz"
    // plays no part.
    EXPECT_EQ(search(withNul), likeScan(reference, withNul));
}

// Every way rows reach the table, through the store or past it: a search afterwards sees them.
TEST_F(PeopleSearchTest, SearchesFollowEveryWriteToTheDirectory) {
    // The write takes the fixture as an argument, so the table captures nothing and each case acts
    // on the store and file of its own round.
    struct Case {
        const char* name;
        std::function<void(PeopleSearchTest&)> write;
        const char* query;
        std::vector<std::int64_t> ids;
    };
    // The first two cases make the same write and ask opposite questions: the old names must be
    // gone and the new one must be there. Expected ids are in table order.
    const std::vector<Case> cases = {
        {"a refresh replaces every row",
         [](PeopleSearchTest& t) { await(t.db().cachePeople({{.id = 3, .englishName = "Grace Wong"}})); },
         "Chan",
         {}},
        {"a refresh brings new names",
         [](PeopleSearchTest& t) { await(t.db().cachePeople({{.id = 3, .englishName = "Grace Wong"}})); },
         "wong",
         {3}},
        {"another program inserts a person while the store is open",
         [](PeopleSearchTest& t) {
             t.raw().exec("INSERT INTO cached_people (id, english_name) VALUES (7, 'Peter Chan')");
         },
         "chan",
         {1, 7}},
        {"another program renames a person",
         [](PeopleSearchTest& t) { t.raw().exec("UPDATE cached_people SET english_name = 'Ruth Ho' WHERE id = 1"); },
         "ruth",
         {1}},
        {"another program empties the directory",
         [](PeopleSearchTest& t) { t.raw().exec("DELETE FROM cached_people"); },
         "chan",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeDb();
        QFile::remove(m_path);
        await(db().cachePeople({{.id = 1, .englishName = "Mary Chan"}, {.id = 2, .englishName = "John Lee"}}));
        // The raw writes go past the open store without telling it, so the search that follows has
        // to notice the change by itself.
        c.write(*this);
        EXPECT_EQ(search(QString::fromUtf8(c.query)), c.ids);
        // Opened again, the store reads the directory afresh.
        closeDb();
        EXPECT_EQ(search(QString::fromUtf8(c.query)), c.ids);
    }
}

// Earlier versions kept a trigram index in the file; opening drops it, and searches still find.
TEST_F(PeopleSearchTest, AFileWithTheOldSearchIndexLosesItOnOpen) {
    await(db().getPendingCount());
    closeDb();
    // The store's own tables must exist first, as the triggers and indexes refer to cached_people.
    // The people are inserted last, so the insert trigger fires and marks the old index out of
    // step.
    raw().exec("CREATE VIRTUAL TABLE cached_people_search USING fts5(chinese_name, english_name, hp, nfc_number, "
               "content='cached_people', tokenize='trigram', detail='none', columnsize=0);"
               "CREATE TABLE cached_people_search_state (in_step INTEGER NOT NULL);"
               "INSERT INTO cached_people_search_state VALUES (1);"
               "CREATE TRIGGER cached_people_search_stale_on_insert AFTER INSERT ON cached_people "
               "BEGIN UPDATE cached_people_search_state SET in_step = 0; END;"
               "CREATE TRIGGER cached_people_search_stale_on_update AFTER UPDATE OF english_name ON cached_people "
               "BEGIN UPDATE cached_people_search_state SET in_step = 0; END;"
               "CREATE INDEX cached_people_birth_date_suffix ON cached_people (substr(birth_date, -8));"
               "INSERT INTO cached_people (id, english_name, birth_date) VALUES (1, 'Mary Chan', '1985-03-12'),"
               "(2, 'John Lee', NULL)");

    // Nothing was ever written into the trigram table, so an answer taken from it would miss Mary
    // Chan. This search is also what opens the file again, which the checks below depend on.
    EXPECT_THAT(search("chan"), ElementsAre(1));
    EXPECT_THAT(search("850312"), ElementsAre(1));
    SqliteConnection c = raw();
    EXPECT_EQ(c.queryInt64("PRAGMA user_version"), 5);
    // The name pattern covers the search table, the tables FTS5 keeps beside it, the state table
    // and both triggers; the date index has a name of its own and is listed separately.
    EXPECT_EQ(c.queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'cached_people_search%' OR name = "
                           "'cached_people_birth_date_suffix'"),
              0);
    EXPECT_THAT(idsOf(await(db().searchPeopleCache("lee"))), ElementsAreArray({2}));
}

// The scan calls like_any once per row instead of LIKE once per column; on every kind of value and
// pattern it must say what LIKE says.
TEST(LikeAny, AgreesWithLikeOnEveryKindOfValue) {
    // Declared before the connection and therefore destroyed after it, so the database is closed
    // by the time the directory is deleted.
    QTemporaryDir dir;
    SqliteConnection c(dir.filePath(QStringLiteral("like.sqlite")));
    // SQL functions belong to a connection, so this must come before any statement on it that
    // names like_any.
    c.addLikeAnyFunction();
    // Column x has no declared type, so SQLite converts nothing and each value keeps its kind:
    // NULL, integer, real, blob or text.
    c.exec("CREATE TABLE v (x); INSERT INTO v VALUES (NULL), (12), (1.5), (X'616263'), ('abc'), ('ABC'), (''),"
           "('a_c'), ('a%c'), ('Élan'), ('élan'), ('陳大文')");
    // LIKE without an ESCAPE clause treats a backslash as an ordinary character, so the pattern
    // a\_c needs a real backslash and does not match 'a_c'.
    const char* patterns[] = {"%",  "",     "a%",  "%B%",  "1_",  "_",     "%.5",  "a\\_c", "%\\%%",
                              "é%", "%LAN", "陳%", "%大_", "%_%", "abc%%", "a%%c", "___",   "%1%"};
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        // Counts the rows where the two disagree. LIKE on a NULL value gives NULL, and comparing
        // that with anything gives NULL again, which would drop the row from the count and hide a
        // difference; COALESCE makes it 0.
        SqliteStatement s = c.prepare("SELECT COUNT(*) FROM v WHERE COALESCE(x LIKE ?1, 0) <> like_any(?1, x)");
        s.bind(1, QString::fromUtf8(p));
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.int64(0), 0);
    }
    // Several columns: a match in any one counts, NULLs never match, a NULL pattern matches nothing.
    EXPECT_EQ(c.queryInt64("SELECT like_any('%b%', NULL, 'xyz', 'aBc')"), 1);
    EXPECT_EQ(c.queryInt64("SELECT like_any('%b%', NULL, 'xyz')"), 0);
    EXPECT_EQ(c.queryInt64("SELECT like_any(NULL, 'abc')"), 0);
    // An over-long pattern fails as LIKE fails.
    EXPECT_THROW(c.queryInt64("SELECT like_any(printf('%.60000c', 'a'), 'abc')"), SqliteError);
}

} // namespace
} // namespace pewmark::test
