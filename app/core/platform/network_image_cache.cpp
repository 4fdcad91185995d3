/*
 * Gives the QML engine network managers that send GET requests through a disk cache and keep image
 * answers on disk for at least a week. The factory makes a new manager on each call, and each
 * manager owns its own ImageDiskCache over the same directory. The manager marks every GET as
 * PreferCache, and the cache's prepare rewrites the metadata of image answers so that later loads
 * skip revalidation.
 */
#include "core/platform/network_image_cache.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QStandardPaths>

namespace orvo {

ImageDiskCache::ImageDiskCache(const QString &directory, QObject *parent) : QNetworkDiskCache(parent)
{
    setCacheDirectory(directory);
    setMaximumCacheSize(kMaxBytes);
}

QIODevice *ImageDiskCache::prepare(const QNetworkCacheMetaData &metaData)
{
    QNetworkCacheMetaData kept = metaData;
    bool isImage = false;
    for (const auto &header : metaData.rawHeaders()) {
        if (header.first.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            // Only the first Content-Type header decides. For example " Image/PNG" trims and
            // lowers to "image/png" and counts as an image.
            isImage = header.second.trimmed().toLower().startsWith("image/");
            break;
        }
    }
    const int status = metaData.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only 200 answers of an image type are altered; every other answer reaches the base cache
    // with its metadata unchanged.
    if (isImage && status == 200) {
        kept.setSaveToDisk(true);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // An expiry later than seven days from now is kept, and a missing or earlier one becomes
        // now plus seven days. For example, a server's one-hour lifetime is stretched to a week.
        if (!kept.expirationDate().isValid() || kept.expirationDate() < now.addDays(kLifetimeDays))
            kept.setExpirationDate(now.addDays(kLifetimeDays));
        // Without this the cache would still revalidate every use.
        QNetworkCacheMetaData::RawHeaderList headers;
        for (const auto &header : kept.rawHeaders()) {
            // Raw headers keep the server's spelling, so names are compared lowercased.
            const QByteArray name = header.first.toLower();
            if (name == "cache-control" || name == "pragma" || name == "expires")
                continue;
            headers.append(header);
        }
        kept.setRawHeaders(headers);
    }
    return QNetworkDiskCache::prepare(kept);
}

CachingNetworkAccessManager::CachingNetworkAccessManager(const QString &cacheDirectory, QObject *parent)
    : QNetworkAccessManager(parent)
{
    setCache(new ImageDiskCache(cacheDirectory, this));
}

QNetworkReply *CachingNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                          QIODevice *outgoingData)
{
    if (op != GetOperation)
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QNetworkRequest cached = request;
    // With PreferCache a stored copy is used when present, and the network only otherwise; other
    // operations pass through unchanged.
    cached.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    return QNetworkAccessManager::createRequest(op, cached, outgoingData);
}

NetworkImageCacheFactory::NetworkImageCacheFactory(const QString &directory)
    : m_directory(directory.isEmpty() ? defaultDirectory() : directory)
{
}

QNetworkAccessManager *NetworkImageCacheFactory::create(QObject *parent)
{
    return new CachingNetworkAccessManager(m_directory, parent);
}

QString NetworkImageCacheFactory::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

} // namespace orvo
