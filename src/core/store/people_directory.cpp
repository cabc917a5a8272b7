#include "store/people_directory.h"

#include "platform/sqlite_statement.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define PEWMARK_PEOPLE_SEARCH_SSE2 1
#endif

namespace pewmark {

namespace {

// Column positions in the store's people column list.
enum Column : int {
    kId = 0,
    kChineseName = 1,
    kEnglishName = 2,
    kIdentityNumber = 3,
    kIdentityType = 4,
    kSex = 5,
    kBirthDate = 6,
    kEmail = 7,
    kHp = 8,
    kReligion = 9,
    kPhotoUrl = 10,
    kMemberCardJson = 11,
    kNfcNumber = 12,
    kCongregation = 13,
    kCachedAt = 14,
};
constexpr int kSearchedColumns[] = {kChineseName, kEnglishName, kHp, kNfcNumber};
constexpr char kNullField = '\xFF';
// Longer queries are left to SQLite, which also refuses patterns past its own limit.
constexpr qsizetype kMaxMirroredQuery = 1000;

bool isIntegerColumn(int column) {
    return column == kSex || column == kReligion;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, and not U+FFFE or U+FFFF,
// which SQLite's LIKE reads as U+FFFD. Only on such text does a byte comparison agree with
// SQLite's character comparison.
bool wellFormed(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= more) {
            return false;
        }
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < smallest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp & 0xFFFFFFFE) == 0xFFFE) {
            return false;
        }
        p += more + 1;
    }
    return true;
}

// LIKE reads a value only up to its first NUL.
std::string_view beforeNul(std::string_view s) {
    const std::size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t characterLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

// The first place of `needle` (at least one byte) in `hay`. Candidates are the places where both
// the needle's first and last byte sit, sixteen at a time; a surname character or a digit pair
// rarely leaves many.
std::size_t findBytes(std::string_view hay, std::string_view needle) {
    const std::size_t k = needle.size();
    if (k > hay.size()) {
        return kNotFound;
    }
    if (k == 1) {
        const void* at = std::memchr(hay.data(), needle[0], hay.size());
        return at == nullptr ? kNotFound : static_cast<std::size_t>(static_cast<const char*>(at) - hay.data());
    }
    const std::size_t starts = hay.size() - k + 1;
    std::size_t i = 0;
#ifdef PEWMARK_PEOPLE_SEARCH_SSE2
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[k - 1]);
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i + k - 1));
        auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (std::memcmp(hay.data() + at + 1, needle.data() + 1, k - 2) == 0) {
                return at;
            }
            mask &= mask - 1;
        }
    }
#endif
    const std::size_t rest = hay.substr(i).find(needle);
    return rest == std::string_view::npos ? kNotFound : i + rest;
}

// Whether `segment` (bytes, '_' standing for one character) matches `field` at `start`; the end of
// the match in `end`.
bool matchesAt(std::string_view field, std::size_t start, std::string_view segment, std::size_t& end) {
    std::size_t i = start;
    for (const char b : segment) {
        if (i >= field.size()) {
            return false;
        }
        if (b == '_') {
            i = std::min(field.size(), i + characterLength(static_cast<unsigned char>(field[i])));
        } else if (field[i] == b) {
            ++i;
        } else {
            return false;
        }
    }
    end = i;
    return true;
}

