/*
 * Converts a service record between JSON and its typed form, leaving the nested church to Church
 * in both directions.
 */
#include "models/service.h"

namespace pewmark {

using namespace json_fields;

Service::Service(std::int64_t id, QString serviceName, Church congregation, QString createdAt, QString updatedAt)
    : m_id(id)
    , m_serviceName(std::move(serviceName))
    , m_congregation(std::move(congregation))
    , m_createdAt(std::move(createdAt))
    , m_updatedAt(std::move(updatedAt)) {}

Service Service::fromJson(const Json& json) {
    // Braces evaluate left to right, so with several bad keys the first in this order is the one
    // reported.
    return Service{requiredInteger(json, "id"), requiredText(json, "service_name"),
                   requiredRecord(json, "congregation", Church::fromJson), requiredText(json, "created_at"),
                   requiredText(json, "updated_at")};
}

Json Service::toJson() const {
    // Json keeps insertion order, so these assignments fix the order of the keys in the output.
    Json json = Json::object();
    json["id"] = m_id;
    json["service_name"] = text(m_serviceName);
    json["congregation"] = m_congregation.toJson();
    json["created_at"] = text(m_createdAt);
    json["updated_at"] = text(m_updatedAt);
    return json;
}

} // namespace pewmark
