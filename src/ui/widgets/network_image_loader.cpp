#include "widgets/network_image_loader.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

namespace pewmark {

namespace {

constexpr std::chrono::milliseconds kTransferTimeout{30'000};
// A portrait is a few hundred KB; anything far larger is not one to hold in memory.
constexpr qint64 kMostImageBytes = 10 * 1024 * 1024;
constexpr qint64 kDiskCacheBytes = 100LL * 1024 * 1024;
constexpr int kMemoryCacheImages = 200;
constexpr qint64 kRetryAfterFailureSeconds = 60;

} // namespace

NetworkImageLoader& NetworkImageLoader::instance() {
    // The application object owns the loader and deletes it; the QPointer then turns null instead
    // of dangling. An application object must exist at the first call, or the loader has no
    // parent.
    static QPointer<NetworkImageLoader> loader;
    if (!loader) {
        const QString dir =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/person_photos");
        loader = new NetworkImageLoader(dir, QCoreApplication::instance());
    }
    return *loader;
}

NetworkImageLoader::NetworkImageLoader(const QString& cacheDirectory, QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_client(m_manager)
    , m_images(kMemoryCacheImages) {
    auto* cache = new QNetworkDiskCache(m_manager);
    cache->setCacheDirectory(cacheDirectory);
    cache->setMaximumCacheSize(kDiskCacheBytes);
    m_manager->setCache(cache);
}

NetworkImageLoader::~NetworkImageLoader() {
    // Aborted before the manager goes, so no reply outlives it; the downloads resume, see the flag
    // and end without touching the loader.
    m_isClosing = true;
    m_client.close();
}

NetworkImageLoader::State NetworkImageLoader::request(const QString& url, QImage* image) {
    if (const QImage* cached = m_images.object(url)) {
        if (image) {
            *image = *cached;
        }
        return State::loaded;
    }
    if (m_inFlight.contains(url)) {
        return State::loading;
    }
    if (auto failed = m_failedAt.constFind(url); failed != m_failedAt.constEnd()) {
        if (failed->secsTo(QDateTime::currentDateTimeUtc()) < kRetryAfterFailureSeconds) {
            return State::failed;
        }
        m_failedAt.erase(failed);
    }
    // Only web addresses: a photo address comes from the portal and must not reach local files.
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_failedAt.insert(url, QDateTime::currentDateTimeUtc().addYears(1));
        return State::failed;
    }
    ++m_requestCount;
    m_inFlight.insert(url);
    load(url);
    return State::loading;
}

QCoro::Task<> NetworkImageLoader::load(QString url) {
    QPointer<NetworkImageLoader> self(this);
    HttpRequest request;
    request.url = QUrl(url);
    request.preferCache = true;
    request.timeout = kTransferTimeout;
    request.maxReplyBytes = kMostImageBytes;
    QImage image;
    try {
        const HttpResponse response = co_await m_client.send(request);
        requireWholeBody(response);
        if (response.status == 200) {
            image = QImage::fromData(response.body);
        }
    } catch (const std::exception&) {
        // No picture: the placeholder stays, and the address is tried again after a pause.
    }
    if (!self || m_isClosing) {
        co_return;
    }
    m_inFlight.remove(url);
    if (image.isNull()) {
        m_failedAt.insert(url, QDateTime::currentDateTimeUtc());
    } else {
        m_images.insert(url, new QImage(std::move(image)));
    }
    Q_EMIT finished(url);
}

} // namespace pewmark