// LIKE "%s1%s2%...%sn%": each segment at its first place after the previous one. Taking the first
// place never loses a match, since a segment matches a fixed number of characters.
bool matchesSegments(std::string_view field, const std::vector<std::string_view>& segments) {
    std::size_t from = 0;
    for (const std::string_view segment : segments) {
        bool found = false;
        for (std::size_t start = from; start < field.size() && !found;
             start += characterLength(static_cast<unsigned char>(field[start]))) {
            std::size_t end = 0;
            if (matchesAt(field, start, segment, end)) {
                from = end;
                found = true;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

std::size_t varintSize(std::uint64_t value) {
    std::size_t size = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++size;
    }
    return size;
}

void appendVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::uint64_t readVarint(const char*& p) {
    std::uint64_t value = 0;
    int shift = 0;
    while (true) {
        const auto byte = static_cast<unsigned char>(*p++);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return value;
        }
        shift += 7;
    }
}

void appendInt64(std::string& out, std::int64_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

std::int64_t readInt64(const char*& p) {
    std::int64_t value = 0;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

// One row packed: a mask of the present optional columns (bit c-1 for column c), the id and
// cached_at, then each present column: integers as eight bytes, texts as length and UTF-8 bytes.
struct RowPacker {
    std::string& out;
    std::size_t maskAt = 0;
    std::uint16_t mask = 0;

    void begin(std::int64_t id, std::int64_t cachedAt) {
        maskAt = out.size();
        mask = 0;
        out.append(2, '\0');
        appendInt64(out, id);
        appendInt64(out, cachedAt);
    }
    void text(int column, std::string_view value) {
        mask |= static_cast<std::uint16_t>(1U << (column - 1));
        appendVarint(out, value.size());
        out.append(value);
    }
    void integer(int column, std::int64_t value) {
        mask |= static_cast<std::uint16_t>(1U << (column - 1));
        appendInt64(out, value);
    }
    void end() { std::memcpy(out.data() + maskAt, &mask, sizeof mask); }
};

std::uint64_t suffixKey(std::string_view eight) {
    std::uint64_t key = 0;
    std::memcpy(&key, eight.data(), sizeof key);
    return key;
}

} // namespace

void PeopleDirectory::appendSearchable(std::string_view value, bool isNull) {
    if (isNull) {
        m_search.push_back(kNullField);
    } else {
        const std::string_view seen = beforeNul(value);
        m_exact = m_exact && wellFormed(seen);
        std::transform(seen.begin(), seen.end(), std::back_inserter(m_search), foldAscii);
    }
    m_search.push_back('\0');
}

void PeopleDirectory::appendBirthDate(std::string_view value, bool isNull) {
    const std::string_view seen = isNull ? std::string_view() : beforeNul(value);
    m_exact = m_exact && wellFormed(seen);
    m_birthSuffix.push_back(seen.size() >= 8 ? suffixKey(seen.substr(seen.size() - 8)) : 0);
}

void PeopleDirectory::finishRow() {
    m_searchStart.push_back(static_cast<std::uint32_t>(m_search.size()));
    m_rowStart.push_back(static_cast<std::uint32_t>(m_rows.size()));
}

std::shared_ptr<const PeopleDirectory> PeopleDirectory::read(SqliteStatement& s) {
    std::shared_ptr<PeopleDirectory> directory(new PeopleDirectory());
    PeopleDirectory& d = *directory;
    // A first pass sizes every buffer exactly. Grown as it fills, each would end up to twice its
    // size and be copied once more to shrink it: at a million people that doubles the memory a
    // refresh needs (about 160 MB more) for one more pass over the rows.
    std::size_t rows = 0;
    std::size_t packedBytes = 0;
    std::size_t searchBytes = 0;
    while (s.step()) {
        bool isNull[kCachedAt + 1];
        for (int column = kId; column <= kCachedAt; ++column) {
            isNull[column] = s.isNull(column);
        }
        ++rows;
        packedBytes += 2 + 2 * sizeof(std::int64_t);
        for (int column = kChineseName; column <= kCongregation; ++column) {
            if (isNull[column]) {
                continue;
            }
            if (isIntegerColumn(column)) {
                packedBytes += sizeof(std::int64_t);
            } else {
                const std::size_t size = s.bytes(column).size();
                packedBytes += varintSize(size) + size;
            }
        }
        for (const int column : kSearchedColumns) {
            searchBytes += 1 + (isNull[column] ? 1 : beforeNul(s.bytes(column)).size());
        }
    }
    s.reset();
    constexpr std::size_t kOffsetLimit = std::numeric_limits<std::uint32_t>::max();
    if (packedBytes > kOffsetLimit || searchBytes > kOffsetLimit) {
        return nullptr;
    }
    d.m_rows.reserve(packedBytes);
    d.m_search.reserve(searchBytes);
    d.m_searchStart.reserve(rows + 1);
    d.m_rowStart.reserve(rows + 1);
    d.m_birthSuffix.reserve(rows);
    RowPacker pack{d.m_rows};
    while (s.step()) {
        // Types first: once a value has been read as text, SQLite no longer promises its type.
        bool isNull[kCachedAt + 1];
        for (int column = kId; column <= kCachedAt; ++column) {
            isNull[column] = s.isNull(column);
        }
        pack.begin(s.int64(kId), s.int64(kCachedAt));
        if (!isNull[kMemberCardJson]) {
            d.m_memberCardRows.push_back(static_cast<std::uint32_t>(d.size()));
        }
        for (int column = kChineseName; column <= kCongregation; ++column) {
            if (isNull[column]) {
                continue;
            }
            if (isIntegerColumn(column)) {
                pack.integer(column, s.int64(column));
            } else {
                pack.text(column, s.bytes(column));
            }
        }
        pack.end();
        for (const int column : kSearchedColumns) {
            d.appendSearchable(isNull[column] ? std::string_view() : s.bytes(column), isNull[column]);
        }
        d.appendBirthDate(isNull[kBirthDate] ? std::string_view() : s.bytes(kBirthDate), isNull[kBirthDate]);
        if (d.m_rows.size() > kOffsetLimit || d.m_search.size() > kOffsetLimit) {
            return nullptr;
        }
        d.finishRow();
    }
    return directory;
}

std::shared_ptr<const PeopleDirectory> PeopleDirectory::of(const std::vector<CachedPeopleData>& rows) {
    std::shared_ptr<PeopleDirectory> directory(new PeopleDirectory());
    PeopleDirectory& d = *directory;
    RowPacker pack{d.m_rows};
    for (const CachedPeopleData& row : rows) {
        pack.begin(row.id, row.cachedAt.secondsSinceEpoch());
        if (row.memberCardJson) {
            d.m_memberCardRows.push_back(static_cast<std::uint32_t>(d.size()));
        }
        const auto text = [&pack](int column, const std::optional<QString>& value) {
            if (value) {
                pack.text(column, value->toUtf8().toStdString());
            }
        };
        const auto integer = [&pack](int column, const std::optional<std::int64_t>& value) {
            if (value) {
                pack.integer(column, *value);
            }
        };
        text(kChineseName, row.chineseName);
        text(kEnglishName, row.englishName);
        text(kIdentityNumber, row.identityNumber);
        text(kIdentityType, row.identityType);
        integer(kSex, row.sex);
        text(kBirthDate, row.birthDate);
        text(kEmail, row.email);
        text(kHp, row.hp);
        integer(kReligion, row.religion);
        text(kPhotoUrl, row.photoUrl);
        text(kMemberCardJson, row.memberCardJson);
        text(kNfcNumber, row.nfcNumber);
        text(kCongregation, row.congregation);
        pack.end();
        // Not searched: such a directory holds results already found.
        d.m_exact = false;
        d.m_birthSuffix.push_back(0);
        d.finishRow();
    }
    return directory;
}

CachedPeopleData PeopleDirectory::row(std::size_t index) const {
    const char* p = m_rows.data() + m_rowStart[index];
    std::uint16_t mask = 0;
    std::memcpy(&mask, p, sizeof mask);
    p += sizeof mask;
    CachedPeopleData row;
    row.id = readInt64(p);
    row.cachedAt = DateTime::fromSecondsSinceEpoch(readInt64(p));
    for (int column = kChineseName; column <= kCongregation; ++column) {
        if ((mask & (1U << (column - 1))) == 0) {
            continue;
        }
        std::optional<std::int64_t> number;
        std::optional<QString> text;
        if (isIntegerColumn(column)) {
            number = readInt64(p);
        } else {
            const auto length = static_cast<qsizetype>(readVarint(p));
            text = QString::fromUtf8(p, length);
            p += length;
        }
        switch (column) {
        case kChineseName:
            row.chineseName = std::move(text);
            break;
        case kEnglishName:
            row.englishName = std::move(text);
            break;
        case kIdentityNumber:
            row.identityNumber = std::move(text);
            break;
        case kIdentityType:
            row.identityType = std::move(text);
            break;
        case kSex:
            row.sex = number;
            break;
        case kBirthDate:
            row.birthDate = std::move(text);
            break;
        case kEmail:
            row.email = std::move(text);
            break;
        case kHp:
            row.hp = std::move(text);
            break;
        case kReligion:
            row.religion = number;
            break;
        case kPhotoUrl:
            row.photoUrl = std::move(text);
            break;
        case kMemberCardJson:
            row.memberCardJson = std::move(text);
            break;
        case kNfcNumber:
            row.nfcNumber = std::move(text);
            break;
        case kCongregation:
            row.congregation = std::move(text);
            break;
        default:
            break;
        }
    }
    return row;
}

std::int64_t PeopleDirectory::id(std::size_t index) const {
    const char* p = m_rows.data() + m_rowStart[index] + sizeof(std::uint16_t);
    return readInt64(p);
}

bool PeopleDirectory::hasMemberCardJson(std::size_t index) const {
    std::uint16_t mask = 0;
    std::memcpy(&mask, m_rows.data() + m_rowStart[index], sizeof mask);
    return (mask & (1U << (kMemberCardJson - 1))) != 0;
}

std::vector<std::uint32_t> PeopleDirectory::withMemberCardJson(const std::vector<std::uint32_t>& rows) const {
    std::vector<std::uint32_t> both;
    if (!m_memberCardRows.empty()) {
        std::set_intersection(rows.begin(), rows.end(), m_memberCardRows.begin(), m_memberCardRows.end(),
                              std::back_inserter(both));
    }
    return both;
}

std::size_t PeopleDirectory::footprint() const {
    return m_search.capacity() + m_rows.capacity() +
           (m_searchStart.capacity() + m_rowStart.capacity()) * sizeof(std::uint32_t) +
           m_birthSuffix.capacity() * sizeof(std::uint64_t) + m_memberCardRows.capacity() * sizeof(std::uint32_t);
}

std::string_view PeopleDirectory::searchedRow(std::size_t index) const {
    return std::string_view(m_search).substr(m_searchStart[index], m_searchStart[index + 1] - m_searchStart[index]);
}

// A query made ready once for every part of a search.
struct PeopleDirectory::PreparedQuery {
    std::string folded;
    bool plain = false;
    // LIKE's wildcards: the segments between the %s, and the longest run of plain bytes in them.
    std::vector<std::string_view> segments;
    std::string_view anchor;
    bool bornOn = false;
    std::uint64_t birthKey = 0;
};

namespace {

// Directories smaller than this are searched on the calling thread alone; larger ones in parts of
// at least this many rows, each on a thread of its own.
constexpr std::size_t kRowsPerPart = 150'000;
constexpr std::size_t kMaxParts = 4;

} // namespace

std::vector<std::uint32_t> PeopleDirectory::searchRows(const PreparedQuery& q, std::uint32_t first,
                                                       std::uint32_t last) const {
    std::vector<std::uint32_t> hits;
    // The searched text of rows [first, last) and nothing past it.
    const std::string_view all =
        std::string_view(m_search).substr(0, m_searchStart[last]);
    const auto rowAt = [this](std::uint32_t row, std::size_t at) {
        while (m_searchStart[row + 1] <= at) {
            ++row;
        }
        return row;
    };
    if (q.plain) {
        // A plain substring: one pass over every row's folded text at once. The needle holds no NUL
        // and no 0xFF, so a match never runs across two columns or into a NULL.
        std::uint32_t row = first;
        std::size_t from = m_searchStart[first];
        while (true) {
            const std::size_t found = findBytes(all.substr(from), q.folded);
            if (found == kNotFound) {
                break;
            }
            row = rowAt(row, from + found);
            hits.push_back(row);
            from = m_searchStart[row + 1];
        }
    } else {
        // LIKE's wildcards: candidate rows hold the longest run of plain bytes; each candidate's
        // columns are then matched as LIKE matches them. A column can only match if it holds that
        // run, so the columns before the run's first place, and those without it, are passed over.
        const auto fieldsMatch = [&](std::string_view text, bool needsAnchor) {
            while (!text.empty()) {
                const std::size_t nul = text.find('\0');
                const std::string_view field = text.substr(0, nul);
                text.remove_prefix(nul + 1);
                if (field.size() == 1 && field[0] == kNullField) {
                    continue;
                }
                if (needsAnchor && findBytes(field, q.anchor) == kNotFound) {
                    continue;
                }
                if (matchesSegments(field, q.segments)) {
                    return true;
                }
            }
            return false;
        };
        if (q.anchor.empty()) {
            for (std::uint32_t row = first; row < last; ++row) {
                if (fieldsMatch(searchedRow(row), false)) {
                    hits.push_back(row);
                }
            }
        } else {
            std::uint32_t row = first;
            std::size_t from = m_searchStart[first];
            while (true) {
                const std::size_t found = findBytes(all.substr(from), q.anchor);
                if (found == kNotFound) {
                    break;
                }
                const std::size_t at = from + found;
                row = rowAt(row, at);
                // The column holding the run's first place in this row starts after the NUL before it.
                const std::size_t rowStart = m_searchStart[row];
                const std::size_t before = all.substr(rowStart, at - rowStart).rfind('\0');
                const std::size_t fieldStart = before == std::string_view::npos ? rowStart : rowStart + before + 1;
                if (fieldsMatch(all.substr(fieldStart, m_searchStart[row + 1] - fieldStart), true)) {
                    hits.push_back(row);
                }
                from = m_searchStart[row + 1];
            }
        }
    }

    if (q.bornOn) {
        std::vector<std::uint32_t> born;
        for (std::uint32_t row = first; row < last; ++row) {
            if (m_birthSuffix[row] == q.birthKey) {
                born.push_back(row);
            }
        }
        if (!born.empty()) {
            std::vector<std::uint32_t> merged;
            merged.reserve(hits.size() + born.size());
            std::set_union(hits.begin(), hits.end(), born.begin(), born.end(), std::back_inserter(merged));
            hits = std::move(merged);
        }
    }
    return hits;
}

std::optional<std::vector<std::uint32_t>>
PeopleDirectory::search(const QByteArray& query, const std::optional<QByteArray>& birthDateSuffix,
                        std::size_t parts) const {
    const std::string_view raw(query.constData(), static_cast<std::size_t>(query.size()));
    if (!m_exact || query.size() > kMaxMirroredQuery || raw.find('\0') != std::string_view::npos || !wellFormed(raw)) {
        return std::nullopt;
    }
    PreparedQuery q;
    std::transform(raw.begin(), raw.end(), std::back_inserter(q.folded), foldAscii);
    q.plain = !q.folded.empty() && q.folded.find_first_of("%_") == std::string::npos;
    if (!q.plain) {
        const std::string_view pattern(q.folded);
        std::size_t begin = 0;
        while (begin <= pattern.size()) {
            const std::size_t percent = std::min(pattern.find('%', begin), pattern.size());
            const std::string_view segment = pattern.substr(begin, percent - begin);
            if (!segment.empty()) {
                q.segments.push_back(segment);
                std::size_t runStart = 0;
                while (runStart <= segment.size()) {
                    const std::size_t underscore = std::min(segment.find('_', runStart), segment.size());
                    if (underscore - runStart > q.anchor.size()) {
                        q.anchor = segment.substr(runStart, underscore - runStart);
                    }
                    runStart = underscore + 1;
                }
            }
            begin = percent + 1;
        }
    }
    if (birthDateSuffix && birthDateSuffix->size() == 8) {
        q.bornOn = true;
        q.birthKey = suffixKey(std::string_view(birthDateSuffix->constData(), 8));
    }

    // One pass over memory is bound by how fast one core reads it: a large directory is searched
    // in parts at once, each part's hits following the one before it.
    const auto rows = static_cast<std::uint32_t>(size());
    if (parts == 0) {
        const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
        parts = std::clamp<std::size_t>(rows / kRowsPerPart, 1, std::min(cores, kMaxParts));
    }
    if (parts == 1) {
        return searchRows(q, 0, rows);
    }
    std::vector<std::uint32_t> bounds;
    for (std::size_t k = 0; k <= parts; ++k) {
        bounds.push_back(static_cast<std::uint32_t>(rows * k / parts));
    }
    std::vector<std::vector<std::uint32_t>> found(parts);
    std::vector<std::exception_ptr> failed(parts);
    const auto searchPart = [&](std::size_t k) {
        try {
            found[k] = searchRows(q, bounds[k], bounds[k + 1]);
        } catch (...) {
            failed[k] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    try {
        for (std::size_t k = 1; k < parts; ++k) {
            helpers.emplace_back(searchPart, k);
        }
    } catch (const std::system_error&) {
        // No thread to be had: the parts not handed out are searched here.
    }
    searchPart(0);
    for (std::size_t k = helpers.size() + 1; k < parts; ++k) {
        searchPart(k);
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (const std::exception_ptr& failure : failed) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    std::size_t total = 0;
    for (const auto& part : found) {
        total += part.size();
    }
    std::vector<std::uint32_t> hits = std::move(found[0]);
    hits.reserve(total);
    for (std::size_t k = 1; k < parts; ++k) {
        hits.insert(hits.end(), found[k].begin(), found[k].end());
    }
    return hits;
}

} // namespace pewmark
