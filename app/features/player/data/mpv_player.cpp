// Placeholder until the libmpv player lands: it plays nothing.
#include "features/player/data/mpv_player.h"

namespace orvo {
bool initializeMediaEngine() { return true; }
MpvPlayer::MpvPlayer(QObject *parent) : MediaPlayer(parent) {}
MpvPlayer::~MpvPlayer() = default;
bool MpvPlayer::setNativeProperty(const QString &, const QString &) { return true; }
void MpvPlayer::open(const QString &, const QMap<QString, QString> &, bool) {}
void MpvPlayer::play() {}
void MpvPlayer::stop() {}
void MpvPlayer::setVolume(int) {}
void MpvPlayer::selectAudioTrack(const QString &) {}
void MpvPlayer::release() {}
bool MpvPlayer::isReleased() const { return false; }
bool MpvPlayer::isPlaying() const { return false; }
QStringList MpvPlayer::playlist() const { return {}; }
} // namespace orvo
