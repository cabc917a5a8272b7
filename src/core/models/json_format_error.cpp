/*
 * Builds the error for JSON of the wrong shape and lengthens its field path by one key at a time
 * as it passes outward.
 */
#include "models/json_format_error.h"

namespace pewmark {

namespace {
std::string describe(const std::string& field, const std::string& problem) {
    return field.empty() ? "invalid JSON: " + problem : "invalid JSON field \"" + field + "\": " + problem;
}
} // namespace

JsonFormatError::JsonFormatError(std::string field, std::string problem)
    : std::runtime_error(describe(field, problem))
    , m_field(std::move(field))
    , m_problem(std::move(problem)) {}

JsonFormatError JsonFormatError::nestedIn(const std::string& key) const {
    // An error about the value itself has no path yet, so the key alone becomes it, without a
    // trailing dot.
    if (m_field.empty()) {
        return {key, m_problem};
    }
    // An array index attaches without a dot: "results" + "[2].id".
    return {key + (m_field.front() == '[' ? "" : ".") + m_field, m_problem};
}

} // namespace pewmark
