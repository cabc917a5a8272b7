/*
 * Runs the simulator binary as a child process for tests and talks to it over HTTP or HTTPS on
 * loopback. One path runs the binary to its end and collects its stdout and exit code; the other
 * keeps it running as a server, learns scheme and port from the first line it prints, and stops it
 * with SIGTERM. Requests all go through one send routine, which opens a new client each time and
 * turns the answer into a Reply, so the process object holds just the pid, pipe, scheme and port.
 */
#include "sim_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace portal_sim_test {

namespace {

std::filesystem::path scratchRoot() {
    const char* root = std::getenv("PEWMARK_TEST_TMP");
    // An empty variable counts as unset. The "portal-sim-tests" suffix applies to the fallback
    // only; a root from the environment is used as given.
    return root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path() / "portal-sim-tests";
}

// fork + exec with stdout on a pipe; the child keeps the test's stderr.
int spawn(const std::vector<std::string>& args, int& stdoutFd) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    std::string binary = PORTAL_SIM_BIN;
    argv.push_back(binary.data());
    // execv wants mutable char pointers, so argv points into this copy, which must not be resized
    // or destroyed before the exec.
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(binary.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the atexit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    // The parent must drop its write end, or reads would never see end of file after the child
    // exits.
    close(fds[1]);
    stdoutFd = fds[0];
    return pid;
}

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const auto n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Blocks until the child ends. A normal exit 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int waitExit(int pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::string makeTempDir() {
    static std::atomic<int> counter{0};
    // The pid separates concurrent test processes and the atomic counter separates calls within
    // one; remove_all then clears leftovers from an earlier process with the same pid.
    const auto dir = scratchRoot() / ("sim-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

ExitResult runToExit(const std::vector<std::string>& args) {
    int fd = -1;
    const int pid = spawn(args, fd);
    ExitResult result;
    // Drain before waiting: a child that fills the pipe would block on write and never exit.
    result.output = readAll(fd);
    close(fd);
    result.exitCode = waitExit(pid);
    return result;
}

SimProcess::SimProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args{"--port", "0", "--data-dir", dataDir};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_pid = spawn(args, m_stdout);
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd p{m_stdout, POLLIN, 0};
        // Generous: a large directory is generated before the server listens.
        if (poll(&p, 1, 120'000) <= 0)
            break;
        char c[256];
        const auto n = read(m_stdout, c, sizeof c);
        if (n <= 0)
            break;
        line.append(c, static_cast<std::size_t>(n));
    }
    for (const std::string scheme : {"http", "https"}) {
        const std::string prefix = "listening on " + scheme + "://127.0.0.1:";
        if (line.rfind(prefix, 0) == 0) {
            m_scheme = scheme;
            m_port = std::stoi(line.substr(prefix.size()));
            return;
        }
    }
    // The destructor does not run when a constructor throws, so the child is reaped here.
    stop();
    throw std::runtime_error("portal-sim did not start: " + line);
}

SimProcess::~SimProcess() {
    stop();
}

int SimProcess::stop() {
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    const int code = waitExit(m_pid);
    // Makes later calls, including the destructor's, return -1 without signalling a reaped pid.
    m_pid = -1;
    close(m_stdout);
    return code;
}

Reply SimProcess::send(const std::string& method, const std::string& target, const std::string& body,
                       const httplib::Headers& headers) const {
    httplib::Client client(m_scheme + "://127.0.0.1:" + std::to_string(m_port));
    // The tests' certificates are self-signed.
    client.enable_server_certificate_verification(false);
    client.set_read_timeout(60, 0);
    httplib::Request req;
    req.method = method;
    req.path = target;
    req.headers = headers;
    req.body = body;
    // A Content-Type passed by the caller wins over the JSON default.
    if (!body.empty() && !req.has_header("Content-Type"))
        req.set_header("Content-Type", "application/json");
    auto result = client.send(req);
    Reply reply;
    // With no HTTP response at all, the caller gets a default-constructed Reply rather than an
    // exception.
    if (!result)
        return reply;
    reply.status = result->status;
    reply.raw = result->body;
    reply.headers = result->headers;
    // With exceptions off, invalid JSON comes back as discarded and becomes null below; the text
    // stays in raw.
    reply.body = json::parse(result->body, nullptr, false);
    if (reply.body.is_discarded())
        reply.body = nullptr;
    return reply;
}

Reply SimProcess::get(const std::string& target, const std::string& token) const {
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    return send("GET", target, {}, headers);
}

Reply SimProcess::post(const std::string& target, const json& body, const std::string& token,
                       const std::string& idempotencyKey) const {
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    if (!idempotencyKey.empty())
        headers.emplace("X-Idempotency-Key", idempotencyKey);
    return send("POST", target, body.dump(), headers);
}

std::string SimProcess::login(const std::string& username, const std::string& password) const {
    const auto reply = post("/auth/login/", {{"username", username}, {"password", password}});
    if (reply.status != 200)
        throw std::runtime_error("login failed: " + std::to_string(reply.status) + " " + reply.raw);
    return reply.body["access"].get<std::string>();
}

} // namespace portal_sim_test
