#pragma once
// Per-channel MPEG-TS clips, encoded by ffmpeg on first use and kept on disk
// so that later runs start at once. Encoding runs in child processes; the
// event loop keeps serving while it happens.
#include "catalogue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QProcess;

namespace portal {

struct Clip
{
    QByteArray data;        // whole TS packets only
    qint64 loopTicks = 0;   // 90 kHz: what one pass adds to the timestamps
    double byteRate = 0;    // bytes per second of media
    double seconds() const { return double(loopTicks) / 90000.0; }
};

class MediaLibrary : public QObject
{
    Q_OBJECT
public:
    using Ready = std::function<void(std::shared_ptr<const Clip> clip, const QString &error)>;

    MediaLibrary(const QString &dir, const QString &fontPath, QObject *parent = nullptr);

    // Channels whose clips carry two audio languages (Spanish and English, at
    // audibly different tones) and Spanish DVB subtitles.
    void setMultiTrackChannels(const QStringList &ids) { m_multiTrack = ids; }
    bool isMultiTrack(const Channel &channel) const { return m_multiTrack.contains(channel.id); }
    ~MediaLibrary() override;

    // `ready` runs once, unless `context` is destroyed first. It may run
    // before this returns when the clip is already at hand.
    void request(const Channel &channel, QObject *context, Ready ready);

    static constexpr int kClipSeconds = 16; // a whole number of video and audio frames

private:
    struct Waiter
    {
        QPointer<QObject> context;
        Ready ready;
    };
    struct Job
    {
        Channel channel;
        QString key;
        bool withText = true;
        QProcess *process = nullptr;
        QList<Waiter> waiters;
    };

    QString keyFor(const Channel &channel) const;
    QString clipPath(const QString &key) const;
    std::shared_ptr<const Clip> loadFromDisk(const QString &key, QString *error);
    void remember(const QString &key, std::shared_ptr<const Clip> clip);
    void startNext();
    void start(Job *job);
    void finished(Job *job, bool ok, const QString &error);
    void removeStaleFiles();

    QString m_dir;
    QString m_fontPath;
    QString m_ffmpeg;
    QStringList m_multiTrack;
    QHash<QString, std::shared_ptr<const Clip>> m_clips;
    QList<QString> m_recent; // least recently used first
    QHash<QString, Job *> m_jobs;
    QList<Job *> m_queue;
    int m_running = 0;
};

} // namespace portal
