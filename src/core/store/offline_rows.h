/*
 * Plain value types that carry rows out of the store's queue and cache reads, holding no link back
 * to the database. A queue row hands on its submission part through submissionColumns. People rows
 * can also be packed into a PeopleDirectory and rebuilt from it by index.
 */
#pragma once

#include "models/date_time.h"
#include "models/submission.h"

#include <QString>

#include <cstdint>
#include <optional>

// The rows of the offline store as the rest of the program reads them: one field per column, in
// column order, optional exactly where the column may be NULL. Date-times come back as local time
// at whole seconds.

namespace pewmark {

struct PendingAttendance {
    std::int64_t id = 0;
    QString idempotencyKey{};
    QString submissionType{};
    std::optional<QString> cardNumber{};
    std::optional<std::int64_t> peopleId{};
    std::optional<QString> chineseName{};
    std::optional<QString> phoneNumber{};
    std::optional<std::int64_t> targetServerId{};
    std::optional<QString> displayName{};
    std::int64_t serviceId = 0;
    DateTime scanTime{};
    QString status{};
    std::optional<QString> errorMessage{};
    std::optional<std::int64_t> serverRecordId{};
    std::optional<QString> serverResponseJson{};
    DateTime createdAt{};
    std::optional<DateTime> syncedAt{};
    std::int64_t retryCount = 0;

    // The columns fromRow reads the submission from.
    SubmissionRow submissionColumns() const {
        // Filled by position, so this order must follow SubmissionRow's members: chineseName and
        // phoneNumber share a type, and swapping them would still compile.
        return {submissionType, cardNumber, peopleId, chineseName, phoneNumber, targetServerId, displayName};
    }

    friend bool operator==(const PendingAttendance&, const PendingAttendance&) = default;
};

// PeopleDirectory::of and PeopleDirectory::row copy these fields one by one, so a new column must
// be added to both and to the Column positions. The 13 optional fields each take one bit of its
// 16-bit presence mask.
struct CachedPeopleData {
    std::int64_t id = 0;
    std::optional<QString> chineseName{};
    std::optional<QString> englishName{};
    std::optional<QString> identityNumber{};
    std::optional<QString> identityType{};
    std::optional<std::int64_t> sex{};
    // The directory's birthday search compares only the last eight bytes: "1990-05-17" is found
    // under "90-05-17", and a shorter value gets key 0.
    std::optional<QString> birthDate{};
    std::optional<QString> email{};
    std::optional<QString> hp{};
    std::optional<std::int64_t> religion{};
    std::optional<QString> photoUrl{};
    std::optional<QString> memberCardJson{};
    std::optional<QString> nfcNumber{};
    std::optional<QString> congregation{};
    DateTime cachedAt{};

    // Includes cachedAt, so the same person cached at different seconds compares unequal.
    friend bool operator==(const CachedPeopleData&, const CachedPeopleData&) = default;
};

struct CachedRegion {
    std::int64_t id = 0;
    std::optional<QString> regionName{};
    // Plain text, not a DateTime: the conversion to local time applies to cachedAt alone.
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};
    DateTime cachedAt{};

    friend bool operator==(const CachedRegion&, const CachedRegion&) = default;
};

struct CachedChurche {
    std::int64_t id = 0;
    std::optional<QString> name{};
    std::optional<std::int64_t> regionId{};
    std::optional<std::int64_t> status{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};
    std::optional<QString> regionJson{};
    DateTime cachedAt{};

    friend bool operator==(const CachedChurche&, const CachedChurche&) = default;
};

struct CachedService {
    std::int64_t id = 0;
    std::optional<QString> serviceName{};
    std::optional<std::int64_t> congregationId{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};
    // Held as unparsed text; nothing in this type keeps it in step with congregationId.
    std::optional<QString> congregationJson{};
    DateTime cachedAt{};

    friend bool operator==(const CachedService&, const CachedService&) = default;
};

} // namespace pewmark
