/*
 * Produces one looping MPEG-TS clip per channel by running ffmpeg on synthetic test sources, and
 * hands it to callers through callbacks. A request is answered in one of four ways: from an
 * in-memory LRU cache, by joining an encode already under way for the same key, by loading a
 * finished file from disk, or by queueing a new Job. startNext runs at most kMaxParallelEncodes
 * encodes at once. Each encode writes a per-process .part file plus helper files; its finished
 * handler renames the part into place, and finished then loads the clip, caches it and calls every
 * waiter whose context still exists. m_jobs, m_queue and m_running are shared by all these steps
 * and must change together.
 */
#include "media_library.h"

#include "dvb_subtitles.h"
#include "ts_stream.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace portal {
namespace {
// Changing how clips are made must change this, so old cached files are not reused.
constexpr const char *kRecipe = "v1-640x360-25fps-600k-aac-mux900k";
// What a multi-track clip adds to it.
constexpr const char *kMultiTrackRecipe = "multi-v1-spa-eng-dvbsub-spa-mux1100k";
// Each subtitle cue lasts this long and the next one starts when it ends, so a 16-second clip gets
// 8 cues.
constexpr int kSubtitleCueSeconds = 2;
// Upper bound for m_running in startNext; further jobs wait in m_queue.
constexpr int kMaxParallelEncodes = 2;
// Past this many clips, m_clips drops the least recently used; their files stay on disk.
constexpr int kMaxClipsInMemory = 48;
// A single-shot timer kills an encode after 180 s, and the kill then reaches the finished handler
// as a failure.
constexpr int kEncodeTimeoutMs = 180000;

// ffmpeg filter graphs quote twice: once inside an option value, once in the graph.
QString escapeFilterValue(const QString &value)
{
    // The first pass escapes backslash, quote and colon for the option value. The second pass
    // escapes backslash, quote, brackets, comma and semicolon for the graph, so every backslash
    // from the first pass is doubled. Example: "/a:b" becomes "/a\:b" and then "/a\\:b"; "it's"
    // becomes "it\'s" and then "it\\\'s".
    QString level1;
    for (QChar c : value) {
        if (c == u'\\' || c == u'\'' || c == u':')
            level1 += u'\\';
        level1 += c;
    }
    QString level2;
    for (QChar c : level1) {
        if (c == u'\\' || c == u'\'' || c == u'[' || c == u']' || c == u',' || c == u';')
            level2 += u'\\';
        level2 += c;
    }
    return level2;
}

// Writes the text as UTF-8 over any earlier content; returns false when the file cannot be opened
// or the write reports an error.
bool writeText(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text.toUtf8()) >= 0;
}
} // namespace

// Creates the cache directory, parents included, before anything writes into it, and prunes old
// temporary files there. When ffmpeg is not found on PATH, the fixed path is used anyway; a
// missing binary then shows up as FailedToStart on the first encode.
MediaLibrary::MediaLibrary(const QString &dir, const QString &fontPath, QObject *parent)
    : QObject(parent), m_dir(dir), m_fontPath(fontPath)
{
    QDir().mkpath(m_dir);
    m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (m_ffmpeg.isEmpty())
        m_ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
    removeStaleFiles();
}

// Each process is first disconnected from this object, so its finished and error handlers, which
// use the Job and members, cannot run during destruction. It is then killed and given up to 2 s to
// exit. Waiters of jobs still queued or running are not called.
MediaLibrary::~MediaLibrary()
{
    for (Job *job : std::as_const(m_jobs)) {
        if (job->process) {
            job->process->disconnect(this);
            job->process->kill();
            job->process->waitForFinished(2000);
        }
        delete job;
    }
}

// Removes temporary files older than an hour: encode parts, title and clock text files and
// subtitle streams. Finished clips, named clip-KEY.ts, match none of the patterns and stay.
void MediaLibrary::removeStaleFiles()
{
    // Leftovers of encodes whose portal was killed; live ones are minutes old at most.
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-3600);
    const QFileInfoList files = QDir(m_dir).entryInfoList(
        {QStringLiteral("*.part"), QStringLiteral("*.txt"), QStringLiteral("*.subs.ts")}, QDir::Files);
    for (const QFileInfo &fi : files) {
        if (fi.lastModified() < limit)
            QFile::remove(fi.absoluteFilePath());
    }
}

// SHA-1 over the recipe, channel id, channel name and whether the font file exists, with newlines
// between them, plus the multi-track recipe for multi-track channels. The first 20 hex digits name
// the file. Renaming a channel, adding or removing the font, or changing either recipe therefore
// selects a new file instead of an outdated one.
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

