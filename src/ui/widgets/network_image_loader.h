#pragma once

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace pewmark {

// Loads pictures over HTTP(S) once per process and keeps them: decoded in memory for redraws,
// raw in a disk cache across runs, so a face seen yesterday shows at once today, even offline.
class NetworkImageLoader final : public QObject {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };

    // The process-wide loader; it lives until the application object goes.
    static NetworkImageLoader& instance();

    explicit NetworkImageLoader(const QString& cacheDirectory, QObject* parent = nullptr);
    ~NetworkImageLoader() override;

    // Where `url` stands; starts a download when nothing is known of it yet. `image` receives the
    // picture when loaded.
    State request(const QString& url, QImage* image = nullptr);
    // Downloads started so far, for tests.
    int requestCount() const { return m_requestCount; }

Q_SIGNALS:
    // A download of `url` ended, loaded or failed.
    void finished(const QString& url);

private:
    void onReplyFinished(const QString& url, QNetworkReply* reply);

    QNetworkAccessManager* m_manager;
    QCache<QString, QImage> m_images;
    QHash<QString, QNetworkReply*> m_inFlight;
    // A failed address is tried again only after a pause, not on every redraw.
    QHash<QString, QDateTime> m_failedAt;
    int m_requestCount = 0;
};

} // namespace pewmark
