#pragma once
// The desktop's media controls (MPRIS 2): ORVO owns
// org.mpris.MediaPlayer2.orvo on the session bus while it runs and exports
// /org/mpris/MediaPlayer2. What the controls show and do comes from the
// media session attached now (the player screen while it is shown); with
// none they show nothing playing and their actions do nothing.
//
// Without a session bus it logs one line and the rest of the program goes on
// as before. The D-Bus faces are in mpris_adaptors.h.
#include "core/platform/media_session.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace orvo {

class MprisService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kBusName = "org.mpris.MediaPlayer2.orvo";
    static constexpr const char *kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char *kRootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char *kPlayerInterface = "org.mpris.MediaPlayer2.Player";
    // The track id of "nothing plays", as the protocol names it.
    static constexpr const char *kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    static constexpr const char *kIdentity = "ORVO";
    // The desktop entry's file name without ".desktop".
    static constexpr const char *kDesktopEntry = "orvo";

    explicit MprisService(QObject *parent = nullptr);
    // Gives the name back.
    ~MprisService() override;

    // What Raise and Quit do (bring the window forward, end the program).
    void setRaise(std::function<void()> raise) { m_raise = std::move(raise); }
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }

    // Takes the name on `bus` (the session bus unless given) and exports the
    // object. When another ORVO holds the name, takes the name with
    // ".instance" and the process id, as the protocol asks. Without a usable
    // bus: one log line, false, and nothing else changes.
    bool start();
    bool start(const QDBusConnection &bus);
    // The name owned; empty when none.
    QString busName() const { return m_busName; }

    // The session the controls drive from now on (it replaces another);
    // detach() removes it only if it is still the attached one.
    void attach(MediaSession *session);
    void detach(MediaSession *session);
    MediaSession *session() const { return m_session.data(); }

    // What the adaptors read.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    bool canPlay() const;
    bool canPause() const;
    bool canGoNext() const;
    bool canGoPrevious() const;

    // What the adaptors call; each does nothing without a session.
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void raise();
    void quit();

    // The track id of the thing called `id`: an object path below /org/orvo
    // whose last element keeps letters and digits and writes any other byte
    // of the UTF-8 text as "_" and two hex digits.
    static QString trackPath(const QString &id);

private:
    struct Published {
        QString status;
        QVariantMap metadata;
        bool canPlay = false;
        bool canPause = false;
        bool canGoNext = false;
        bool canGoPrevious = false;
    };
    Published current() const;
    // The changes of one turn of the event loop go out as one signal.
    void schedulePublish();
    void publish();

    QPointer<MediaSession> m_session;
    QMetaObject::Connection m_sessionChanged;
    std::optional<QDBusConnection> m_bus;
    QString m_busName;
    QObject *m_exported = nullptr; // carries the two adaptors
    Published m_published;
    bool m_publishQueued = false;
    std::function<void()> m_raise;
    std::function<void()> m_quit;
};

} // namespace orvo
