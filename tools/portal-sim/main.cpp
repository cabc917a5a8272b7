#include "demo_accounts.h"
#include "demo_data.h"
#include "portal_server.h"
#include "sim_options.h"
#include "sim_store.h"

#include "crypto.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

using namespace pewmark::sim;

namespace {

int failure(const std::string& message) {
    std::fprintf(stderr, "portal-sim: %s\n", message.c_str());
    return 2;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    // An empty file inserts nothing and sets failbit on the string stream; str() still returns an
    // empty string.
    text << in.rdbuf();
    return text.str();
}

// First start of a data dir: demo data, a fresh signing secret and the accounts. Later starts keep
// everything, except that an accounts file given again is applied again.
std::string prepareStore(SimStore& store, const SimOptions& options) {
    auto lock = store.lock();
    auto secret = store.meta("jwt_secret");
    // Kept across restarts, since tokens signed with an earlier secret would stop verifying.
    if (!secret) {
        secret = base64UrlEncode(randomBytes(32));
        store.setMeta("jwt_secret", *secret);
    }
    if (!store.meta("seeded")) {
        seedDemoData(store, options.seed, options.people, options.zoneOffset);
        // Written after the data, so seeding that throws is tried again at the next start. Its
        // presence alone counts: a later start with another seed keeps the old data.
        store.setMeta("seeded", std::to_string(options.seed) + "/" + std::to_string(options.people));
    }
    if (options.accountsFile)
        storeAccounts(store, parseAccounts(readFile(*options.accountsFile)));
    else if (store.scalar("SELECT COUNT(*) FROM accounts") == 0)
        storeAccounts(store, parseAccounts(kDemoAccountsJson));
    return *secret;
}

} // namespace

constexpr std::size_t kWorkerThreads = 32;
constexpr int kListenBacklog = 512;

int main(int argc, char** argv) {
    const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        if (parsed.error.empty()) {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        return failure(parsed.error + " (see --help)");
    }
    const SimOptions& options = *parsed.options;

    std::unique_ptr<SimStore> store;
    std::string secret;
    try {
        std::filesystem::create_directories(options.dataDir);
        const auto dbPath = std::filesystem::path(options.dataDir) / "portal-sim.sqlite";
        store = std::make_unique<SimStore>(dbPath.string());
        // The file holds the token signing secret and password hashes: owner only.
        std::filesystem::permissions(dbPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        secret = prepareStore(*store, options);
    } catch (const std::exception& e) {
        return failure(e.what());
    }

    std::unique_ptr<httplib::Server> server;
    if (options.certFile) {
        server = std::make_unique<httplib::SSLServer>(options.certFile->c_str(), options.keyFile->c_str());
        if (!server->is_valid())
            return failure("cannot load the certificate or key");
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // cpp-httplib's pool is one worker per core but at least 8; a burst larger than that waits in the
    // pool's queue (never refused), and more workers keep a slow handler (injected latency) from
    // holding the others back on a 2-core machine.
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    PortalServer portal(*store, options, secret, options.certFile.has_value());
    portal.install(*server);
    // Files only, read from disk on each request: the demo publishes into the folder after start.
    if (options.updateFeedDir && !server->set_mount_point("/updates", *options.updateFeedDir))
        return failure("cannot serve --update-feed " + *options.updateFeedDir);

    // cpp-httplib listens with a backlog of 5, compiled into Debian's library: on a small machine a
    // burst of clients beyond it is dropped before accept and some of them get no answer. Listening
    // again on the bound socket raises the backlog (Linux takes the new value; Windows keeps its own).
    socket_t listening = INVALID_SOCKET;
    server->set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    int port = options.port;
    if (port == 0)
        port = server->bind_to_any_port(options.bind);
    else if (!server->bind_to_port(options.bind, port))
        port = -1;
    if (port <= 0)
        return failure("cannot listen on " + options.bind + ":" + std::to_string(options.port));
    if (listening != INVALID_SOCKET)
        ::listen(listening, kListenBacklog);
    if (!options.adminToken)
        std::fputs("portal-sim: no --admin-token, the /_admin/ endpoints are off\n", stderr);
    if (!options.peopleSearchAccessKey)
        std::fputs("portal-sim: no --people-search-access-key, every people search is refused\n", stderr);

#ifndef _WIN32
    // Stop cleanly on SIGINT/SIGTERM so the last transaction is closed before exit.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server->stop();
    }).detach();
#endif

    const bool v6 = options.bind.find(':') != std::string::npos;
    std::printf("listening on %s://%s:%d\n", options.certFile ? "https" : "http",
                (v6 ? "[" + options.bind + "]" : options.bind).c_str(), port);
    std::fflush(stdout);
    const bool ok = server->listen_after_bind();
    return ok ? 0 : 1;
}
