#pragma once

#include <QString>
#include <QUrl>

#include <httplib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pewmark::test {

// A loopback HTTP server whose answers each test scripts: a fixed sequence of replies per method
// and path, or a handler for everything else. Handlers run on the server's own threads (a reply
// may be delayed to act slow); every request is recorded for later inspection.
class ScriptedServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Reply {
        int status = 200;
        std::string body{};
        std::string contentType = "application/json";
        std::chrono::milliseconds delay{0};
    };

    struct Recorded {
        std::string method;
        std::string path; // with the query, exactly as sent
        std::multimap<std::string, std::string> headers;
        std::string body;

        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
    };

    // `host` is a loopback address; 127.0.0.2 is another origin than 127.0.0.1 on the same machine.
    explicit ScriptedServer(std::string host = "127.0.0.1");
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Requests whose method and path (without the query) match are answered with `replies` in
    // order; the last reply then repeats. A new script for the same method and path replaces it.
    void script(const std::string& method, const std::string& path, std::vector<Reply> replies);
    // Answers every unscripted request; the default answers 404.
    void setHandler(Handler handler);
    // Answers every unscripted request with this status and body.
    void respondWith(int status, std::string body = {}, std::string contentType = "application/json");

    QUrl baseUrl() const;
    int port() const { return m_port; }
    std::vector<Recorded> requests() const;
    // Requests with this method whose path (without the query) is `path`.
    std::vector<Recorded> requestsTo(const std::string& method, const std::string& path) const;
    int requestCount() const;
    // Stops listening for good; later requests are refused.
    void stop();

private:
    void dispatch(const httplib::Request& request, httplib::Response& response);

    httplib::Server m_server;
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::map<std::pair<std::string, std::string>, std::deque<Reply>> m_scripts;
    std::vector<Recorded> m_requests;
    std::string m_host;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace pewmark::test
