#pragma once
// Shared test fixtures: a temporary HOME, captured log lines, the local
// portal started on 127.0.0.1 with the port it chose.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace orvo::test {

// Captures every log line for the lifetime of the object.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &needle) const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Points HOME and the XDG folders at a fresh temporary folder.
class TempHome
{
public:
    TempHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// orvo_fake_portal as a child process.
class FakePortal
{
public:
    // `args` are extra command-line options (see tools/fake_portal).
    explicit FakePortal(const QStringList &args = {});
    ~FakePortal();
    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    QString baseUrl() const; // http://127.0.0.1:PORT
    // Lines of the request log written so far (one JSON object per line).
    QStringList requestLog() const;
    QString controlUrl(const QString &path) const;
    // Sends a control request (GET) and waits for the answer.
    bool control(const QString &pathAndQuery) const;

private:
    QProcess m_proc;
    QTemporaryDir m_dir;
    int m_port = 0;
};

} // namespace orvo::test
