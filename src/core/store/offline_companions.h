/*
 * Describes rows to insert into the offline tables, with a struct per table whose fields remember
 * whether they were set. The store fills a struct, presentColumns turns it into names and
 * converted values, and the INSERT is built from that list. For the cache tables
 * missingRequiredColumn runs over the whole batch before its transaction opens, so a refused row
 * leaves the old rows in place. Field order matters, because C++20 designated initialisers must
 * follow it.
 */
#pragma once

#include "models/date_time.h"
#include "platform/sqlite_statement.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Partial rows of the offline store: every column is either absent or present with a value. An
// insert writes the present columns and lets SQLite fill the defaults of the absent ones.
//
// For a nullable column the value type is std::optional, so a column can be absent (`{}`), present
// and NULL (`std::nullopt`) or present with a value:
//     CachedRegionsCompanion{.id = 7, .regionName = QString("North")}

namespace pewmark {

template <typename T> class Value {
public:
    Value() = default;
    // The first test keeps copies and moves out of this constructor. The second refuses what T
    // cannot be built from, so std::nullopt fits Value<std::optional<QString>> but not
    // Value<std::int64_t>.
    template <typename U>
    requires(!std::same_as<std::remove_cvref_t<U>, Value> && std::constructible_from<T, U&&>)
        Value(U&& value) // NOLINT(google-explicit-constructor): a present value reads like the value itself
        : m_value(std::in_place, std::forward<U>(value)) {}

    static Value absent() { return Value(); }
    bool isPresent() const { return m_value.has_value(); }
    // Call only when isPresent(): dereferencing an empty optional is undefined behaviour, which is
    // why Columns::add tests first.
    const T& value() const { return *m_value; }

    // An absent column and a present NULL compare unequal, since only the second holds an inner
    // optional.
    friend bool operator==(const Value&, const Value&) = default;

private:
    std::optional<T> m_value;
};

// A present column of a partial row, named as in the table.
struct ColumnValue {
    // Not owned: presentColumns points it at a string literal. insertRows groups rows by these
    // pointers, not by the text behind them.
    const char* column;
    SqliteValue value;
};

struct PendingAttendancesCompanion {
    static constexpr const char* table = "pending_attendances";

    Value<std::int64_t> id{};
    // UNIQUE in the table, so inserting the same key a second time fails.
    Value<QString> idempotencyKey{};
    Value<QString> submissionType{};
    Value<std::optional<QString>> cardNumber{};
    Value<std::optional<std::int64_t>> peopleId{};
    Value<std::optional<QString>> chineseName{};
    Value<std::optional<QString>> phoneNumber{};
    Value<std::optional<std::int64_t>> targetServerId{};
    Value<std::optional<QString>> displayName{};
    Value<std::int64_t> serviceId{};
    Value<DateTime> scanTime{};
    // Absent means the table default 'pending', the state that getPendingRecords picks up.
    Value<QString> status{};
    Value<std::optional<QString>> errorMessage{};
    Value<std::optional<std::int64_t>> serverRecordId{};
    Value<std::optional<QString>> serverResponseJson{};
    // Orders the pending queue, with id breaking ties within a second. insertPending stamps it
    // from the store's clock; the table default would take SQLite's.
    Value<DateTime> createdAt{};
    Value<std::optional<DateTime>> syncedAt{};
    Value<std::int64_t> retryCount{};

    // The first column an insert needs that is absent, or nullptr.
    const char* missingRequiredColumn() const;
    std::vector<ColumnValue> presentColumns() const;
    friend bool operator==(const PendingAttendancesCompanion&, const PendingAttendancesCompanion&) = default;
};

struct CachedPeopleCompanion {
    static constexpr const char* table = "cached_people";

    // NOT NULL but not unique in the table: a duplicate is inserted without an error, and
    // getPeopleById throws when it finds two.
    Value<std::int64_t> id{};
    Value<std::optional<QString>> chineseName{};
    Value<std::optional<QString>> englishName{};
    Value<std::optional<QString>> identityNumber{};
    Value<std::optional<QString>> identityType{};
    Value<std::optional<std::int64_t>> sex{};
    // Searched by its ending: the query 900512 becomes the pattern %90-05-12, which finds
    // 1990-05-12.
    Value<std::optional<QString>> birthDate{};
    Value<std::optional<QString>> email{};
    Value<std::optional<QString>> hp{};
    Value<std::optional<std::int64_t>> religion{};
    Value<std::optional<QString>> photoUrl{};
    Value<std::optional<QString>> memberCardJson{};
    Value<std::optional<QString>> nfcNumber{};
    Value<std::optional<QString>> congregation{};
    Value<DateTime> cachedAt{};

    const char* missingRequiredColumn() const;
    std::vector<ColumnValue> presentColumns() const;
    friend bool operator==(const CachedPeopleCompanion&, const CachedPeopleCompanion&) = default;
};

struct CachedRegionsCompanion {
    static constexpr const char* table = "cached_regions";

    Value<std::int64_t> id{};
    Value<std::optional<QString>> regionName{};
    Value<std::optional<QString>> createdAt{};
    Value<std::optional<QString>> updatedAt{};
    Value<DateTime> cachedAt{};

    const char* missingRequiredColumn() const;
    std::vector<ColumnValue> presentColumns() const;
    friend bool operator==(const CachedRegionsCompanion&, const CachedRegionsCompanion&) = default;
};

struct CachedChurchesCompanion {
    static constexpr const char* table = "cached_churches";

    Value<std::int64_t> id{};
    Value<std::optional<QString>> name{};
    // Both getCachedChurchesByRegion and the delete in cacheChurchesForRegion compare this with
    // the region's id, and a NULL here matches neither.
    Value<std::optional<std::int64_t>> regionId{};
    Value<std::optional<std::int64_t>> status{};
    Value<std::optional<QString>> createdAt{};
    Value<std::optional<QString>> updatedAt{};
    Value<std::optional<QString>> regionJson{};
    Value<DateTime> cachedAt{};

    const char* missingRequiredColumn() const;
    std::vector<ColumnValue> presentColumns() const;
    friend bool operator==(const CachedChurchesCompanion&, const CachedChurchesCompanion&) = default;
};

struct CachedServicesCompanion {
    static constexpr const char* table = "cached_services";

    Value<std::int64_t> id{};
    Value<std::optional<QString>> serviceName{};
    // Marks the set that cacheServicesForCongregation replaces; rows with another id stay as they
    // are.
    Value<std::optional<std::int64_t>> congregationId{};
    Value<std::optional<QString>> createdAt{};
    Value<std::optional<QString>> updatedAt{};
    Value<std::optional<QString>> congregationJson{};
    Value<DateTime> cachedAt{};

    const char* missingRequiredColumn() const;
    std::vector<ColumnValue> presentColumns() const;
    friend bool operator==(const CachedServicesCompanion&, const CachedServicesCompanion&) = default;
};

} // namespace pewmark
