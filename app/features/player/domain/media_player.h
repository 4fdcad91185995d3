#pragma once
// What the player screen calls on its media player object and the events it
// listens to. MpvPlayer implements it over libmpv; tests use a fake.
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace orvo {

// A failure of the current stream. The screen decides on `kind`; `message`
// is libmpv's own text (addresses masked), meant for the log.
struct PlayerError {
    enum class Kind {
        Network, // the address could not be opened or the stream broke off
        Audio,   // the audio output or the audio decoder failed; video can go on
        Other,   // anything else libmpv reports as the end of the stream
    };
    Kind kind = Kind::Other;
    QString message;
};

// What became of one native property. `code` is libmpv's return value
// (0 or more: applied; below 0: rejected, with `error` its text). Without a
// libmpv instance, or once released, nothing was attempted: NoInstance.
struct NativePropertyResult {
    enum class Status { Applied, Rejected, NoInstance };
    Status status = Status::Applied;
    int code = 0;
    QString error;

    bool failed() const { return status == Status::NoInstance; }
};

class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // Applied in call order. A name or value libmpv rejects is reported as
    // Rejected and changes nothing; the call fails (NoInstance) only when
    // there is no instance or the player was released.
    virtual NativePropertyResult setNativeProperty(const QString &name, const QString &value) = 0;
    // Replaces the current media; `headers` go with every HTTP request of
    // that stream; playback starts without a further call when `play`.
    virtual void open(const QString &url, const QMap<QString, QString> &headers, bool play = true) = 0;
    virtual void play() = 0;
    // Holds the media where it is (the video view does this when the
    // application goes to the background). A player that cannot pause stops.
    virtual void pause() { stop(); }
    virtual void stop() = 0;
    virtual void setVolume(int volume0to100) = 0;
    // The track of that kind to play, by its id in the tracks event;
    // "no": none (audio off, no subtitles).
    virtual void selectAudioTrack(const QString &id) = 0;
    virtual void selectSubtitleTrack(const QString &id) = 0;
    // Stops and frees the instance; no event is emitted afterwards.
    virtual void release() = 0;
    virtual bool isReleased() const = 0;

    // State, already updated when the matching event goes out.
    virtual bool isPlaying() const = 0;
    virtual QStringList playlist() const = 0; // addresses of the loaded media

signals:
    // Event streams; the flag and list streams report changes only.
    void error(const orvo::PlayerError &error);
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void bufferingChanged(bool buffering);
    // The tracks of the loaded media (see MediaTrack); empty on each open.
    void tracksChanged(const QVariantList &tracks);
};

} // namespace orvo

Q_DECLARE_METATYPE(orvo::PlayerError)
