#pragma once

#include "store/offline_rows.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pewmark {

class SqliteStatement;

// The people cache held in memory in table order, so that a search is one pass over memory and its
// hits need no second trip to the file.
//
// Two parts: the four searched columns of every row (Chinese name, English name, phone, card
// number) folded for ASCII letter case into one text, and every column of every row packed for
// turning a hit back into a row. Immutable once built, so search results may share it with any
// thread after the store has moved on to a newer one.
class PeopleDirectory {
public:
    // A search's result: rows of one directory, ascending (table order).
    struct Hits {
        std::shared_ptr<const PeopleDirectory> directory;
        std::vector<std::uint32_t> rows;
    };

    // Builds from a statement that selects the store's people columns, in the store's order.
    // Returns none if the directory outgrows what its 32-bit offsets can address.
    static std::shared_ptr<const PeopleDirectory> read(SqliteStatement& rows);
    // A directory of exactly these rows, in this order (results found without one).
    static std::shared_ptr<const PeopleDirectory> of(const std::vector<CachedPeopleData>& rows);

    std::size_t size() const { return m_rowStart.size() - 1; }
    CachedPeopleData row(std::size_t index) const;
    std::int64_t id(std::size_t index) const;
    bool hasMemberCardJson(std::size_t index) const;
    // The rows of `rows` (ascending) that carry member cards of their own, from a list kept when the
    // directory was read: the portal's directory writes none, so this usually reads no row at all.
    std::vector<std::uint32_t> withMemberCardJson(const std::vector<std::uint32_t>& rows) const;
    // Bytes held, for the benches.
    std::size_t footprint() const;

    // The rows SQLite's LIKE gives for the pattern "%" + query + "%" on any of the four searched
    // columns, or, with `birthDateSuffix` (the eight characters "YY-MM-DD"), whose birth date ends
    // with it. None when the answer could differ from LIKE's in some corner this matcher does not
    // mirror (a value that is not well-formed UTF-8, a NUL in the query, an over-long pattern):
    // the caller then asks SQLite.
    // A large directory is searched in parts at once, each on a thread of its own (`parts`: how
    // many; 0 chooses by the directory's size and the machine's cores); the hits are the same.
    std::optional<std::vector<std::uint32_t>> search(const QByteArray& query,
                                                     const std::optional<QByteArray>& birthDateSuffix,
                                                     std::size_t parts = 0) const;

private:
    struct PreparedQuery;

    PeopleDirectory() = default;

    void appendSearchable(std::string_view value, bool isNull);
    void appendBirthDate(std::string_view value, bool isNull);
    void finishRow();
    std::string_view searchedRow(std::size_t index) const;
    // The hits among rows [first, last).
    std::vector<std::uint32_t> searchRows(const PreparedQuery& query, std::uint32_t first, std::uint32_t last) const;

    // Per row: each searched column folded, then a NUL; a NULL column is the single byte 0xFF,
    // which no well-formed UTF-8 holds, so no search text ever matches it.
    std::string m_search;
    std::vector<std::uint32_t> m_searchStart{0};
    // Per row: the last eight bytes of the birth date as one number; 0 (no digits) when shorter.
    std::vector<std::uint64_t> m_birthSuffix;
    // Per row: every column, packed (see people_directory.cpp).
    std::string m_rows;
    std::vector<std::uint32_t> m_rowStart{0};
    // The rows whose member_card_json is set, ascending.
    std::vector<std::uint32_t> m_memberCardRows;
    // False when some searched value is not well-formed UTF-8 (written by another program), where
    // a byte matcher and SQLite's character matcher could disagree.
    bool m_exact = true;
};

} // namespace pewmark
