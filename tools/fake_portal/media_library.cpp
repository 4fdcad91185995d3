#include "media_library.h"

#include "encoder.h"
#include "dvb_subtitles.h"
#include "ts_stream.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

namespace portal {
namespace {
// Changing how clips are made must change this, so old cached files are not reused.
constexpr const char *kRecipe = "v1-640x360-25fps-600k-aac-mux900k";
// What a multi-track clip adds to it.
constexpr const char *kMultiTrackRecipe = "multi-v1-spa-eng-dvbsub-spa-mux1100k";
constexpr int kSubtitleCueSeconds = 2;
constexpr int kMaxParallelEncodes = 2;
constexpr int kMaxClipsInMemory = 48;
} // namespace

MediaLibrary::MediaLibrary(const QString &dir, const QString &fontPath, QObject *parent)
    : QObject(parent), m_dir(dir), m_fontPath(fontPath), m_encoder(new Encoder(kMaxParallelEncodes, this)),
      m_clips(kMaxClipsInMemory)
{
    QDir().mkpath(m_dir);
    removeStaleFiles();
}

MediaLibrary::~MediaLibrary()
{
    // The encoder goes first: its processes are killed, their callbacks dropped.
    delete m_encoder;
    qDeleteAll(m_jobs);
}

void MediaLibrary::removeStaleFiles()
{
    // Leftovers of encodes whose portal was killed; live ones are minutes old at most.
    removeFilesOlderThan(m_dir, {QStringLiteral("*.part"), QStringLiteral("*.txt"), QStringLiteral("*.subs.ts")}, 3600);
}

QString MediaLibrary::keyFor(const Channel &channel) const
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(QByteArray(kRecipe));
    h.addData(QByteArray("\n"));
    h.addData(channel.id.toUtf8());
    h.addData(QByteArray("\n"));
    h.addData(channel.name.toUtf8());
    h.addData(QByteArray("\n"));
    h.addData(QFileInfo::exists(m_fontPath) ? QByteArray("font") : QByteArray("nofont"));
    if (isMultiTrack(channel))
        h.addData(QByteArray(kMultiTrackRecipe));
    return QString::fromLatin1(h.result().toHex().left(20));
}

QString MediaLibrary::clipPath(const QString &key) const
{
    return m_dir + QStringLiteral("/clip-") + key + QStringLiteral(".ts");
}

void MediaLibrary::request(const Channel &channel, QObject *context, Ready ready)
{
    const QString key = keyFor(channel);
    if (std::shared_ptr<const Clip> clip = m_clips.use(key)) {
        ready(clip, {});
        return;
    }
    if (Job *job = m_jobs.value(key)) {
        job->waiters.append({context, std::move(ready)});
        return;
    }
    if (QFileInfo::exists(clipPath(key))) {
        QString error;
        if (auto clip = loadFromDisk(key, &error)) {
            m_clips.keep(key, clip);
            ready(clip, {});
            return;
        }
        std::fprintf(stderr, "fake portal: cached clip unusable, encoding again: %s\n", qPrintable(error));
        QFile::remove(clipPath(key));
    }
    auto *job = new Job;
    job->channel = channel;
    job->key = key;
    job->withText = QFileInfo::exists(m_fontPath);
    job->waiters.append({context, std::move(ready)});
    m_jobs.insert(key, job);
    start(job);
}

std::shared_ptr<const Clip> MediaLibrary::loadFromDisk(const QString &key, QString *error)
{
    QFile f(clipPath(key));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return nullptr;
    }
    auto clip = std::make_shared<Clip>();
    clip->data = f.readAll();
    clip->data.truncate(clip->data.size() - clip->data.size() % kTsPacketSize);
    clip->loopTicks = measureLoopTicks(clip->data);
    if (clip->data.isEmpty() || clip->loopTicks <= 0) {
        *error = QStringLiteral("%1 is not a usable MPEG-TS clip").arg(f.fileName());
        return nullptr;
    }
    clip->byteRate = double(clip->data.size()) / clip->seconds();
    return clip;
}

