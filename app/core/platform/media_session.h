#pragma once
// What the desktop's media controls show and drive: the screen that plays
// (the player) implements it and attaches itself to the MPRIS service while
// it is shown. The media keys of the keyboard call the same actions.
#include <QObject>
#include <QString>

namespace orvo {

class MediaSession : public QObject
{
    Q_OBJECT
public:
    enum class Status { Stopped, Playing, Paused };

    // What plays now. `id` names it for good (a channel's identifier);
    // `programme` is what is on now, empty when unknown; `artUrl` a picture
    // of it (the channel's logo), empty when there is none.
    struct NowPlaying {
        QString id;
        QString title;
        QString programme;
        QString artUrl;
        bool operator==(const NowPlaying &) const = default;
    };

    using QObject::QObject;
    ~MediaSession() override = default;

    virtual Status status() const = 0;
    virtual NowPlaying nowPlaying() const = 0;
    // Whether each action can do anything now.
    virtual bool canPlay() const = 0;
    virtual bool canPause() const = 0;
    virtual bool canGoNext() const = 0;
    virtual bool canGoPrevious() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playPause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;

signals:
    // Anything above may have changed.
    void changed();
};

} // namespace orvo
