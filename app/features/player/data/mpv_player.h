#pragma once
// MediaPlayer over libmpv: one mpv_handle per player; libmpv's events reach
// the UI thread through its wakeup callback.
#include "features/player/domain/media_player.h"

#include <QString>

struct mpv_handle;

namespace orvo {

// Loads and initialises libmpv once per process; a second call is a no-op.
// Returns false (with libmpv's diagnostic printed) when it cannot be used.
bool initializeMediaEngine();

class MpvPlayer final : public MediaPlayer
{
    Q_OBJECT
public:
    explicit MpvPlayer(QObject *parent = nullptr);
    ~MpvPlayer() override;

    bool setNativeProperty(const QString &name, const QString &value) override;
    void open(const QString &url, const QMap<QString, QString> &headers, bool play = true) override;
    void play() override;
    void stop() override;
    void setVolume(int volume0to100) override;
    void selectAudioTrack(const QString &id) override;
    void release() override;
    bool isReleased() const override;
    bool isPlaying() const override;
    QStringList playlist() const override;

    mpv_handle *handle() const { return m_mpv; }

private:
    mpv_handle *m_mpv = nullptr;
};

} // namespace orvo
