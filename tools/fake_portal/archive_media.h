#pragma once
// The picture of a channel's archive: the past cut into chunks of a few
// seconds on the wall clock, each an MPEG-TS of exactly the same size (a
// fixed mux rate, padded to a whole number of packets), so that a byte
// position in a programme maps to a chunk and a moment by arithmetic alone.
// Each shows the channel's name, the programme's title and the moment it
// shows (local time, HH:MM:SS) burnt in. Chunks are encoded by ffmpeg on
// first use and kept on disk and, a few, in memory; every chunk starts with
// the tables and a key frame, and its timestamps start at the same value, so
// consecutive chunks join up once shifted by their distance.
#include "catalogue.h"
#include "recent_items.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace portal {

class Encoder;

class ArchiveMedia : public QObject
{
    Q_OBJECT
public:
    static constexpr int kChunkSeconds = 6; // whole video (25 fps) and audio (MP2, 24 ms) frames; divides a minute
    static constexpr qint64 kMuxRate = 1000000;
    static constexpr qint64 kChunkPackets = kChunkSeconds * kMuxRate / 8 / 188;
    static constexpr qint64 kChunkBytes = kChunkPackets * 188;
    static constexpr qint64 kChunkTicks = kChunkSeconds * 90000LL;

    using Ready = std::function<void(std::shared_ptr<const QByteArray> chunk, const QString &error)>;

    ArchiveMedia(const QString &dir, const QString &fontPath, QObject *parent = nullptr);
    ~ArchiveMedia() override;

    // The chunk of `channel` that begins at `startSecs` (Unix seconds, a
    // multiple of kChunkSeconds). `ready` runs once, unless `context` is
    // destroyed first; it may run before this returns.
    void request(const Channel &channel, qint64 startSecs, QObject *context, Ready ready);
    // The same when nobody waits yet: a viewer will soon want it.
    void prefetch(const Channel &channel, qint64 startSecs);

    // Brings an encoded chunk to exactly kChunkPackets packets by adding or
    // dropping null packets; false when it is not a transport stream or
    // has too few null packets to drop.
    static bool normalize(QByteArray &chunk);

private:
    struct Waiter
    {
        QPointer<QObject> context;
        Ready ready;
    };
    struct Job
    {
        QString key;
        QList<Waiter> waiters;
        bool prefetch = false;
        bool started = false; // one of its runs has begun: any other is skipped
    };

    QString keyFor(const Channel &channel, qint64 startSecs) const;
    QString chunkPath(const QString &key) const;
    std::shared_ptr<const QByteArray> loadFromDisk(const QString &key) const;
    void encode(const Channel &channel, qint64 startSecs, Job *job, bool urgent);
    void finished(Job *job, std::shared_ptr<const QByteArray> chunk, const QString &error);
    void removeStaleFiles();

    QString m_dir;
    QString m_fontPath;
    Encoder *m_encoder;
    RecentItems<QByteArray> m_chunks;
    QHash<QString, Job *> m_jobs;
};

} // namespace portal
