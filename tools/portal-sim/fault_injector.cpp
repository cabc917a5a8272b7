/*
 * Keeps a list of fault rules and decides, per request, whether one applies. add turns a JSON spec
 * into a rule and rejects bad input before touching shared state; take finds the first rule
 * matching method and path, copies its effects into a decision and uses up one of its turns.
 * Carrying out the delay, status or dropped connection is left to the caller. Rules and the id
 * counter are shared under one mutex, which each public method here locks.
 */
#include "fault_injector.h"

#include <stdexcept>

namespace pewmark::sim {

namespace {

int statusValue(const nlohmann::json& value) {
    if (!value.is_number_integer())
        throw std::invalid_argument("statuses must be integers");
    // Read as 64 bits and range-checked before narrowing, so a huge number cannot wrap into a
    // valid status.
    const auto status = value.get<std::int64_t>();
    if (status != 0 && (status < 100 || status > 599))
        throw std::invalid_argument("a status must be 0 or between 100 and 599");
    return static_cast<int>(status);
}

} // namespace

nlohmann::ordered_json FaultInjector::add(const nlohmann::json& spec) {
    if (!spec.is_object())
        throw std::invalid_argument("a fault rule is a JSON object");
    Rule rule;
    // take calls back() on the path, so an empty one must never be stored.
    if (!spec.contains("path") || !spec["path"].is_string() || spec["path"].get<std::string>().empty())
        throw std::invalid_argument("\"path\" must be a non-empty text");
    rule.path = spec["path"].get<std::string>();
    if (spec.contains("method")) {
        if (!spec["method"].is_string())
            throw std::invalid_argument("\"method\" must be a text");
        rule.method = spec["method"].get<std::string>();
    }
    if (spec.contains("statuses")) {
        if (!spec["statuses"].is_array() || spec["statuses"].empty())
            throw std::invalid_argument("\"statuses\" must be a non-empty array");
        for (const auto& s : spec["statuses"])
            rule.statuses.push_back(statusValue(s));
        // A list runs through once by default: [503, 503, 200] gives three uses. "times" below
        // replaces this count.
        rule.remaining = static_cast<std::int64_t>(rule.statuses.size());
    }
    // Stored as a list of one, so take needs a single code path. Unlike "statuses", it leaves the
    // remaining count alone.
    if (spec.contains("status")) {
        if (!rule.statuses.empty())
            throw std::invalid_argument("give \"status\" or \"statuses\", not both");
        rule.statuses.push_back(statusValue(spec["status"]));
    }
    if (spec.contains("times")) {
        // Zero is refused because take counts down only from positive values, so such a rule would
        // never expire.
        if (!spec["times"].is_number_integer() || spec["times"].get<std::int64_t>() < -1 ||
            spec["times"].get<std::int64_t>() == 0)
            throw std::invalid_argument("\"times\" must be a positive integer, or -1 for always");
        rule.remaining = spec["times"].get<std::int64_t>();
    }
    if (spec.contains("latency_ms")) {
        if (!spec["latency_ms"].is_number_integer() || spec["latency_ms"].get<std::int64_t>() < 0 ||
            spec["latency_ms"].get<std::int64_t>() > 120000)
            throw std::invalid_argument("\"latency_ms\" must be an integer from 0 to 120000");
        rule.latencyMs = spec["latency_ms"].get<int>();
    }
    if (spec.contains("drop")) {
        const auto& drop = spec["drop"];
        // Comparing JSON with a text is false for other types, so a number or null also ends in
        // the error.
        if (drop == "before")
            rule.drop = Drop::BeforeHandling;
        else if (drop == "after")
            rule.drop = Drop::AfterHandling;
        else
            throw std::invalid_argument("\"drop\" must be \"before\" or \"after\"");
    }
    if (spec.contains("body"))
        rule.body = spec["body"];
    // A body alone changes nothing and is not enough.
    if (rule.statuses.empty() && rule.latencyMs == 0 && rule.drop == Drop::None)
        throw std::invalid_argument("a rule needs \"status\", \"statuses\", \"latency_ms\" or \"drop\"");
    if (!rule.statuses.empty() && rule.drop != Drop::None)
        throw std::invalid_argument("a rule either forces a status or drops the connection");
    std::lock_guard guard(m_mutex);
    // Ids are given out after validation and are not reset by clear, so an old id does not come to
    // mean a newer rule.
    rule.id = m_nextId++;
    m_rules.push_back(rule);
    return toJson(rule);
}

bool FaultInjector::remove(std::int64_t id) {
    std::lock_guard guard(m_mutex);
    return std::erase_if(m_rules, [id](const Rule& r) { return r.id == id; }) > 0;
}

void FaultInjector::clear() {
    std::lock_guard guard(m_mutex);
    m_rules.clear();
}

nlohmann::ordered_json FaultInjector::list() const {
    std::lock_guard guard(m_mutex);
    auto rules = nlohmann::ordered_json::array();
    for (const auto& rule : m_rules)
        rules.push_back(toJson(rule));
    return rules;
}

std::optional<FaultDecision> FaultInjector::take(const std::string& method, const std::string& path) {
    std::lock_guard guard(m_mutex);
    // Rules are tried in the order they were added, and the first match ends the search; later
    // matches keep their turns.
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        Rule& rule = *it;
        const bool prefix = rule.path.back() == '*';
        const bool pathMatches =
            prefix ? path.rfind(rule.path.substr(0, rule.path.size() - 1), 0) == 0 : path == rule.path;
        if (!pathMatches || (!rule.method.empty() && rule.method != method))
            continue;
        FaultDecision decision;
        decision.latencyMs = rule.latencyMs;
        decision.drop = rule.drop;
        // Cycles through the list by use count: with three statuses and "times" 5, uses 0 to 4
        // take entries 0, 1, 2, 0 and 1.
        if (!rule.statuses.empty())
            decision.status = rule.statuses[static_cast<std::size_t>(rule.used) % rule.statuses.size()];
        decision.body = rule.body;
        ++rule.used;
        // Negative counts skip the countdown and stay for good. Erasing invalidates rule and it,
        // so the decision is filled beforehand and returned straight after.
        if (rule.remaining > 0 && --rule.remaining == 0)
            m_rules.erase(it);
        return decision;
    }
    return std::nullopt;
}

// Takes no lock itself; add and list call it while holding the mutex. An empty method, which
// matches any, is shown as null.
nlohmann::ordered_json FaultInjector::toJson(const Rule& rule) {
    nlohmann::ordered_json out;
    out["id"] = rule.id;
    out["path"] = rule.path;
    out["method"] = rule.method.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(rule.method);
    out["statuses"] = rule.statuses;
    out["remaining"] = rule.remaining;
    out["used"] = rule.used;
    out["latency_ms"] = rule.latencyMs;
    out["drop"] = rule.drop == Drop::BeforeHandling  ? nlohmann::ordered_json("before")
                  : rule.drop == Drop::AfterHandling ? nlohmann::ordered_json("after")
                                                     : nlohmann::ordered_json();
    out["body"] = rule.body;
    return out;
}

} // namespace pewmark::sim
