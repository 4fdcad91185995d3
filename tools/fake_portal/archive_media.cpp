/*
 * Serves a channel's archive as fixed-size MPEG-TS chunks. A request looks first in the in-memory
 * cache, then joins an encode already under way, then reads the disk, and only then starts a new
 * ffmpeg encode through the Encoder. Jobs are keyed by a hash and held in m_jobs, which both
 * request and the encode callbacks read. Each finished encode is brought to exactly kChunkBytes,
 * written to disk under a temporary name and renamed into place, then kept in memory and handed to
 * every waiter still alive. A prefetch queues the same work as a non-urgent job with no waiters.
 */
#include "archive_media.h"

#include "encoder.h"
#include "guide.h"
#include "ts_stream.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <cstdio>
#include <unistd.h>

namespace portal {
namespace {
// Changing how chunks are made must change this, so old cached files are not reused.
constexpr const char *kRecipe = "a2-640x360-25fps-500k-mp2-mux1000k-6s";
constexpr int kMaxParallelEncodes = 2;
constexpr int kMaxChunksInMemory = 32;
// Chunks are of the past: after the longest archive they are never asked again.
constexpr qint64 kStaleSeconds = 5 * 24 * 3600;

// A standard MPEG-TS null packet: sync byte 0x47, PID 0x1FFF, payload only, counter 0, stuffed
// with 0xFF.
QByteArray nullPacket()
{
    QByteArray p(kTsPacketSize, char(0xFF));
    p[0] = char(0x47);
    p[1] = char(0x1F);
    p[2] = char(0xFF);
    p[3] = char(0x10);
    return p;
}

// Looks only at the 13 PID bits in bytes 1 and 2, so it ignores the error, start and priority
// flags in byte 1.
bool isNullPacket(const char *p) { return uchar(p[1] & 0x1F) == 0x1F && uchar(p[2]) == 0xFF; }

} // namespace

ArchiveMedia::ArchiveMedia(const QString &dir, const QString &fontPath, QObject *parent)
    : QObject(parent), m_dir(dir), m_fontPath(fontPath), m_encoder(new Encoder(kMaxParallelEncodes, this)),
      m_chunks(kMaxChunksInMemory)
{
    // The stale sweep runs once, when the object is built; files that age past the limit later
    // stay until the next start.
    QDir().mkpath(m_dir);
    removeStaleFiles();
}

ArchiveMedia::~ArchiveMedia()
{
    // The jobs are freed after the encoder, so no Job is freed while one of its callbacks could
    // still look it up.
    delete m_encoder; // its processes are killed, their callbacks dropped
    qDeleteAll(m_jobs);
}

void ArchiveMedia::removeStaleFiles() { removeFilesOlderThan(m_dir, {QStringLiteral("archive-*")}, kStaleSeconds); }

// kChunkPackets is 6 * 1000000 / 8 / 188 = 3989 with integer division. So 3980 packets get 9 null
// packets appended, and 3995 packets lose their last 6 null packets. If only 4 null packets exist,
// excess ends at 2 and this returns false, with those 4 already removed.
bool ArchiveMedia::normalize(QByteArray &chunk)
{
    if (chunk.isEmpty() || chunk.size() % kTsPacketSize != 0)
        return false;
    const qint64 packets = chunk.size() / kTsPacketSize;
    // Every packet must begin with the sync byte; a stray byte anywhere rejects the whole chunk.
    for (qint64 i = 0; i < packets; ++i) {
        if (chunk[i * kTsPacketSize] != char(0x47))
            return false;
    }
    if (packets < kChunkPackets) {
        const QByteArray pad = nullPacket();
        for (qint64 i = packets; i < kChunkPackets; ++i)
            chunk += pad;
        return true;
    }
    // Null packets only fill the mux rate: dropping some, from the end, loses nothing.
    qint64 excess = packets - kChunkPackets;
    // Walks backwards, so removing packet i leaves the offsets of packets before it unchanged.
    for (qint64 i = packets - 1; i >= 0 && excess > 0; --i) {
        if (isNullPacket(chunk.constData() + i * kTsPacketSize)) {
            chunk.remove(i * kTsPacketSize, kTsPacketSize);
            --excess;
        }
    }
    return excess == 0;
}

// Every input that changes the chunk's bytes goes into the hash: channel name and start (title and
// clock), system time zone (the clock is local), font presence (text or none) and kRecipe. A
// change yields a new key, so no cached file of another kind is read. 24 hex digits keep 96 bits
// of the SHA-1.
QString ArchiveMedia::keyFor(const Channel &channel, qint64 startSecs) const
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (const QByteArray &part : {QByteArray(kRecipe), channel.id.toUtf8(), channel.name.toUtf8(),
                                   QByteArray::number(startSecs), QTimeZone::systemTimeZoneId(),
                                   QFileInfo::exists(m_fontPath) ? QByteArray("font") : QByteArray("nofont")}) {
        h.addData(part);
        h.addData(QByteArray("\n"));
    }
    return QString::fromLatin1(h.result().toHex().left(24));
}

