/*
 * Answers GET requests from an in-memory map of path to document and counts the requests for each
 * path. A test constructs the server, fills it through the serve functions, hands url() to the
 * code under test and then checks hits(). Documents and counts are guarded by one mutex, so
 * documents can be replaced while the server runs. The builders produce JSON only: a descriptor is
 * reachable only once the test serves it at the path that its index item names.
 */
#pragma once

// A release feed served over loopback HTTP for the self-update tests, and builders for the
// documents it serves. The server runs on its own thread on a free port, over HTTPS when it is given
// a certificate and key.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QUrl>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pewmark::testing {

class UpdateFeedServer {
public:
    // The certificate path alone decides between HTTP and HTTPS; a key given without a certificate
    // is ignored. The same test picks the scheme, so url() matches the kind of server that was
    // made.
    explicit UpdateFeedServer(const std::string& certificateFile = {}, const std::string& keyFile = {})
        : m_server(certificateFile.empty()
                       ? std::make_unique<httplib::Server>()
                       : std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str()))
        , m_scheme(certificateFile.empty() ? "http" : "https") {
        m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            // Counted before the lookup, so requests answered with 404 count as well. request.path
            // leaves out the query, so "/a?x=1" counts as "/a".
            ++m_hits[request.path];
            const auto it = m_documents.find(request.path);
            if (it == m_documents.end()) {
                response.status = 404;
                response.set_content("not found", "text/plain");
                return;
            }
            response.status = it->second.status;
            // The body is copied into the response while the lock is held, so a later serve() can
            // replace the document without touching an answer in progress.
            response.set_content(it->second.body, it->second.contentType);
        });
        // Binding happens here and not on the thread, so the port is known before the constructor
        // returns and url() can use it without a lock.
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // httplib's stop() has no effect until the accept loop runs; without this wait, a server
        // destroyed at once could block forever in join().
        while (!m_server->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~UpdateFeedServer() {
        // Makes listen_after_bind return so that the join can finish. Both must happen before the
        // members go: the handler uses the mutex and maps, and destroying a joinable std::thread
        // terminates the process.
        m_server->stop();
        m_thread.join();
    }
    UpdateFeedServer(const UpdateFeedServer&) = delete;
    UpdateFeedServer& operator=(const UpdateFeedServer&) = delete;

    // Serving a path again replaces its document but leaves its hit count as it was.
    void serve(const std::string& path, const std::string& body, int status = 200,
               const std::string& contentType = "application/json") {
        std::lock_guard lock(m_mutex);
        m_documents[path] = Document{body, status, contentType};
    }
    void serve(const std::string& path, const nlohmann::ordered_json& json) { serve(path, json.dump()); }
    void serveBytes(const std::string& path, const QByteArray& bytes) {
        serve(path, bytes.toStdString(), 200, "application/octet-stream");
    }
    // Serves every file under `root` at its path below it, as a web server serves a published folder.
    void serveFiles(const QString& root) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                // With root /tmp/feed, the file /tmp/feed/41/setup.exe is served at
                // "/41/setup.exe". Contents are read into memory now, so later changes on disk
                // show up only after another call.
                const std::string at = "/" + QDir(root).relativeFilePath(path).toStdString();
                serve(at, file.readAll().toStdString(), 200,
                      path.endsWith(QLatin1String(".json")) ? "application/json" : "application/octet-stream");
            }
        }
    }
    int hits(const std::string& path) {
        std::lock_guard lock(m_mutex);
        // operator[] inserts a zero for a path that was never requested, which is why this method
        // is not const.
        return m_hits[path];
    }
    QUrl url(const std::string& path) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(QString::fromLatin1(m_scheme))
                        .arg(m_port)
                        .arg(QString::fromStdString(path)));
    }

private:
    struct Document {
        std::string body;
        int status = 200;
        std::string contentType;
    };
    std::unique_ptr<httplib::Server> m_server;
    const char* m_scheme;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, Document> m_documents;
    std::map<std::string, int> m_hits;
};

// Gives 64 lowercase hex digits.
inline QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An index item for a Windows stable release whose descriptor lives at /r/{build}/release.json.
inline nlohmann::ordered_json feedItem(const std::string& version, int build) {
    // The build number also forms the path, so feedItem("1.2.0", 41) points to
    // "/r/41/release.json". Items with the same build share one descriptor path.
    return {{"release", "/r/" + std::to_string(build) + "/release.json"},
            {"version", version},
            {"buildNumber", build},
            {"platform", "windows"},
            {"channel", "stable"}};
}

inline nlohmann::ordered_json feedIndex(nlohmann::ordered_json items) {
    // nlohmann reads a brace list as an object when every element is a pair that starts with a
    // string; the literals in these builders depend on that shape.
    return {{"schemaVersion", 3}, {"appName", "Pewmark"}, {"items", std::move(items)}};
}

// A valid descriptor agreeing with feedItem(version, build), offering `artifact` as an installer.
inline nlohmann::ordered_json feedDescriptor(const std::string& version, int build, const QByteArray& artifact) {
    // The hash and length are computed from artifact, so a matching download needs exactly those
    // bytes served. The artifact URL is relative: resolved against /r/41/release.json, it becomes
    // /r/41/setup.exe.
    return {{"schemaVersion", 3},
            {"packageId", "org.pewmark.scanner"},
            {"appName", "Pewmark Scanner"},
            {"version", version},
            {"buildNumber", build},
            {"platform", "windows"},
            {"channel", "stable"},
            {"artifact",
             {{"kind", "innoInstaller"},
              {"url", "setup.exe"},
              {"sha256", sha256Hex(artifact).toStdString()},
              {"length", artifact.size()}}},
            {"install",
             {{"strategy", "innoInstaller"},
              {"inno",
               {{"silentArgs", {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}},
                {"logFileName", "install.log"},
                {"requiresElevation", "auto"}}}}},
            {"generatedAt", "2025-03-01T12:00:00Z"}};
}

} // namespace pewmark::testing
