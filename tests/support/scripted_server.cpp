/*
 * Answers HTTP requests from scripts or a fallback handler and keeps a record of them. The
 * constructor routes requests to dispatch(), binds a port and runs the accept loop on its own
 * thread. dispatch() records a request, then picks a script or the handler. Tests change both and
 * read the records from other threads, so m_mutex guards all three. stop() ends the loop and joins
 * the thread; the destructor calls it too.
 */
#include "support/scripted_server.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

namespace pewmark::test {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    // std::tolower is defined only for unsigned char values and EOF, hence the parameter types.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string pathOf(const std::string& target) {
    // "/a?b=1" becomes "/a"; without a '?' find() gives npos and the whole target stays.
    return target.substr(0, target.find('?'));
}

} // namespace

std::string ScriptedServer::Recorded::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    // An absent header and an empty one look the same here; hasHeader() tells them apart.
    return {};
}

bool ScriptedServer::Recorded::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

ScriptedServer::ScriptedServer(std::string host)
    : m_host(std::move(host)) {
    m_handler = [](const httplib::Request&, httplib::Response& res) { res.status = 404; };
    auto forward = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    m_server.Get(".*", forward); // also serves HEAD
    m_server.Post(".*", forward);
    m_server.Put(".*", forward);
    m_server.Delete(".*", forward);
    m_server.Patch(".*", forward);
    m_port = m_server.bind_to_any_port(m_host);
    if (m_port <= 0) {
        throw std::runtime_error("scripted server could not bind a loopback port");
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so a test that stops at once would hang.
    for (int waited = 0; !m_server.is_running() && waited < 5000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ScriptedServer::~ScriptedServer() {
    stop();
}

void ScriptedServer::stop() {
    m_server.stop();
    // joinable() is false after the first join, so the destructor can follow an explicit stop().
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ScriptedServer::script(const std::string& method, const std::string& path, std::vector<Reply> replies) {
    // dispatch() takes front() of the queue, which needs at least one element.
    if (replies.empty()) {
        throw std::invalid_argument("a script needs at least one reply");
    }
    std::lock_guard lock(m_mutex);
    m_scripts[{method, path}] = std::deque<Reply>(replies.begin(), replies.end());
}

void ScriptedServer::setHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void ScriptedServer::respondWith(int status, std::string body, std::string contentType) {
    // The values are copied into the handler because it runs after this call has returned.
    setHandler([status, body, contentType](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, contentType.c_str());
    });
}

QUrl ScriptedServer::baseUrl() const {
    return QUrl(QStringLiteral("http://%1:%2").arg(QString::fromStdString(m_host)).arg(m_port));
}

std::vector<ScriptedServer::Recorded> ScriptedServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<ScriptedServer::Recorded> ScriptedServer::requestsTo(const std::string& method,
                                                                 const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<Recorded> out;
    std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(out),
                 [&](const Recorded& r) { return r.method == method && pathOf(r.path) == path; });
    return out;
}

int ScriptedServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

void ScriptedServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    std::optional<Reply> reply;
    {
        // The lock covers only recording and choosing. Handlers and delays run after it is
        // released, so a handler may call script() or requests() without a deadlock, and a slow
        // reply doesn't keep other requests from the lock.
        std::lock_guard lock(m_mutex);
        Recorded recorded{request.method, request.target, {}, request.body};
        for (const auto& [key, value] : request.headers) {
            recorded.headers.emplace(key, value);
        }
        m_requests.push_back(std::move(recorded));
        // The method is part of the key, so a HEAD request doesn't use a script set for GET.
        const auto script = m_scripts.find({request.method, pathOf(request.target)});
        if (script != m_scripts.end()) {
            reply = script->second.front();
            // The last reply stays in the queue: a script of 503 and 200 answers 503, 200, 200 and
            // so on.
            if (script->second.size() > 1) {
                script->second.pop_front();
            }
        } else {
            handler = m_handler;
        }
    }
    if (!reply) {
        handler(request, response);
        return;
    }
    if (reply->delay.count() > 0) {
        std::this_thread::sleep_for(reply->delay);
    }
    response.status = reply->status;
    response.set_content(reply->body, reply->contentType.c_str());
}

} // namespace pewmark::test
