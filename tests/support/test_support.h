#pragma once
// Shared test fixtures: a temporary HOME, captured log lines, the local
// portal started on 127.0.0.1 with the port it chose.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace orvo {
class PreferencesStore;
class SecretProtection;
} // namespace orvo

namespace orvo::test {

// Stores a logged-in session for `server` as login does (the password
// protected), for code that reads it from the preferences store.
void storeSession(PreferencesStore &prefs, SecretProtection &secrets, const QString &server, const QString &user,
                  const QString &password);

// Runs the event loop until `done` or `ms` pass; false on time-out.
bool waitUntil(const std::function<bool()> &done, int ms = 15000);

// Captures every log line for the lifetime of the object.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &needle) const;
    // The first line that contains `needle` (a password that must never be
    // logged), or empty text.
    QString lineWith(const QString &needle) const;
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
    ~TempHome(); // puts the previous values back
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_saved; // name, previous value
    QList<QByteArray> m_unset;                    // names that were not set
};

// Starts one of our local servers and waits (10 s at most) for the line
// "LISTENING 127.0.0.1:PORT" it prints first. The port, or 0 (the process is
// then ended).
quint16 startListening(QProcess &process, const QString &program, const QStringList &args);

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
    // The last of them as an object (empty when there is none).
    QJsonObject lastRequest() const;
    QString controlUrl(const QString &path) const;
    // Sends a control request (GET) and waits for the answer.
    bool control(const QString &pathAndQuery) const;
    // The same as a POST carrying `body` (used by "respond").
    bool control(const QString &pathAndQuery, const QByteArray &body) const;
    // Serves exactly this answer for every later call of `action`
    // ("login", "get_live_categories", ...); an empty type sends no header.
    bool respond(const QString &action, int status, const QString &contentType, const QByteArray &body) const;
    bool clearRespond(const QString &action) const;
    // http://127.0.0.1:PORT/live/USER/PASS/ID.ts with the segments encoded.
    QString streamUrl(const QString &streamId, const QString &user = QStringLiteral("demo"),
                      const QString &password = QStringLiteral("demo")) const;
    // Where every portal keeps its encoded clips, so tests never re-encode.
    static QString mediaDir();

private:
    QString send(const QString &pathAndQuery, const QByteArray *body) const;
    QProcess m_proc;
    QTemporaryDir m_dir;
    int m_port = 0;
};

} // namespace orvo::test