void MediaLibrary::start(Job *job, bool urgent)
{
    const QString stem = m_dir + QStringLiteral("/clip-") + job->key + QStringLiteral(".%1").arg(::getpid());
    const QString part = stem + QStringLiteral(".part");
    QStringList args = {
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-nostdin"), QStringLiteral("-y"),
        QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("testsrc2=size=640x360:rate=25"),
        QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("sine=frequency=%1:sample_rate=48000:beep_factor=4")
                                  .arg(330 + int(qHash(job->channel.id) % 8) * 55),
    };
    const bool multiTrack = isMultiTrack(job->channel);
    const QString subtitles = stem + QStringLiteral(".subs.ts");
    if (multiTrack) {
        // The second language at another pitch and rhythm, and the subtitles
        // as their own small stream: a cue every 2 s over the whole clip.
        QList<SubtitleCue> cues;
        const int count = kClipSeconds / kSubtitleCueSeconds;
        for (int i = 0; i < count; ++i)
            cues.append({double(i * kSubtitleCueSeconds), kSubtitleCueSeconds,
                         QStringLiteral("Subtítulos en español · %1/%2").arg(i + 1).arg(count)});
        QFile file(subtitles);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(subtitleTransportStream(cues, QStringLiteral("spa"), m_fontPath, 640, 360)) < 0) {
            finished(job, false, QStringLiteral("cannot write %1").arg(subtitles));
            return;
        }
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=%1:sample_rate=48000:beep_factor=2")
                    .arg(2 * (330 + int(qHash(job->channel.id) % 8) * 55))
             << QStringLiteral("-i") << subtitles
             << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("1:a")
             << QStringLiteral("-map") << QStringLiteral("2:a") << QStringLiteral("-map") << QStringLiteral("3:s")
             << QStringLiteral("-c:s") << QStringLiteral("copy")
             << QStringLiteral("-metadata:s:a:0") << QStringLiteral("language=spa")
             << QStringLiteral("-metadata:s:a:1") << QStringLiteral("language=eng")
             << QStringLiteral("-metadata:s:s:0") << QStringLiteral("language=spa");
    }
    args << QStringLiteral("-t") << QString::number(kClipSeconds);
    if (job->withText) {
        const QString title = stem + QStringLiteral(".title.txt");
        const QString clock = stem + QStringLiteral(".clock.txt");
        const QString name = job->channel.name.isEmpty() ? QStringLiteral("Canal ") + job->channel.id : job->channel.name;
        if (writeTextFile(title, name) && writeTextFile(clock, QStringLiteral("%{pts:hms}"))) {
            const QString font = escapeFilterValue(m_fontPath);
            const QString style = QStringLiteral(":fontcolor=white:box=1:boxcolor=black@0.6:x=(w-text_w)/2");
            args << QStringLiteral("-vf")
                 << QStringLiteral("drawtext=fontfile=%1:textfile=%2:expansion=none:fontsize=36:boxborderw=12:y=30%4,"
                                   "drawtext=fontfile=%1:textfile=%3:fontsize=48:boxborderw=10:y=h-text_h-40%4")
                        .arg(font, escapeFilterValue(title), escapeFilterValue(clock), style);
        } else {
            job->withText = false;
        }
    }
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast")
         << QStringLiteral("-tune") << QStringLiteral("zerolatency") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << QStringLiteral("-g") << QStringLiteral("25") << QStringLiteral("-keyint_min") << QStringLiteral("25")
         << QStringLiteral("-sc_threshold") << QStringLiteral("0")
         << QStringLiteral("-b:v") << QStringLiteral("600k") << QStringLiteral("-maxrate") << QStringLiteral("600k")
         << QStringLiteral("-bufsize") << QStringLiteral("600k")
         << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("64k")
         << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-ar") << QStringLiteral("48000")
         // A constant mux rate makes bytes proportional to time, which the pacing relies on.
         << QStringLiteral("-f") << QStringLiteral("mpegts") << QStringLiteral("-muxrate")
         << QString::fromLatin1(multiTrack ? "1100k" : "900k") // the second sound needs room
         // One audio frame per PES packet, so the clip length can be read from the timestamps.
         << QStringLiteral("-pes_payload_size") << QStringLiteral("0")
         << part;

    // Nobody waits any more (a viewer zapping through channels): skip it.
    const auto wanted = [job] {
        job->waiters.removeIf([](const Waiter &w) { return w.context.isNull(); });
        return !job->waiters.isEmpty();
    };
    m_encoder->run(args, wanted, [this, job, part, stem](Encoder::Result result, const QString &output) {
        QFile::remove(stem + QStringLiteral(".title.txt"));
        QFile::remove(stem + QStringLiteral(".clock.txt"));
        QFile::remove(stem + QStringLiteral(".subs.ts"));
        if (result == Encoder::Result::Skipped) {
            m_jobs.remove(job->key);
            delete job;
            return;
        }
        if (result == Encoder::Result::Ok) {
            // Rename is atomic: a concurrent portal sees a whole clip or none.
            QFile::remove(clipPath(job->key));
            if (QFile::rename(part, clipPath(job->key))) {
                finished(job, true, {});
                return;
            }
        }
        QFile::remove(part);
        if (job->withText) {
            std::fprintf(stderr, "fake portal: encoding with text failed, trying without: %s\n", qPrintable(output));
            job->withText = false;
            start(job, true);
            return;
        }
        finished(job, false, QStringLiteral("ffmpeg failed: %1").arg(output));
    }, urgent);
}

void MediaLibrary::finished(Job *job, bool ok, const QString &error)
{
    m_jobs.remove(job->key);
    std::shared_ptr<const Clip> clip;
    QString why = error;
    if (ok) {
        clip = loadFromDisk(job->key, &why);
        if (clip)
            m_clips.keep(job->key, clip);
    }
    if (!clip)
        std::fprintf(stderr, "fake portal: no clip for channel %s: %s\n", qPrintable(job->channel.id), qPrintable(why));
    const QList<Waiter> waiters = job->waiters;
    delete job;
    for (const Waiter &w : waiters) {
        if (w.context)
            w.ready(clip, why);
    }
}

} // namespace portal