// A key K gives DIR/clip-K.ts. Temporary files of an encode share the clip-K prefix but add the
// process id before their suffix.
QString MediaLibrary::clipPath(const QString &key) const
{
    return m_dir + QStringLiteral("/clip-") + key + QStringLiteral(".ts");
}

// Tries, in order: the memory cache (refreshing its LRU position), a job already queued or running
// for the key (the callback joins its waiters), a clip file on disk, and finally a new job. The
// first and third cases call ready before returning. A file on disk that fails to load is deleted
// and encoded again.
void MediaLibrary::request(const Channel &channel, QObject *context, Ready ready)
{
    const QString key = keyFor(channel);
    if (auto it = m_clips.constFind(key); it != m_clips.constEnd()) {
        m_recent.removeOne(key);
        m_recent.append(key);
        ready(*it, {});
        return;
    }
    // m_jobs holds queued and running jobs alike, so a second viewer of the same channel joins the
    // first encode instead of starting another.
    if (Job *job = m_jobs.value(key)) {
        job->waiters.append({context, std::move(ready)});
        return;
    }
    if (QFileInfo::exists(clipPath(key))) {
        QString error;
        if (auto clip = loadFromDisk(key, &error)) {
            remember(key, clip);
            ready(clip, {});
            return;
        }
        std::fprintf(stderr, "fake portal: cached clip unusable, encoding again: %s\n", qPrintable(error));
        QFile::remove(clipPath(key));
    }
    auto *job = new Job;
    job->channel = channel;
    job->key = key;
    // Text overlays need the font file; without it the drawtext filters are left out from the
    // start.
    job->withText = QFileInfo::exists(m_fontPath);
    job->waiters.append({context, std::move(ready)});
    m_jobs.insert(key, job);
    m_queue.append(job);
    startNext();
}

// Reads the whole file into memory and drops a trailing partial packet; with 188-byte packets, a
// 1000-byte file keeps 940 bytes. A clip with no packets or no measurable loop duration is
// refused, with the reason in error. byteRate is size over duration: 1,800,000 bytes over 16 s
// gives 112,500 bytes per second, which is the 900k mux rate.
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

// Inserts or replaces the clip and moves its key to the most recent end, then evicts from the
// oldest end until at most kMaxClipsInMemory remain.
void MediaLibrary::remember(const QString &key, std::shared_ptr<const Clip> clip)
{
    m_clips.insert(key, std::move(clip));
    m_recent.removeOne(key);
    m_recent.append(key);
    // Streams keep their own reference, so dropping one here is always safe.
    while (m_recent.size() > kMaxClipsInMemory)
        m_clips.remove(m_recent.takeFirst());
}

// Fills free encode slots from the head of the queue. A job whose waiters' contexts have all been
// destroyed is deleted without encoding and removed from m_jobs, so a later request for that
// channel starts afresh.
void MediaLibrary::startNext()
{
    while (m_running < kMaxParallelEncodes && !m_queue.isEmpty()) {
        Job *job = m_queue.takeFirst();
        // Nobody waits any more (a viewer zapping through channels): skip it.
        job->waiters.removeIf([](const Waiter &w) { return w.context.isNull(); });
        if (job->waiters.isEmpty()) {
            m_jobs.remove(job->key);
            delete job;
            continue;
        }
        start(job);
    }
}

