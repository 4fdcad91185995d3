#pragma once
// Channel switching on the player screen: the channel list and the current
// position in it, zapping to the next and previous channel, switching to a
// channel chosen in the mini guide, and new arguments while the screen is
// shown. Locally a switch opens the new address on the same player after a
// 500 ms pause and counts as in progress until 2 s after that open; while
// casting the new channel goes to the receiver instead.
//
// What a switch means for the overlays and for the receiver is told through
// signals; the facade connects them to the overlay and casting controllers.
#include "shared/channel_list_model.h"
#include "features/player/domain/playback_args.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace orvo {

class PlayerScreenContext;
class StreamSupervisor;

class ChannelSwitcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSwitchPauseMs = 500;
    static constexpr int kSwitchSettleMs = 2000;

    ChannelSwitcher(PlayerScreenContext &context, StreamSupervisor &supervisor, QObject *parent = nullptr);

    // --- Channel position --------------------------------------------------
    // When the screen is first shown: the list (never empty afterwards) and
    // the clamped index of the chosen channel.
    void setUp(const PlaybackArgs &args);
    // The screen was given other arguments: a different channel (by address)
    // replaces the list and index and is loaded.
    void replaceArgs(const PlaybackArgs &args);

    ChannelListModel *model() { return &m_model; }
    const LiveStreamList &channels() const { return m_channels; }
    int channelCount() const { return int(m_channels.size()); }
    int currentIndex() const { return m_currentIndex; }
    QString channelName() const;
    QString channelLogo() const;
    // The current channel's stream address, built afresh on every call.
    QString currentUrl() const;
    // The current channel for the screen below as the player closes:
    // "streamId" and "index" (in the channel list the screen was given).
    QVariantMap closingResult() const;

    // --- Switching -----------------------------------------------------------
    void zapToNext();
    void zapToPrevious();
    // A channel chosen in the mini guide (its index in the list).
    void selectChannel(int index);
    // Opens `address` 500 ms later unless it is already opening or playing
    // (forceReopen: open anyway); nothing while casting.
    void openStream(const QString &address, bool forceReopen = false);
    // A channel typed by its number: zaps to it as Right and Left do, in
    // `list` (the current list when it holds the channel, else the list it
    // was found in, which then replaces the current one).
    void zapToChannel(const LiveStream &channel, const LiveStreamList &list);

signals:
    void channelsChanged();
    // While casting: `address` is to play on the receiver, titled `title`.
    void castSwitchRequested(const QString &address, const QString &title);
    // A zap moved to another channel and opened (or sent) it.
    void zapped();
    // A channel chosen in the guide: just before the view is refreshed.
    void selectionStarted();
    // ...and once it was opened locally (at once while casting).
    void selectionSettled();

private:
    // A local switch to `address`, unless it is empty.
    void loadChannel(const QString &address);
    // Zapping's local open: with sound again, through openStream.
    void playStream(const QString &address);
    void setChannelPosition(const PlaybackArgs &args, bool logEmpty);
    void zapTo(int index);
    // A local switch: the gate closes now, `address` opens on the same
    // player after the pause (`opened` runs then), and the switch settles
    // 2 s after that open.
    void switchTo(const QString &address, std::function<void()> opened);

    PlayerScreenContext &m_context;
    StreamSupervisor &m_supervisor;
    PlaybackArgs m_args;
    LiveStreamList m_channels;
    ChannelListModel m_model;
    int m_currentIndex = 0;
};

} // namespace orvo
