/*
 * Answers at once where a picture stands and fetches it in the background when needed. request
 * looks in memory, then among running downloads, then among recent failures, and only then asks
 * the network, so many redraws of one address share one download. onReplyFinished files the result
 * under the address and then emits finished, after which a caller asks again to get the picture.
 */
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

constexpr int kTransferTimeoutMs = 30'000;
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
    , m_images(kMemoryCacheImages) {
    auto* cache = new QNetworkDiskCache(m_manager);
    cache->setCacheDirectory(cacheDirectory);
    cache->setMaximumCacheSize(kDiskCacheBytes);
    m_manager->setCache(cache);
    m_manager->setTransferTimeout(kTransferTimeoutMs);
}

NetworkImageLoader::~NetworkImageLoader() {
    // Abort before the manager goes, so no reply outlives it.
    const auto replies = m_inFlight.values();
    m_inFlight.clear();
    for (QNetworkReply* reply : replies) {
        // abort() emits finished at once, so the reply is disconnected first to keep
        // onReplyFinished from running on a half-destroyed loader.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// `image` is written only when the result is loaded; otherwise it keeps what it held.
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
        // Dating the failure a year ahead makes secsTo negative, which stays below the retry
        // pause. The address is thus refused without another check for a year and a minute.
        m_failedAt.insert(url, QDateTime::currentDateTimeUtc().addYears(1));
        return State::failed;
    }
    QNetworkRequest request(address);
    // Takes a copy from the disk cache even if it is stale, so a picture dropped from memory can
    // usually return without a download.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply* reply = m_manager->get(request);
    ++m_requestCount;
    m_inFlight.insert(url, reply);
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { onReplyFinished(url, reply); });
    return State::loading;
}

void NetworkImageLoader::onReplyFinished(const QString& url, QNetworkReply* reply) {
    reply->deleteLater();
    // Drops a reply that is no longer the one registered for its address, so it can't overwrite a
    // newer state.
    if (m_inFlight.value(url) != reply) {
        return;
    }
    m_inFlight.remove(url);
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
        image = QImage::fromData(reply->readAll());
    }
    // Data that doesn't decode as a picture counts as a failure, just like a network error.
    if (image.isNull()) {
        m_failedAt.insert(url, QDateTime::currentDateTimeUtc());
    } else {
        // The cache takes ownership. Each picture costs 1, so the limit is 200 pictures whatever
        // their size, and the least recently used go first.
        m_images.insert(url, new QImage(std::move(image)));
    }
    // Comes last, so a slot that calls request again right away finds the address loaded or
    // failed, not loading.
    Q_EMIT finished(url);
}

} // namespace pewmark
