#pragma once

#include "models/paged_list.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace pewmark {

// A geographic grouping of churches. It has no equality of its own.
// createdAt/updatedAt keep the portal's text exactly; nothing reads them.
class Region {
public:
    Region(std::int64_t id, QString regionName, QString createdAt, QString updatedAt);

    // Throws JsonFormatError.
    static Region fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    std::int64_t id() const { return m_id; }
    const QString& regionName() const { return m_regionName; }
    const QString& createdAt() const { return m_createdAt; }
    const QString& updatedAt() const { return m_updatedAt; }

private:
    std::int64_t m_id;
    QString m_regionName;
    QString m_createdAt;
    QString m_updatedAt;
};

// A church (the portal calls it a congregation). Two churches are the same church when their ids
// match, so a selection survives a rename on the server.
class Church {
public:
    Church(std::int64_t id, QString congregationName, Region region, std::int64_t status, QString createdAt,
           QString updatedAt);

    // Throws JsonFormatError.
    static Church fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    std::int64_t id() const { return m_id; }
    const QString& congregationName() const { return m_congregationName; }
    const Region& region() const { return m_region; }
    std::int64_t status() const { return m_status; }
    const QString& createdAt() const { return m_createdAt; }
    const QString& updatedAt() const { return m_updatedAt; }

    friend bool operator==(const Church& a, const Church& b) { return a.m_id == b.m_id; }

private:
    std::int64_t m_id;
    QString m_congregationName;
    Region m_region;
    std::int64_t m_status;
    QString m_createdAt;
    QString m_updatedAt;
};

using ChurchListResponse = PagedList<Church>;

} // namespace pewmark
