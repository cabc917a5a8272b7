#pragma once

#include <QString>
#include <QUrl>

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pewmark::test {

// A loopback HTTP server whose answers each test scripts. The handler runs on the server's own
// threads (so it may sleep to act slow); requests are recorded for later inspection.
class ScriptedServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Recorded {
        std::string method;
        std::string path; // with the query, as sent
        std::multimap<std::string, std::string> headers;
        std::string body;

        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
    };

    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    void setHandler(Handler handler);
    // Answers every request with this status and body.
    void respondWith(int status, std::string body = {}, std::string contentType = "application/json");

    QUrl baseUrl() const;
    int port() const { return m_port; }
    std::vector<Recorded> requests() const;
    int requestCount() const;
    // Stops listening for good; later requests are refused.
    void stop();

private:
    void dispatch(const httplib::Request& request, httplib::Response& response);

    httplib::Server m_server;
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::vector<Recorded> m_requests;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace pewmark::test
