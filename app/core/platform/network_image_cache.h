#pragma once
// The network image cache behind every remote picture the QML views load
// (channel logos). Qt Quick keeps decoded pictures in memory; this adds a
// disk cache to the QML engine's network access, so a logo fetched once is
// served from disk afterwards: reopening the mini guide, or the next run of
// the program, downloads nothing again.
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlNetworkAccessManagerFactory>
#include <QString>

namespace orvo {

// Keeps pictures even when their server asks for no caching or gives no
// lifetime: logos change rarely, and a stale logo for a few days is better
// than fetching every logo of the strip each time the guide opens.
class ImageDiskCache : public QNetworkDiskCache
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;
    static constexpr int kLifetimeDays = 7;

    explicit ImageDiskCache(const QString &directory, QObject *parent = nullptr);
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;
};

// Network access of the QML engine: plain GET requests prefer the disk
// cache over the network.
class CachingNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit CachingNetworkAccessManager(const QString &cacheDirectory, QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

// Installed on the QML engine by start-up (and by tests that load views).
// The engine may call create() from its loader threads, so each manager
// gets its own cache object over the same folder.
class NetworkImageCacheFactory : public QQmlNetworkAccessManagerFactory
{
public:
    // `directory` empty: the per-user cache folder + "/images".
    explicit NetworkImageCacheFactory(const QString &directory = {});
    QNetworkAccessManager *create(QObject *parent) override;
    QString directory() const { return m_directory; }

    static QString defaultDirectory();

private:
    QString m_directory;
};

} // namespace orvo
