/*
 * Maps regions and churches to and from the portal's JSON. A church carries its whole region as a
 * nested object, so Church::fromJson and Church::toJson hand that part to Region. Readers and
 * writers use the same keys, which must be changed together for written records to be readable
 * again.
 */
#include "models/church.h"

namespace pewmark {

using namespace json_fields;

Region::Region(std::int64_t id, QString regionName, QString createdAt, QString updatedAt)
    : m_id(id)
    , m_regionName(std::move(regionName))
    , m_createdAt(std::move(createdAt))
    , m_updatedAt(std::move(updatedAt)) {}

Region Region::fromJson(const Json& json) {
    // The two times are only checked to be strings, so text that is no valid date is kept too.
    return Region{requiredInteger(json, "id"), requiredText(json, "region_name"), requiredText(json, "created_at"),
                  requiredText(json, "updated_at")};
}

Json Region::toJson() const {
    Json json = Json::object();
    json["id"] = m_id;
    json["region_name"] = text(m_regionName);
    json["created_at"] = text(m_createdAt);
    json["updated_at"] = text(m_updatedAt);
    return json;
}

Church::Church(std::int64_t id, QString congregationName, Region region, std::int64_t status, QString createdAt,
               QString updatedAt)
    : m_id(id)
    , m_congregationName(std::move(congregationName))
    , m_region(std::move(region))
    , m_status(status)
    , m_createdAt(std::move(createdAt))
    , m_updatedAt(std::move(updatedAt)) {}

Church Church::fromJson(const Json& json) {
    return Church{requiredInteger(json, "id"),
                  requiredText(json, "congregation_name"),
                  requiredRecord(json, "region", Region::fromJson),
                  requiredInteger(json, "status"),
                  requiredText(json, "created_at"),
                  requiredText(json, "updated_at")};
}

Json Church::toJson() const {
    Json json = Json::object();
    json["id"] = m_id;
    json["congregation_name"] = text(m_congregationName);
    json["region"] = m_region.toJson();
    // The status number is passed through without a range check.
    json["status"] = m_status;
    json["created_at"] = text(m_createdAt);
    json["updated_at"] = text(m_updatedAt);
    return json;
}

} // namespace pewmark
