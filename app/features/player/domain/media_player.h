#pragma once
// What the player screen calls on its media player object and the events it
// listens to. MpvPlayer implements it over libmpv; tests use a fake.
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace orvo {

class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // Applied in call order. A name or value libmpv rejects is ignored; the
    // call fails (returns false) only when there is no instance or the
    // player was released.
    virtual bool setNativeProperty(const QString &name, const QString &value) = 0;
    // Replaces the current media; `headers` go with every HTTP request of
    // that stream; playback starts without a further call when `play`.
    virtual void open(const QString &url, const QMap<QString, QString> &headers, bool play = true) = 0;
    virtual void play() = 0;
    // Holds the media where it is (the video view does this when the
    // application goes to the background). A player that cannot pause stops.
    virtual void pause() { stop(); }
    virtual void stop() = 0;
    virtual void setVolume(int volume0to100) = 0;
    virtual void selectAudioTrack(const QString &id) = 0; // "no": audio off
    // Stops and frees the instance; no event is emitted afterwards.
    virtual void release() = 0;
    virtual bool isReleased() const = 0;

    // State, already updated when the matching event goes out.
    virtual bool isPlaying() const = 0;
    virtual QStringList playlist() const = 0; // addresses of the loaded media

signals:
    // Event streams; the flag and list streams report changes only.
    void error(const QString &message);
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void bufferingChanged(bool buffering);
    void tracksChanged(const QVariantList &tracks);
};

} // namespace orvo
