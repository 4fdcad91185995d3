/*
 * Queues ffmpeg runs and starts them as child processes, never more than the set number at once.
 * run() queues a job and calls startNext(), which fills the free slots. Each process that ends,
 * fails to start or times out leaves the running list, reports to its job's callback and calls
 * startNext() again, so the queue drains without polling.
 */
#include "encoder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>

namespace portal {

Encoder::Encoder(int maxParallel, QObject *parent) : QObject(parent), m_maxParallel(std::max(1, maxParallel)) {}

Encoder::~Encoder()
{
    // Disconnecting first keeps the finished handlers from reaching back into a half-destroyed
    // encoder, so these runs' done callbacks never fire.
    for (QProcess *process : std::as_const(m_running)) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
    }
}

QString Encoder::ffmpegPath()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/ffmpeg") : found;
}

void Encoder::run(const QStringList &args, std::function<bool()> wanted, Done done, bool urgent)
{
    Job job{args, std::move(wanted), std::move(done)};
    // Two urgent jobs queued in turn run newest first, since each one is prepended ahead of the
    // other.
    if (urgent)
        m_queue.prepend(std::move(job));
    else
        m_queue.append(std::move(job));
    startNext();
}

void Encoder::startNext()
{
    while (m_running.size() < m_maxParallel && !m_queue.isEmpty()) {
        Job job = m_queue.takeFirst();
        // A skipped job takes no slot, so the loop goes straight on to the next queued job.
        if (job.wanted && !job.wanted()) {
            job.done(Result::Skipped, {});
            continue;
        }
        auto *process = new QProcess(this);
        m_running.append(process);
        process->setProcessChannelMode(QProcess::MergedChannels);
        // An encoder must not outlive a portal that was killed.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // The timer is the process's child and is deleted with it; a timed-out kill ends as a
        // crash exit, reported as Result::Failed.
        auto *timeout = new QTimer(process);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, process, [process] { process->kill(); });
        timeout->start(kTimeoutMs);
        // done is copied into the handler because job is gone by the time the process ends; the
        // slot is freed before done and startNext run.
        auto finish = [this, process, done = job.done](Result result, const QString &output) {
            m_running.removeOne(process);
            process->deleteLater();
            done(result, output);
            startNext();
        };
        connect(process, &QProcess::finished, this, [process, finish](int code, QProcess::ExitStatus status) {
            finish(status == QProcess::NormalExit && code == 0 ? Result::Ok : Result::Failed,
                   QString::fromLocal8Bit(process->readAll()).trimmed());
        });
        connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) // the finished handler covers the rest
                finish(Result::Failed, QStringLiteral("cannot start %1").arg(ffmpegPath()));
        });
        process->start(ffmpegPath(), job.args);
    }
}

QString escapeFilterValue(const QString &value)
{
    // Example: a:b,c becomes a\:b,c at the option level, then a\\:b\,c in the graph, since the
    // second pass also escapes the first pass's backslash.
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

void removeFilesOlderThan(const QString &dir, const QStringList &patterns, qint64 seconds)
{
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-seconds);
    const QFileInfoList files = QDir(dir).entryInfoList(patterns, QDir::Files);
    for (const QFileInfo &fi : files) {
        // Only the directory itself is searched, not its subdirectories, and a file that cannot be
        // removed is passed over silently.
        if (fi.lastModified() < limit)
            QFile::remove(fi.absoluteFilePath());
    }
}

bool writeTextFile(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text.toUtf8()) >= 0;
}

} // namespace portal
