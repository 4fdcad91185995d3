/*
 * Implements the memory helpers, the wake lock and the lifecycle state. The wake lock asks the
 * session bus screensaver to inhibit, asynchronously, and holds the returned cookie to uninhibit
 * later. Because of that, enable and disable can cross while a reply is pending. The lifecycle
 * object works out its state from window visibility, minimisation and application state, and emits
 * only on a change.
 */
#include "core/platform/platform_services.h"

#include "core/platform/log.h"
#include "core/platform/off_thread.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QWindow>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvo {

void returnLargeBlocksToTheSystem()
{
#if defined(__GLIBC__)
    // A fixed threshold also turns glibc's dynamic adjustment off.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void returnFreedMemoryToTheSystem()
{
#if defined(__GLIBC__)
    (void)runInBackground([] { return malloc_trim(0); });
#endif
}

namespace {
const char *kService = "org.freedesktop.ScreenSaver";
const char *kPath = "/org/freedesktop/ScreenSaver";
} // namespace

// Releases the inhibition if a cookie is held, so the screensaver is not left blocked after the
// object goes.
WakeLock::~WakeLock() { disable(); }

void WakeLock::enable()
{
    if (m_enabled)
        return;
    // Set before the bus checks, so without a screensaver service the lock still reads as enabled,
    // and further enables do nothing until a disable.
    m_enabled = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(QString::fromLatin1(kService))) {
        // The missing service is logged once per object, not on every enable.
        if (!m_reportedMissing) {
            m_reportedMissing = true;
            log(QStringLiteral("⚠️ Wake lock: no hay servicio de salvapantallas; la pantalla puede apagarse."));
        }
        return;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QString::fromLatin1(kService), QStringLiteral("Inhibit"));
    msg << QStringLiteral("ORVO") << QStringLiteral("Reproduciendo TV en directo");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<quint32> reply = *w;
        w->deleteLater();
        if (reply.isError())
            return;
        m_cookie = reply.value();
        m_haveCookie = true;
        // A disable that ran before this reply found no cookie to release, so the inhibition is
        // undone here.
        if (!m_enabled)
            disable();
    });
}

void WakeLock::disable()
{
    // Cleared first so that a still pending Inhibit reply sees the disable and undoes itself.
    m_enabled = false;
    if (!m_haveCookie)
        return;
    m_haveCookie = false;
    QDBusMessage msg = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QString::fromLatin1(kService), QStringLiteral("UnInhibit"));
    msg << m_cookie;
    // The UnInhibit reply is not awaited.
    QDBusConnection::sessionBus().asyncCall(msg);
}

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent)
{
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { recompute(); });
}

void AppLifecycle::watchWindow(QWindow *window)
{
    m_window = window;
    if (window) {
        connect(window, &QWindow::visibilityChanged, this, [this] { recompute(); });
        connect(window, &QWindow::windowStateChanged, this, [this] { recompute(); });
    }
}

void AppLifecycle::recompute()
{
    if (m_window) {
        // A hidden or minimised window pauses whatever the application state is. A visible one
        // resumes only while the application is active, and otherwise the state is left as it was.
        if (!m_window->isVisible() || (m_window->windowStates() & Qt::WindowMinimized)) {
            setState(State::Paused);
            return;
        }
    }
    if (qGuiApp && qGuiApp->applicationState() == Qt::ApplicationActive)
        setState(State::Resumed);
}

void AppLifecycle::setState(State s)
{
    if (s == m_state)
        return;
    m_state = s;
    emit stateChanged(s);
}

} // namespace orvo
