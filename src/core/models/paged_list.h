#pragma once

#include "models/json_fields.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace pewmark {

// One page of a portal listing: the total on the server, absolute links to the neighbouring pages
// and the records of this page in the order the portal sent them.
template <typename Record> class PagedList {
public:
    PagedList(std::int64_t count, std::optional<QString> next, std::optional<QString> previous, QList<Record> results)
        : m_count(count)
        , m_next(std::move(next))
        , m_previous(std::move(previous))
        , m_results(std::move(results)) {}

    // One bad element fails the whole page: a listing with a hole would show a wrong count.
    // Throws JsonFormatError.
    static PagedList fromJson(const nlohmann::ordered_json& json) {
        using namespace json_fields;
        return PagedList{requiredInteger(json, "count"), optionalText(json, "next"), optionalText(json, "previous"),
                         requiredRecordList(json, "results", [](const Json& j) { return Record::fromJson(j); })};
    }

    std::int64_t count() const { return m_count; }
    const std::optional<QString>& next() const { return m_next; }
    const std::optional<QString>& previous() const { return m_previous; }
    const QList<Record>& results() const { return m_results; }

private:
    std::int64_t m_count;
    std::optional<QString> m_next;
    std::optional<QString> m_previous;
    QList<Record> m_results;
};

} // namespace pewmark
