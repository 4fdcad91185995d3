#pragma once
// ffmpeg runs for the portal's media, in child processes, a few at a time:
// each is killed with the portal and after a time limit, and one that nobody
// waits for any more by the time its turn comes is skipped. The event loop
// keeps serving meanwhile.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QProcess;

namespace portal {

class Encoder : public QObject
{
    Q_OBJECT
public:
    enum class Result { Ok, Failed, Skipped };
    // `output`: what ffmpeg printed.
    using Done = std::function<void(Result result, const QString &output)>;

    explicit Encoder(int maxParallel, QObject *parent = nullptr);
    ~Encoder() override;

    static QString ffmpegPath();

    // Queues one run of ffmpeg with `args` (urgent ones go first). Just
    // before it starts `wanted` is asked; false skips it (Result::Skipped).
    // `done` always runs once, unless the encoder is
    // destroyed first.
    void run(const QStringList &args, std::function<bool()> wanted, Done done, bool urgent = false);

    static constexpr int kTimeoutMs = 180000;

private:
    struct Job
    {
        QStringList args;
        std::function<bool()> wanted;
        Done done;
    };
    void startNext();

    int m_maxParallel;
    QList<Job> m_queue;
    QList<QProcess *> m_running;
};

// ffmpeg filter graphs quote twice: once inside an option value, once in the graph.
QString escapeFilterValue(const QString &value);
// Removes the files of `dir` matching `patterns` not written for `seconds`.
void removeFilesOlderThan(const QString &dir, const QStringList &patterns, qint64 seconds);
// Writes `text` as UTF-8 to `path`; false on failure.
bool writeTextFile(const QString &path, const QString &text);

} // namespace portal
