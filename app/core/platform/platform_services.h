#pragma once
// Small platform facilities: screen wake lock, click sound, application
// lifecycle. Each has a Linux form over a real facility where one exists
// (D-Bus screensaver inhibition, Qt application state).
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include <QWindow>

namespace orvo {

// Large blocks (a catalogue answer, its decoder's buffers, a list of 200,000
// channels) are mapped on their own and given back to the system when freed.
// glibc otherwise raises its mapping threshold after the first such block is
// freed, and later ones then stay resident in the heap. Once per process.
void returnLargeBlocksToTheSystem();

// Gives the pages that freed memory left in every malloc arena back to the
// system, on the thread pool. A stream that ends frees its demuxer's and
// decoders' buffers across many threads' arenas; over an evening of zaps
// and cuts the holes between live blocks would otherwise stay resident.
void returnFreedMemoryToTheSystem();

// Keeps the screen awake while video plays (org.freedesktop.ScreenSaver on
// the session bus; without one it logs once and does nothing).
class WakeLock : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~WakeLock() override;
    virtual void enable();
    virtual void disable();
    bool isEnabled() const { return m_enabled; }

private:
    bool m_enabled = false;
    quint32 m_cookie = 0;
    bool m_haveCookie = false;
    bool m_reportedMissing = false;
};

// The desktop has no system click sound for focus moves; the call is kept so
// the places that ask for it stay visible and observable in tests.
class Sounds : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    Q_INVOKABLE void playClick() { ++m_clicks; emit clicked(); }
    int clickCount() const { return m_clicks; }
signals:
    void clicked();
private:
    int m_clicks = 0;
};

// Application lifecycle as the player reacts to it: an active window is
// resumed, a minimised or hidden one paused.
class AppLifecycle : public QObject
{
    Q_OBJECT
public:
    enum class State { Resumed, Inactive, Hidden, Paused, Detached };
    Q_ENUM(State)

    explicit AppLifecycle(QObject *parent = nullptr);
    void watchWindow(QWindow *window);
    State state() const { return m_state; }
    // Tests and the window watcher report states here.
    void setState(State s);

signals:
    void stateChanged(orvo::AppLifecycle::State state);

private:
    void recompute();
    QPointer<QWindow> m_window;
    State m_state = State::Resumed;
};

} // namespace orvo
