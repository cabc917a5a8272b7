/*
 * Holds what is needed to answer HTTP requests in one object: a route table beside the store, the
 * options, the token service and the fault injector. Each route pairs a method and a path regex
 * with a handler and a flag for authentication. httplib calls handlers from a pool of threads, so
 * the members here are shared between requests that run at the same time.
 */
#pragma once

#include "fault_injector.h"
#include "sim_options.h"
#include "token_service.h"

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>

namespace pewmark::sim {

class SimStore;

// The portal's REST endpoints, the demo photos and the /_admin/ controls over one store.
class PortalServer {
public:
    // The store is kept by reference and must outlive this object, while the options are copied,
    // so later changes to the caller's struct have no effect here.
    PortalServer(SimStore& store, const SimOptions& options, std::string signingSecret, bool tls);

    // Routes every request of `server` here and sets its body limit and error bodies.
    void install(httplib::Server& server);

    // Account ids come from an AUTOINCREMENT key that starts at 1, so the default 0 matches no
    // account numbered that way.
    struct Caller {
        std::int64_t accountId = 0;
        std::string username;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&, const std::smatch&)>;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        bool needsAuth;
        // The std::smatch passed in points into the string that was matched, so that string must
        // live until the handler returns.
        Handler handler;
    };

    void handle(const httplib::Request& req, httplib::Response& res);
    void respond(const httplib::Request& req, httplib::Response& res);
    void dispatch(const httplib::Request& req, httplib::Response& res);
    void runIdempotent(const httplib::Request& req, httplib::Response& res, const std::string& key,
                       const std::function<void()>& handler);
    std::optional<Caller> authenticate(const httplib::Request& req);
    std::string baseUrl(const httplib::Request& req) const;

    void login(const httplib::Request& req, httplib::Response& res);
    void refresh(const httplib::Request& req, httplib::Response& res);
    void regions(const httplib::Request& req, httplib::Response& res);
    void congregations(const httplib::Request& req, httplib::Response& res);
    void listServices(const httplib::Request& req, httplib::Response& res);
    void createService(const httplib::Request& req, httplib::Response& res);
    void listAttendances(const httplib::Request& req, httplib::Response& res);
    void submitAttendance(const httplib::Request& req, httplib::Response& res);
    void submitCardAttendance(const httplib::Request& req, httplib::Response& res);
    void submitNewPersonAttendance(const httplib::Request& req, httplib::Response& res);
    void deleteAttendance(const httplib::Request& req, httplib::Response& res, std::int64_t id);
    void peopleDirectory(const httplib::Request& req, httplib::Response& res);
    void searchPeople(const httplib::Request& req, httplib::Response& res);
    void photo(const httplib::Request& req, httplib::Response& res, std::int64_t id);
    void admin(const httplib::Request& req, httplib::Response& res);

    void recordAttendance(const httplib::Request& req, httplib::Response& res, std::int64_t personId,
                          std::int64_t serviceId, std::int64_t timeMicros, const char* method);

    SimStore& m_store;
    SimOptions m_options;
    TokenService m_tokens;
    bool m_tls;
    std::string m_dummyHash;
    std::atomic<std::int64_t> m_tokenEpoch{0};
    FaultInjector m_faults;
    std::vector<Route> m_routes;
    // Inserting into a std::map while another thread reads it is undefined behaviour, so every
    // access to m_requestCounts needs this lock.
    std::mutex m_countsMutex;
    std::map<std::string, std::int64_t> m_requestCounts;
};

} // namespace pewmark::sim
