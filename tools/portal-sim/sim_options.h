#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pewmark::sim {

struct SimOptions {
    int port = 8765;
    std::string bind = "127.0.0.1";
    std::string dataDir;
    std::uint64_t seed = 1;
    int people = 2000;
    std::optional<std::string> accountsFile;
    std::optional<std::string> peopleSearchAccessKey;
    std::optional<std::string> adminToken;
    std::int64_t accessTtl = 12 * 3600;
    std::int64_t refreshTtl = 7 * 24 * 3600;
    int zoneOffset = 8 * 60;
    std::optional<std::string> certFile;
    std::optional<std::string> keyFile;
    std::size_t maxBodyBytes = 1024 * 1024;
    std::optional<std::string> updateFeedDir; // served read-only under /updates/
};

struct ParsedOptions {
    std::optional<SimOptions> options; // none when the program should stop (help shown or an error)
    std::string error;                 // empty after --help
};

ParsedOptions parseOptions(const std::vector<std::string>& args);
std::string usageText();

} // namespace pewmark::sim
