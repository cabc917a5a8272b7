#pragma once

#include <stdexcept>
#include <string>

namespace pewmark {

// A decoded JSON value that does not have the shape a record needs: a required key missing or
// null, a value of the wrong JSON type, or text that does not mean what the key promises.
// `field` is the path to the offending value, such as "service.congregation.region" or "results[2].id".
class JsonFormatError : public std::runtime_error {
public:
    JsonFormatError(std::string field, std::string problem);

    const std::string& field() const { return m_field; }
    const std::string& problem() const { return m_problem; }

    // The same error seen from the object that holds this one under `key`.
    JsonFormatError nestedIn(const std::string& key) const;

private:
    std::string m_field;
    std::string m_problem;
};

} // namespace pewmark