QString ArchiveMedia::chunkPath(const QString &key) const
{
    return m_dir + QStringLiteral("/archive-") + key + QStringLiteral(".ts");
}

std::shared_ptr<const QByteArray> ArchiveMedia::loadFromDisk(const QString &key) const
{
    QFile f(chunkPath(key));
    // The size is checked before opening, so a file of any other length counts as absent and gets
    // encoded again.
    if (f.size() != kChunkBytes || !f.open(QIODevice::ReadOnly))
        return nullptr;
    auto chunk = std::make_shared<QByteArray>(f.readAll());
    if (chunk->size() != kChunkBytes || chunk->at(0) != char(0x47))
        return nullptr;
    return chunk;
}

// Order matters. Memory comes first, then an in-flight job, and only then the disk, so a caller
// joins a running encode instead of starting a second. On a hit, ready runs before this returns.
void ArchiveMedia::request(const Channel &channel, qint64 startSecs, QObject *context, Ready ready)
{
    const QString key = keyFor(channel, startSecs);
    if (std::shared_ptr<const QByteArray> chunk = m_chunks.use(key)) {
        ready(chunk, {});
        return;
    }
    if (Job *job = m_jobs.value(key)) {
        job->waiters.append({context, std::move(ready)});
        // A queued prefetch is queued again as urgent; the wanted check lets whichever run starts
        // first go ahead and skips the other.
        if (job->prefetch && !job->started) {
            job->prefetch = false; // someone waits now: it goes first
            encode(channel, startSecs, job, true);
        }
        return;
    }
    if (std::shared_ptr<const QByteArray> chunk = loadFromDisk(key)) {
        m_chunks.keep(key, chunk);
        ready(chunk, {});
        return;
    }
    // Not a prefetch and not started; the only waiter is this caller.
    auto *job = new Job{key, {{context, std::move(ready)}}, false, false};
    m_jobs.insert(key, job);
    encode(channel, startSecs, job, true);
}

void ArchiveMedia::prefetch(const Channel &channel, qint64 startSecs)
{
    const QString key = keyFor(channel, startSecs);
    // For the disk, only the file's existence is checked here, not its size; request later rejects
    // a file of the wrong size.
    if (m_chunks.contains(key) || m_jobs.contains(key) || QFileInfo::exists(chunkPath(key)))
        return;
    auto *job = new Job{key, {}, true, false};
    m_jobs.insert(key, job);
    encode(channel, startSecs, job, false);
}

