/*
 * Provides the pieces the other tests share. waitUntil spins the event loop in one-millisecond
 * turns until a condition holds. LogCapture appends every log line under a mutex through a log
 * sink it installs and removes. TempHome repoints HOME and the XDG folders at a temporary
 * directory and puts the old values back when destroyed. FakePortal launches its server through
 * startListening, which reads the chosen port from the child's output, then drives it through HTTP
 * requests to its /__control/ paths and reads the request log file the server writes.
 */
#include "support/test_support.h"

#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/session/session_keys.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace orvo::test {

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the timeout, so a condition that is already true returns at
    // once, and one met late still counts.
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        // A fresh loop per turn, quit by a one-millisecond timer, lets queued events, network
        // replies and timers run between checks.
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// ---- LogCapture ------------------------------------------------------------

struct LogCapture::Impl
{
    mutable QMutex mutex;
    QStringList lines;
};

LogCapture::LogCapture() : d(std::make_unique<Impl>())
{
    // The sink holds a raw pointer to Impl; it stays valid because the destructor removes the sink
    // before d is destroyed.
    Impl *impl = d.get();
    orvo::setLogSink([impl](const QString &line) {
        // Lines may arrive from other threads, so every access to the list goes through the mutex.
        QMutexLocker lock(&impl->mutex);
        impl->lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    orvo::setLogSink(nullptr);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&d->mutex);
    // Returns a copy, so callers can go through it while logging continues.
    return d->lines;
}

bool LogCapture::contains(const QString &needle) const { return !lineWith(needle).isEmpty(); }

QString LogCapture::lineWith(const QString &needle) const
{
    QMutexLocker lock(&d->mutex);
    for (const QString &line : std::as_const(d->lines)) {
        if (line.contains(needle))
            return line;
    }
    return {};
}

void LogCapture::clear()
{
    QMutexLocker lock(&d->mutex);
    d->lines.clear();
}

// ---- TempHome --------------------------------------------------------------

TempHome::TempHome()
{
    // Each variable maps to a suffix of the temporary folder: HOME to the folder itself, and the
    // XDG variables to subfolders beneath it.
    const QList<QPair<QByteArray, QString>> vars = {
        {"HOME", QString()},
        {"XDG_DATA_HOME", QStringLiteral("/.local/share")},
        {"XDG_CONFIG_HOME", QStringLiteral("/.config")},
        {"XDG_CACHE_HOME", QStringLiteral("/.cache")},
    };
    for (const auto &[name, sub] : vars) {
        // Remembers whether each variable existed, so the destructor can restore its value or
        // unset it instead of leaving an empty value behind.
        if (qEnvironmentVariableIsSet(name.constData()))
            m_saved.append({name, qgetenv(name.constData())});
        else
            m_unset.append(name);
        const QString dir = m_dir.path() + sub;
        // The folders are created up front, so code that writes into an XDG folder finds it
        // already there.
        QDir().mkpath(dir);
        qputenv(name.constData(), QFile::encodeName(dir));
    }
}

TempHome::~TempHome()
{
    // Runs before m_dir is destroyed, so the environment points back to the old folders before the
    // temporary one is deleted.
    for (const auto &[name, value] : std::as_const(m_saved))
        qputenv(name.constData(), value);
    for (const QByteArray &name : std::as_const(m_unset))
        qunsetenv(name.constData());
}

// ---- Local servers -----------------------------------------------------------

quint16 startListening(QProcess &process, const QString &program, const QStringList &args)
{
    // The server's complaints belong in the test output.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    const QByteArray prefix = "LISTENING 127.0.0.1:";
    const QDeadlineTimer deadline(10000);
    quint16 port = 0;
    while (!deadline.hasExpired() && !port) {
        // Waits only when no whole line is buffered. A false return means the deadline passed or
        // the process ended, and the loop gives up.
        if (!process.canReadLine() && !process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (process.canReadLine() && !port) {
            const QByteArray line = process.readLine().trimmed();
            // A tail that does not parse as a number leaves port at 0, so the search goes on.
            if (line.startsWith(prefix))
                port = quint16(line.mid(prefix.size()).toUInt());
        }
    }
    // On failure the child is killed and reaped, so it does not outlive the fixture.
    if (!port) {
        qWarning("%s %s did not start listening", qPrintable(program), qPrintable(args.join(u' ')));
        process.kill();
        process.waitForFinished(3000);
    }
    return port;
}

// ---- FakePortal ------------------------------------------------------------

QString FakePortal::mediaDir()
{
    return QDir::tempPath() + QStringLiteral("/orvo-fake-portal-media");
}

FakePortal::FakePortal(const QStringList &args)
{
    // Defaults first: a later option given by the test wins.
    QStringList all = {QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--request-log"), m_dir.filePath(QStringLiteral("requests.log")),
                       QStringLiteral("--media-dir"), mediaDir()};
    all += args;
    // --port 0 lets the server pick a free port, which startListening reads back; 0 here means
    // failure, which isRunning reports. The request log lives in m_dir and is deleted with this
    // object.
    m_port = startListening(m_proc, QStringLiteral(ORVO_FAKE_PORTAL), all);
}

FakePortal::~FakePortal()
{
    // Killed rather than asked to stop; the wait reaps it before m_dir and its request log are
    // removed.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

QString FakePortal::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QJsonObject FakePortal::lastRequest() const
{
    const QStringList log = requestLog();
    // A last line that is not valid JSON also gives an empty object.
    return log.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(log.last().toUtf8()).object();
}

QStringList FakePortal::requestLog() const
{
    QFile f(m_dir.filePath(QStringLiteral("requests.log")));
    // No log file yet, as before the first request, reads as no lines.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Blank lines, including the one after the final newline, are skipped.
        if (!line.trimmed().isEmpty())
            lines.append(QString::fromUtf8(line));
    }
    return lines;
}

QString FakePortal::controlUrl(const QString &path) const
{
    // Accepts "fault?...", "/fault?..." and "/__control/fault?...".
    if (path.startsWith(QLatin1String("/__control/")))
        return baseUrl() + path;
    // fault?x and /fault?x both become the base address followed by /__control/fault?x.
    if (path.startsWith(u'/'))
        return baseUrl() + QStringLiteral("/__control") + path;
    return baseUrl() + QStringLiteral("/__control/") + path;
}

QString FakePortal::send(const QString &pathAndQuery, const QByteArray *body) const
{
    QNetworkAccessManager nam;
    // No proxy, so a proxy set in the environment cannot catch loopback control requests.
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(controlUrl(pathAndQuery))};
    QNetworkReply *reply = nullptr;
    // A body turns the request into an octet-stream POST; otherwise it is a plain GET.
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        reply = nam.post(request, *body);
    } else {
        reply = nam.get(request);
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The ten-second timer bounds the wait. A reply still unfinished then gives an empty answer,
    // which control treats as failure.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // Trimmed, so an answer of ok followed by a newline compares equal to ok.
    const QString answer = reply->isFinished() ? QString::fromUtf8(reply->readAll()).trimmed() : QString();
    // Aborting first stops an unfinished request before its reply is deleted.
    reply->abort();
    delete reply;
    return answer;
}

bool FakePortal::control(const QString &pathAndQuery) const
{
    const QString answer = send(pathAndQuery, nullptr);
    // Anything but ok, including the empty answer on time-out, is logged with the request and
    // gives false.
    if (answer != QLatin1String("ok"))
        qWarning("FakePortal control %s: %s", qPrintable(pathAndQuery), qPrintable(answer));
    return answer == QLatin1String("ok");
}

bool FakePortal::control(const QString &pathAndQuery, const QByteArray &body) const
{
    const QString answer = send(pathAndQuery, &body);
    if (answer != QLatin1String("ok"))
        qWarning("FakePortal control %s: %s", qPrintable(pathAndQuery), qPrintable(answer));
    return answer == QLatin1String("ok");
}

bool FakePortal::respond(const QString &action, int status, const QString &contentType, const QByteArray &body) const
{
    // Action and content type are percent-encoded into the query, while the body travels as the
    // POST payload. An empty content type gives an empty content_type value.
    const QString query = QStringLiteral("respond?action=%1&status=%2&content_type=%3")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(action)))
                              .arg(status)
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(contentType)));
    return control(query, body);
}

bool FakePortal::clearRespond(const QString &action) const
{
    // clear=1 drops the fixed answer for this action only.
    return control(QStringLiteral("respond?action=%1&clear=1").arg(QString::fromLatin1(QUrl::toPercentEncoding(action))));
}

QString FakePortal::streamUrl(const QString &streamId, const QString &user, const QString &password) const
{
    const auto enc = [](const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    // Each segment is encoded on its own, so a space, & or # in a password becomes %20, %26 or %23
    // instead of splitting the path or the query.
    return baseUrl() + QStringLiteral("/live/") + enc(user) + u'/' + enc(password) + u'/' + enc(streamId) + QStringLiteral(".ts");
}

void storeSession(PreferencesStore &prefs, SecretProtection &secrets, const QString &server, const QString &user,
                  const QString &password)
{
    prefs.setString(QLatin1String(keys::kAuthDns), server);
    prefs.setString(QLatin1String(keys::kAuthUsername), user);
    // Unlike TestScope::storeSession, the password goes through SecretProtection::protect, as
    // login stores it.
    prefs.setString(QLatin1String(keys::kAuthPassword), secrets.protect(password));
    prefs.setBool(QLatin1String(keys::kIsLoggedIn), true);
}

} // namespace orvo::test
