#pragma once

#include "platform/http_client.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace pewmark {

// Loads pictures over HTTP(S) once per process and keeps them: decoded in memory for redraws,
// raw in a disk cache across runs, so a face seen yesterday shows at once today, even offline.
// Downloads go through HttpClient like every other request, so a picture whose transfer broke off
// counts as failed instead of being decoded from half its bytes.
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
    QCoro::Task<> load(QString url);

    QNetworkAccessManager* m_manager;
    HttpClient m_client;
    QCache<QString, QImage> m_images;
    QSet<QString> m_inFlight;
    // A failed address is tried again only after a pause, not on every redraw.
    QHash<QString, QDateTime> m_failedAt;
    int m_requestCount = 0;
    bool m_isClosing = false;
};

} // namespace pewmark