void ArchiveMedia::encode(const Channel &channel, qint64 startSecs, Job *job, bool urgent)
{
    // A job queued twice (a prefetch someone now waits for) runs once: the
    // other run is skipped.
    const QString key = job->key;
    // The process id in the temporary names keeps two portals that share the directory from
    // writing the same files.
    const QString stem = m_dir + QStringLiteral("/archive-") + key + QStringLiteral(".%1").arg(::getpid());
    const QString part = stem + QStringLiteral(".part");
    const QString titleFile = stem + QStringLiteral(".title.txt");
    const QString clockFile = stem + QStringLiteral(".clock.txt");
    // The sine tone is one of 8 pitches from 330 to 715 Hz in steps of 55, picked from the channel
    // id's hash; for example, a hash ending in 3 modulo 8 gives 495 Hz.
    QStringList args = {
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-nostdin"), QStringLiteral("-y"),
        QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("testsrc2=size=640x360:rate=25"),
        QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("sine=frequency=%1:sample_rate=48000:beep_factor=4")
                                  .arg(330 + int(qHash(channel.id) % 8) * 55),
        QStringLiteral("-t"), QString::number(kChunkSeconds),
    };
    const QString name = channel.name.isEmpty() ? QStringLiteral("Canal ") + channel.id : channel.name;
    const QString title = name + QStringLiteral(" · ") + programmeAt(channel.id, name, startSecs).title;
    // The moment each frame shows, on the local clock.
    const QString clock = QStringLiteral("%{pts:localtime:%1:%H\\:%M\\:%S}").arg(startSecs);
    // Without the font, or if either text file cannot be written, the chunk is the bare test
    // pattern. The title file is drawn literally (expansion=none). The clock file is expanded per
    // frame, as startSecs plus the frame's pts, in local time.
    if (QFileInfo::exists(m_fontPath) && writeTextFile(titleFile, title) && writeTextFile(clockFile, clock)) {
        const QString font = escapeFilterValue(m_fontPath);
        // Opaque boxes: the clock's pixels depend on its text alone.
        const QString style = QStringLiteral(":fontcolor=white:box=1:boxcolor=black:x=(w-text_w)/2");
        // The test pattern's own counter restarts with every chunk: hidden.
        args << QStringLiteral("-vf")
             << QStringLiteral("drawbox=x=0:y=0:w=112:h=40:color=black:t=fill,"
                               "drawtext=fontfile=%1:textfile=%2:expansion=none:fontsize=28:boxborderw=10:y=30%4,"
                               "drawtext=fontfile=%1:textfile=%3:fontsize=48:boxborderw=10:y=h-text_h-40%4")
                    .arg(font, escapeFilterValue(titleFile), escapeFilterValue(clockFile), style);
    }
    // A key frame every 25 frames, with scene cuts off, gives a key frame each second. Video and
    // audio are capped well under kMuxRate, so the muxer fills the rest with null packets for
    // normalize to add or drop.
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast")
         << QStringLiteral("-tune") << QStringLiteral("zerolatency") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << QStringLiteral("-g") << QStringLiteral("25") << QStringLiteral("-keyint_min") << QStringLiteral("25")
         << QStringLiteral("-sc_threshold") << QStringLiteral("0")
         << QStringLiteral("-b:v") << QStringLiteral("500k") << QStringLiteral("-maxrate") << QStringLiteral("500k")
         << QStringLiteral("-bufsize") << QStringLiteral("500k")
         // MP2 frames last 24 ms: a chunk holds a whole number of them, so audio joins up too.
         << QStringLiteral("-c:a") << QStringLiteral("mp2") << QStringLiteral("-b:a") << QStringLiteral("64k")
         << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-ar") << QStringLiteral("48000")
         << QStringLiteral("-f") << QStringLiteral("mpegts") << QStringLiteral("-muxrate") << QString::number(kMuxRate)
         << QStringLiteral("-pes_payload_size") << QStringLiteral("0")
         << part;
    // Returns false for a job that is gone or already started, so of two queued runs of one job
    // only one proceeds. Waiters whose context has been destroyed are dropped first; a job left
    // with no waiters and no prefetch flag is not started.
    const auto wanted = [this, key] {
        Job *j = m_jobs.value(key);
        if (!j || j->started)
            return false; // done, or being done
        j->waiters.removeIf([](const Waiter &w) { return w.context.isNull(); });
        j->started = j->prefetch || !j->waiters.isEmpty();
        return j->started;
    };
    m_encoder->run(args, wanted, [this, key, part, titleFile, clockFile](Encoder::Result result, const QString &output) {
        // The text files are removed whatever the result, skipped runs included.
        QFile::remove(titleFile);
        QFile::remove(clockFile);
        Job *job = m_jobs.value(key);
        if (result == Encoder::Result::Skipped) {
            // The job is freed only when nobody wants it any more; otherwise the other queued run
            // still serves it.
            if (job && !job->started && !job->prefetch && job->waiters.isEmpty()) {
                m_jobs.remove(key); // nobody waits any more
                delete job;
            }
            return;
        }
        if (!job)
            return;
        QFile file(part);
        QByteArray data;
        if (result == Encoder::Result::Ok && file.open(QIODevice::ReadOnly))
            data = file.readAll();
        file.close();
        QFile::remove(part);
        if (result != Encoder::Result::Ok || !normalize(data)) {
            // An Ok run that normalize rejects reports its own message; a failed run passes on the
            // encoder's output.
            finished(job, nullptr, result == Encoder::Result::Ok ? QStringLiteral("chunk over its size") : output);
            return;
        }
        // Written whole under a temporary name, then renamed: a concurrent
        // portal sees a whole chunk or none.
        QFile out(part);
        // If the disk write fails, the chunk still goes to the waiters from memory; it is just
        // encoded again next time it is missed.
        if (out.open(QIODevice::WriteOnly) && out.write(data) == data.size()) {
            out.close();
            // QFile::rename does not overwrite an existing file, so any old file at the target is
            // removed first.
            QFile::remove(chunkPath(key));
            QFile::rename(part, chunkPath(key));
        }
        QFile::remove(part);
        finished(job, std::make_shared<const QByteArray>(std::move(data)), {});
    }, urgent);
}

// The job leaves m_jobs before any waiter runs, so a waiter that requests again finds the cached
// chunk and not a dead job. The waiters are copied before the job is freed; only those whose
// context still exists are called, with a null chunk and the error on failure.
void ArchiveMedia::finished(Job *job, std::shared_ptr<const QByteArray> chunk, const QString &error)
{
    m_jobs.remove(job->key);
    if (chunk)
        m_chunks.keep(job->key, chunk);
    else
        std::fprintf(stderr, "fake portal: no archive chunk: %s\n", qPrintable(error));
    const QList<Waiter> waiters = job->waiters;
    delete job;
    for (const Waiter &w : waiters) {
        if (w.context)
            w.ready(chunk, error);
    }
}

} // namespace portal
