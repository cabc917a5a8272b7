#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pewmark::sim {

enum class Drop { None, BeforeHandling, AfterHandling };

// What one request meets: a pause, then possibly a forced status or a dropped connection.
struct FaultDecision {
    int latencyMs = 0;
    int status = 0; // 0: handled normally
    nlohmann::ordered_json body;
    Drop drop = Drop::None;
};

// Faults that tests arm on request paths. A rule matches a path exactly, or every path starting
// with its text when that ends in "*", and optionally one method. Each matching request uses the
// rule once; a rule with a status sequence answers its statuses in turn (0 lets a request through)
// and is gone after its last use.
class FaultInjector {
public:
    // Validates the rule's JSON; throws std::invalid_argument with a message for the caller.
    nlohmann::ordered_json add(const nlohmann::json& spec);
    bool remove(std::int64_t id);
    void clear();
    nlohmann::ordered_json list() const;
    std::optional<FaultDecision> take(const std::string& method, const std::string& path);

private:
    struct Rule {
        std::int64_t id = 0;
        std::string path;
        std::string method;
        std::vector<int> statuses;
        std::int64_t remaining = -1; // -1: until removed
        std::int64_t used = 0;
        int latencyMs = 0;
        Drop drop = Drop::None;
        nlohmann::ordered_json body;
    };
    static nlohmann::ordered_json toJson(const Rule& rule);

    mutable std::mutex m_mutex;
    std::vector<Rule> m_rules;
    std::int64_t m_nextId = 1;
};

} // namespace pewmark::sim
