#pragma once

#include "models/church.h"
#include "models/paged_list.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace pewmark {

// A recurring worship service of one church; it always carries its church, which carries its
// region. Equal by id, like Church.
class Service {
public:
    Service(std::int64_t id, QString serviceName, Church congregation, QString createdAt, QString updatedAt);

    // Throws JsonFormatError.
    static Service fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    std::int64_t id() const { return m_id; }
    const QString& serviceName() const { return m_serviceName; }
    const Church& congregation() const { return m_congregation; }
    const QString& createdAt() const { return m_createdAt; }
    const QString& updatedAt() const { return m_updatedAt; }

    friend bool operator==(const Service& a, const Service& b) { return a.m_id == b.m_id; }

private:
    std::int64_t m_id;
    QString m_serviceName;
    Church m_congregation;
    QString m_createdAt;
    QString m_updatedAt;
};

using ServiceListResponse = PagedList<Service>;

} // namespace pewmark
