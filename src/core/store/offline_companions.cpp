/*
 * Turns partial rows into lists of column names and SQLite values. Each presentColumns passes its
 * fields through one Columns chain, which skips absent ones and picks a toSql overload by value
 * type. The store builds the INSERT text and binds its parameters from the same list, so position
 * ties a name to its value. The names must match the CREATE TABLE texts, since nothing checks them
 * before SQLite prepares the statement.
 */
#include "store/offline_companions.h"

namespace pewmark {

namespace {

SqliteValue toSql(std::int64_t v) {
    return v;
}
SqliteValue toSql(const QString& v) {
    return v;
}
// Date-times are stored as whole seconds; the fraction is dropped, rounding toward the past.
SqliteValue toSql(const DateTime& v) {
    return v.secondsSinceEpoch();
}
// An empty optional becomes SQL NULL. The plain overloads must stay above this template: for
// std::int64_t and QString the inner call finds only those already declared.
template <typename T> SqliteValue toSql(const std::optional<T>& v) {
    return v ? toSql(*v) : SqliteValue(nullptr);
}

// Collects the present columns of a partial row in table order.
class Columns {
public:
    // Absent and NULL stay apart: a regionName of std::nullopt adds region_name with NULL, while
    // an unset one adds nothing.
    template <typename T> Columns& add(const char* column, const Value<T>& value) {
        if (value.isPresent()) {
            m_columns.push_back({column, toSql(value.value())});
        }
        return *this;
    }
    // Ends the chain: the list is moved out because the temporary Columns dies with the
    // expression.
    std::vector<ColumnValue> take() { return std::move(m_columns); }

private:
    std::vector<ColumnValue> m_columns;
};

} // namespace

// Covers the NOT NULL columns that have no default; the table itself fills id, status, created_at
// and retry_count. The first gap ends the check, so a row with only idempotencyKey set returns
// "submission_type".
const char* PendingAttendancesCompanion::missingRequiredColumn() const {
    if (!idempotencyKey.isPresent()) {
        return "idempotency_key";
    }
    if (!submissionType.isPresent()) {
        return "submission_type";
    }
    if (!serviceId.isPresent()) {
        return "service_id";
    }
    if (!scanTime.isPresent()) {
        return "scan_time";
    }
    return nullptr;
}

std::vector<ColumnValue> PendingAttendancesCompanion::presentColumns() const {
    return Columns()
        .add("id", id)
        .add("idempotency_key", idempotencyKey)
        .add("submission_type", submissionType)
        .add("card_number", cardNumber)
        .add("people_id", peopleId)
        .add("chinese_name", chineseName)
        .add("phone_number", phoneNumber)
        .add("target_server_id", targetServerId)
        .add("display_name", displayName)
        .add("service_id", serviceId)
        .add("scan_time", scanTime)
        .add("status", status)
        .add("error_message", errorMessage)
        .add("server_record_id", serverRecordId)
        .add("server_response_json", serverResponseJson)
        .add("created_at", createdAt)
        .add("synced_at", syncedAt)
        .add("retry_count", retryCount)
        .take();
}

// The other NOT NULL column, cached_at, has a default in the table, so id alone must be given.
const char* CachedPeopleCompanion::missingRequiredColumn() const {
    return id.isPresent() ? nullptr : "id";
}

std::vector<ColumnValue> CachedPeopleCompanion::presentColumns() const {
    return Columns()
        .add("id", id)
        .add("chinese_name", chineseName)
        .add("english_name", englishName)
        .add("identity_number", identityNumber)
        .add("identity_type", identityType)
        .add("sex", sex)
        .add("birth_date", birthDate)
        .add("email", email)
        .add("hp", hp)
        .add("religion", religion)
        .add("photo_url", photoUrl)
        .add("member_card_json", memberCardJson)
        .add("nfc_number", nfcNumber)
        .add("congregation", congregation)
        .add("cached_at", cachedAt)
        .take();
}

const char* CachedRegionsCompanion::missingRequiredColumn() const {
    return id.isPresent() ? nullptr : "id";
}

// A row with id 7 and regionName "North" yields two entries, and so INSERT INTO cached_regions
// (id, region_name) VALUES (?1, ?2); cached_at then takes its default.
std::vector<ColumnValue> CachedRegionsCompanion::presentColumns() const {
    return Columns()
        .add("id", id)
        .add("region_name", regionName)
        .add("created_at", createdAt)
        .add("updated_at", updatedAt)
        .add("cached_at", cachedAt)
        .take();
}

const char* CachedChurchesCompanion::missingRequiredColumn() const {
    return id.isPresent() ? nullptr : "id";
}

std::vector<ColumnValue> CachedChurchesCompanion::presentColumns() const {
    return Columns()
        .add("id", id)
        .add("name", name)
        .add("region_id", regionId)
        .add("status", status)
        .add("created_at", createdAt)
        .add("updated_at", updatedAt)
        .add("region_json", regionJson)
        .add("cached_at", cachedAt)
        .take();
}

const char* CachedServicesCompanion::missingRequiredColumn() const {
    return id.isPresent() ? nullptr : "id";
}

// Rows with different fields present yield different lists, and insertRows prepares a separate
// statement for each such list.
std::vector<ColumnValue> CachedServicesCompanion::presentColumns() const {
    return Columns()
        .add("id", id)
        .add("service_name", serviceName)
        .add("congregation_id", congregationId)
        .add("created_at", createdAt)
        .add("updated_at", updatedAt)
        .add("congregation_json", congregationJson)
        .add("cached_at", cachedAt)
        .take();
}

} // namespace pewmark
