// People search over the cached directory: the trigram index must give exactly what the plain LIKE
// scan gives, and must never serve a search while it is out of step with the rows.
#include "support/offline_store_fixture.h"

#include "platform/sqlite_error.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace pewmark::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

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
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}"));
    std::optional<QString> birth;
    if (sixDigits.match(query).hasMatch()) {
        const int month = query.mid(2, 2).toInt();
        const int day = query.mid(4, 2).toInt();
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
            birth = "%" + query.mid(0, 2) + "-" + query.mid(2, 2) + "-" + query.mid(4, 2);
        }
    }
    SqliteStatement s = c.prepare("SELECT id FROM cached_people WHERE chinese_name LIKE ?1 OR english_name LIKE ?1 "
                                  "OR hp LIKE ?1 OR nfc_number LIKE ?1 OR birth_date LIKE ?2 ORDER BY rowid");
    s.bind(1, "%" + query + "%");
    s.bind(2, birth);
    std::vector<std::int64_t> ids;
    while (s.step()) {
        ids.push_back(s.int64(0));
    }
    return ids;
}

class PeopleSearchTest : public OfflineStoreFixture {
public:
    // For the writes a case table describes.
    using OfflineStoreFixture::db;
    using OfflineStoreFixture::raw;

protected:
    std::vector<std::int64_t> search(const QString& query) { return idsOf(await(db().searchPeopleCache(query))); }
    std::int64_t indexInStep() { return raw().queryInt64("SELECT in_step FROM cached_people_search_state"); }
};

// Texts built to trip a substring index: letters whose case folds beyond ASCII (which LIKE keeps
// apart), FTS5 operators and quoting, LIKE wildcards, digits and dates.
const std::vector<QString> kPieces = {
    "Chan",       "CHAN",      "chan", "Lee",  "o'Brien", "Ann_Lee", "100%", "a%b",    "AND",    "OR",  "NOT",
    "NEAR",       "NEAR(a b)", "\"",   "\"\"", "*",       "^",       ":",    "(",      ")",      "{",   "}",
    "-",          " ",         "  ",   "陳",   "李小明",  "張",      "黃",   "Élodie", "élodie", "ÄÖÜ", "äöü",
    "ΣΑΣ",        "σας",       "ß",    "ẞ",    "K",       "k",       "İ",    "ı",      "0912",   "345", "6789",
    "1985-03-12", "85-03-12",  "2085", "x",    "Y",       "z",       "😀",    "é",      "E",      "e"};

// The searched columns of one generated person.
struct Stored {
    std::optional<QString> chineseName;
    std::optional<QString> englishName;
    std::optional<QString> birthDate;
    std::optional<QString> hp;
    std::optional<QString> nfcNumber;
};

class RandomPeople {
public:
    explicit RandomPeople(std::uint32_t seed)
        : m_random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }

    QString text(int pieces) {
        QString out;
        for (int i = 0; i < pieces; ++i) {
            out += kPieces[static_cast<std::size_t>(below(static_cast<int>(kPieces.size())))];
        }
        return out;
    }
    std::optional<QString> column() { return chance(20) ? std::nullopt : std::optional(text(1 + below(3))); }
    std::optional<QString> birthDate() {
        if (chance(20)) {
            return std::nullopt;
        }
        const QString date = QStringLiteral("%1-%2-%3")
                                 .arg(1930 + below(170))
                                 .arg(1 + below(12), 2, 10, QLatin1Char('0'))
                                 .arg(1 + below(31), 2, 10, QLatin1Char('0'));
        return chance(10) ? date.mid(2) : date;
    }

    // A substring of a stored value with some letters in the other case, a random text, or a
    // date-of-birth query.
    QString query(const std::vector<Stored>& people) {
        const Stored& p = people[static_cast<std::size_t>(below(static_cast<int>(people.size())))];
        switch (below(4)) {
        case 0:
        case 1: {
            const std::optional<QString> source = std::vector<std::optional<QString>>{
                p.chineseName, p.englishName, p.hp, p.nfcNumber}[static_cast<std::size_t>(below(4))];
            if (!source || source->isEmpty()) {
                return text(1);
            }
            const QList<uint> characters = source->toUcs4();
            const int from = below(static_cast<int>(characters.size()));
            const int length = 1 + below(8);
            QString out;
            for (int i = from; i < std::min<int>(from + length, static_cast<int>(characters.size())); ++i) {
                QString c = QString::fromUcs4(reinterpret_cast<const char32_t*>(&characters[i]), 1);
                out += chance(30) ? (c == c.toUpper() ? c.toLower() : c.toUpper()) : c;
            }
            return out;
        }
        case 2:
            return text(1 + below(3)).left(1 + below(8));
        default: {
            if (p.birthDate && p.birthDate->size() == 10 && chance(70)) {
                return p.birthDate->mid(2, 2) + p.birthDate->mid(5, 2) + p.birthDate->mid(8, 2) +
                       (chance(30) ? text(1) : QString());
            }
            return QString::number(100000 + below(900000)).right(6);
        }
        }
    }