// Takes the slot first; every way out below gives it back. Paths come from a stem that includes
// the process id, so two portals sharing the directory do not write the same temporary files; only
// the final clip path is shared.
void MediaLibrary::start(Job *job)
{
    ++m_running;
    const QString stem = m_dir + QStringLiteral("/clip-") + job->key + QStringLiteral(".%1").arg(::getpid());
    const QString part = stem + QStringLiteral(".part");
    // Inputs are a 640x360, 25 fps test pattern and a beeping tone whose pitch depends on the
    // channel id: 330 Hz plus 55 Hz times (hash mod 8), so one of 330, 385, and so on up to 715
    // Hz.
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
        // With kClipSeconds at 16 this gives 8 cues starting at 0, 2, and so on up to 14 s, each
        // labelled n/8.
        const int count = kClipSeconds / kSubtitleCueSeconds;
        for (int i = 0; i < count; ++i)
            cues.append({double(i * kSubtitleCueSeconds), kSubtitleCueSeconds,
                         QStringLiteral("Subtítulos en español · %1/%2").arg(i + 1).arg(count)});
        // The subtitle stream is written to its own file, fed to ffmpeg as input 3 and copied
        // without re-encoding. If it cannot be written, the job fails at once, with no retry.
        QFile file(subtitles);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(subtitleTransportStream(cues, QStringLiteral("spa"), m_fontPath, 640, 360)) < 0) {
            --m_running;
            finished(job, false, QStringLiteral("cannot write %1").arg(subtitles));
            return;
        }
        // The second tone is twice the first (660 Hz for 330 Hz) with a different beep factor. The
        // maps keep the video from input 0, then both tones and the subtitles, tagged spa, eng and
        // spa in that order.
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
    // -t cuts every input to the clip length; the lavfi sources would otherwise never end.
    args << QStringLiteral("-t") << QString::number(kClipSeconds);
    if (job->withText) {
        const QString title = stem + QStringLiteral(".title.txt");
        const QString clock = stem + QStringLiteral(".clock.txt");
        // A channel without a name shows "Canal" followed by its id. The name and the clock go in
        // through text files, so only the file paths need filter escaping.
        const QString name = job->channel.name.isEmpty() ? QStringLiteral("Canal ") + job->channel.id : job->channel.name;
        // drawtext expands %{pts:hms} on every frame, so the clock shows the clip's own time. The
        // title uses expansion=none, so a % in a channel name is drawn as written. If either file
        // cannot be written, the clip is encoded without text.
        if (writeText(title, name) && writeText(clock, QStringLiteral("%{pts:hms}"))) {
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
    // -g 25 and keyint_min 25 at 25 fps, with scene-cut detection off, put a keyframe exactly once
    // per second. Bitrate, maxrate and bufsize all set to 600k keep the video near a constant
    // rate.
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

    // The process is a child of this object, and whichever handler ends it schedules its deletion.
    auto *proc = new QProcess(this);
    job->process = proc;
    proc->setProcessChannelMode(QProcess::MergedChannels);
    // An encoder must not outlive a portal that was killed.
    proc->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The timer is the process's child, so it is deleted with the process and cannot fire
    // afterwards.
    auto *timeout = new QTimer(proc);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, proc, [proc] { proc->kill(); });
    timeout->start(kEncodeTimeoutMs);
    // Removes the helper files whatever the result; on a clean exit, replaces any older clip file
    // with the part. Any other outcome removes the part. A failure with text is retried once
    // without text at the head of the queue; a failure without text goes to finished with ffmpeg's
    // merged output.
    connect(proc, &QProcess::finished, this, [this, job, proc, part, stem](int code, QProcess::ExitStatus status) {
        QFile::remove(stem + QStringLiteral(".title.txt"));
        QFile::remove(stem + QStringLiteral(".clock.txt"));
        QFile::remove(stem + QStringLiteral(".subs.ts"));
        const QString output = QString::fromLocal8Bit(proc->readAll()).trimmed();
        proc->deleteLater();
        job->process = nullptr;
        --m_running;
        if (status == QProcess::NormalExit && code == 0) {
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
            // prepend puts the retry ahead of other queued jobs, and m_jobs still holds the job,
            // so new requests keep joining it.
            m_queue.prepend(job);
            startNext();
            return;
        }
        finished(job, false, QStringLiteral("ffmpeg failed (%1): %2").arg(code).arg(output));
    });
    // A process that never started emits no finished signal, so this handler releases the slot and
    // fails the job itself.
    connect(proc, &QProcess::errorOccurred, this, [this, job, proc](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // the finished handler covers the rest
        proc->deleteLater();
        job->process = nullptr;
        --m_running;
        finished(job, false, QStringLiteral("cannot start %1").arg(m_ffmpeg));
    });
    proc->start(m_ffmpeg, args);
}

// The job leaves m_jobs before any callback runs, so a callback that requests the same channel
// finds the cache or starts fresh. A successful encode is still loaded from disk and can fail
// there. Waiters are copied out before the job is deleted; those whose context is gone are
// skipped, and the rest get the clip, or null with the reason.
void MediaLibrary::finished(Job *job, bool ok, const QString &error)
{
    m_jobs.remove(job->key);
    std::shared_ptr<const Clip> clip;
    QString why = error;
    if (ok) {
        clip = loadFromDisk(job->key, &why);
        if (clip)
            remember(job->key, clip);
    }
    if (!clip)
        std::fprintf(stderr, "fake portal: no clip for channel %s: %s\n", qPrintable(job->channel.id), qPrintable(why));
    const QList<Waiter> waiters = job->waiters;
    delete job;
    for (const Waiter &w : waiters) {
        if (w.context)
            w.ready(clip, why);
    }
    // Starts queued jobs now that m_running has dropped.
    startNext();
}

} // namespace portal
