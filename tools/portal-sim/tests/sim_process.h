#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace portal_sim_test {

using json = nlohmann::json;

// A fresh empty directory under the test scratch area.
std::string makeTempDir();

// Runs portal-sim to completion; for option checks.
struct ExitResult {
    int exitCode = -1;
    std::string output;
};
ExitResult runToExit(const std::vector<std::string>& args);

struct Reply {
    int status = 0; // 0: no HTTP answer (connection failed or cut)
    json body;      // null when the body is empty or not JSON
    std::string raw;
    httplib::Headers headers;
};

// One running portal-sim on a free port, stopped with SIGTERM when destroyed.
class SimProcess {
public:
    SimProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const { return m_scheme + "://127.0.0.1:" + std::to_string(m_port); }
    // Exit status after SIGTERM.
    int stop();

    Reply send(const std::string& method, const std::string& target, const std::string& body = {},
               const httplib::Headers& headers = {}) const;
    Reply get(const std::string& target, const std::string& token = {}) const;
    Reply post(const std::string& target, const json& body, const std::string& token = {},
               const std::string& idempotencyKey = {}) const;
    // Signs in and returns the access token.
    std::string login(const std::string& username, const std::string& password) const;

private:
    int m_pid = -1;
    int m_stdout = -1;
    int m_port = 0;
    std::string m_scheme = "http";
};

} // namespace portal_sim_test