private:
    std::mt19937 m_random;
};

TEST_F(PeopleSearchTest, IndexedSearchGivesExactlyWhatTheLikeScanGives) {
    constexpr std::uint32_t kSeed = 20261215;
    RandomPeople random(kSeed);
    std::vector<Stored> people;
    std::vector<CachedPeopleCompanion> rows;
    for (int i = 0; i < 300; ++i) {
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
    ASSERT_EQ(indexInStep(), 1) << "searches below would not use the index";

    SqliteConnection reference = raw();
    int indexable = 0;
    for (int i = 0; i < 3000; ++i) {
        const QString query = random.query(people);
        SCOPED_TRACE(QStringLiteral("seed %1, case %2, query [%3]").arg(kSeed).arg(i).arg(query).toStdString());
        const std::vector<std::int64_t> expected = likeScan(reference, query);
        ASSERT_EQ(search(query), expected);
        indexable += query.toUcs4().size() >= 3 && !query.contains('%') && !query.contains('_') ? 1 : 0;
    }
    EXPECT_GT(indexable, 1000) << "too few queries the index serves";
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
    ASSERT_EQ(indexInStep(), 1);
    const char* queries[] = {
        "\"Hi\"",  "\" AND \"", "AND",    "near(a",   "*",      "b) *",   "912 345", "04a1b2",  "STRASSE",
        "strasse", "straße",    "STRAßE", "kelvin k", "\u212A", "k",      "850312",  "850312x", "1985-03",
        "abc",     "cd",        "😀😀",     "😀x",       "😀😀😀x",   "陳大文", "大文",    "",
    };
    SqliteConnection reference = raw();
    for (const char* q : queries) {
        const QString query = QString::fromUtf8(q);
        SCOPED_TRACE(q);
        EXPECT_EQ(search(query), likeScan(reference, query));
    }
    // A NUL ends LIKE's pattern: the store gives what LIKE gives.
    const QString withNul = QString("ab") + QChar(0) + "zz";
    EXPECT_EQ(search(withNul), likeScan(reference, withNul));
}

// Every way rows reach the table, through the store or past it: a search afterwards sees them.
TEST_F(PeopleSearchTest, SearchesFollowEveryWriteToTheDirectory) {
    struct Case {
        const char* name;
        std::function<void(PeopleSearchTest&)> write;
        const char* query;
        std::vector<std::int64_t> ids;
    };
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
        c.write(*this);
        EXPECT_EQ(search(QString::fromUtf8(c.query)), c.ids);
        // Opened again, the store brings the index back in step and serves the search from it.
        closeDb();
        EXPECT_EQ(search(QString::fromUtf8(c.query)), c.ids);
        EXPECT_EQ(indexInStep(), 1);
    }
}

TEST_F(PeopleSearchTest, AFileFromBeforeTheIndexGainsItOnOpen) {
    await(db().getPendingCount());
    closeDb();
    raw().exec("DROP TRIGGER cached_people_search_stale_on_insert; DROP TRIGGER cached_people_search_stale_on_update;"
               "DROP TABLE cached_people_search; DROP TABLE cached_people_search_state;"
               "DROP INDEX cached_people_birth_date_suffix;"
               "INSERT INTO cached_people (id, english_name, birth_date) VALUES (1, 'Mary Chan', '1985-03-12'),"
               "(2, 'John Lee', NULL)");

    EXPECT_THAT(search("chan"), ElementsAre(1));
    EXPECT_THAT(search("850312"), ElementsAre(1));
    SqliteConnection c = raw();
    EXPECT_EQ(c.queryInt64("PRAGMA user_version"), 5);
    EXPECT_EQ(c.queryInt64("SELECT in_step FROM cached_people_search_state"), 1);
    EXPECT_EQ(c.queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('cached_people_search', "
                           "'cached_people_birth_date_suffix', 'cached_people_search_stale_on_insert', "
                           "'cached_people_search_stale_on_update')"),
              4);
    EXPECT_THAT(idsOf(await(db().searchPeopleCache("lee"))), ElementsAreArray({2}));
}

// The scan calls like_any once per row instead of LIKE once per column; on every kind of value and
// pattern it must say what LIKE says.
TEST(LikeAny, AgreesWithLikeOnEveryKindOfValue) {
    QTemporaryDir dir;
    SqliteConnection c(dir.filePath(QStringLiteral("like.sqlite")));
    c.addLikeAnyFunction();
    c.exec("CREATE TABLE v (x); INSERT INTO v VALUES (NULL), (12), (1.5), (X'616263'), ('abc'), ('ABC'), (''),"
           "('a_c'), ('a%c'), ('Élan'), ('élan'), ('陳大文')");
    const char* patterns[] = {"%",  "",     "a%",  "%B%",  "1_",  "_",     "%.5",  "a\\_c", "%\\%%",
                              "é%", "%LAN", "陳%", "%大_", "%_%", "abc%%", "a%%c", "___",   "%1%"};
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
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
