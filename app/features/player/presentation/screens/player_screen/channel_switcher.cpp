/*
 * Keeps the player screen's channel list and current index, and turns zaps, guide choices and new
 * arguments into opens on the stream supervisor. zapTo, selectChannel and openStream record the
 * address as the supervisor's last playing one. Locally, switchTo closes the supervisor's gate,
 * loads the address after 500 ms and ends the switch 2 s after it opened; while casting, only
 * castSwitchRequested is emitted. Each delayed step checks again that the screen is still mounted.
 */
#include "features/player/presentation/screens/player_screen/channel_switcher.h"

#include "core/platform/log.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"

#include <algorithm>

namespace orvo {

ChannelSwitcher::ChannelSwitcher(PlayerScreenContext &context, StreamSupervisor &supervisor, QObject *parent)
    : QObject(parent), m_context(context), m_supervisor(supervisor)
{
}

QString ChannelSwitcher::channelName() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_channels.size())
        return {};
    return m_channels[m_currentIndex].name;
}

QString ChannelSwitcher::channelLogo() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_channels.size())
        return {};
    return m_channels[m_currentIndex].streamIcon.value_or(QString());
}

QString ChannelSwitcher::currentUrl() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_channels.size())
        return {};
    return m_context.streamAddress(m_channels[m_currentIndex]);
}

QVariantMap ChannelSwitcher::closingResult() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_channels.size())
        return {};
    return {{QStringLiteral("streamId"), m_channels[m_currentIndex].streamId},
            {QStringLiteral("index"), m_currentIndex}};
}

// --- Channel position -----------------------------------------------------------

void ChannelSwitcher::setChannelPosition(const PlaybackArgs &args, bool logEmpty)
{
    m_channels = args.channels;
    if (m_channels.isEmpty()) {
        if (logEmpty)
            log(QStringLiteral("⚠️ PlayerScreen: La lista de canales secundaria está vacía."));
        m_channels = LiveStreamList{args.channel};
    }
    // The one-channel fallback keeps size - 1 at 0 or more, so the clamp is valid: index 7 in a
    // list of 5 becomes 4, and -1 becomes 0.
    m_currentIndex = std::clamp(args.currentIndex(), 0, int(m_channels.size()) - 1);
    m_model.setChannels(m_channels);
    emit channelsChanged();
}

void ChannelSwitcher::setUp(const PlaybackArgs &args)
{
    m_args = args;
    setChannelPosition(m_args, true);
}

void ChannelSwitcher::replaceArgs(const PlaybackArgs &args)
{
    const PlaybackArgs previous = m_args;
    m_args = args;
    // Channels are compared by their built stream address; the same address keeps the current
    // list, index and playback, and only the new arguments are stored.
    if (m_context.streamAddress(previous.channel) == m_context.streamAddress(m_args.channel))
        return;
    setChannelPosition(m_args, false);
    m_context.refresh();
    const QString url = currentUrl();
    if (!url.isEmpty())
        loadChannel(url);
}

// --- Switching --------------------------------------------------------------------

void ChannelSwitcher::zapToNext()
{
    // No wrap-around: Right at the last channel does nothing, as does Left at the first.
    if (m_currentIndex + 1 >= m_channels.size())
        return;
    zapTo(m_currentIndex + 1);
}

void ChannelSwitcher::zapToPrevious()
{
    if (m_currentIndex <= 0)
        return;
    zapTo(m_currentIndex - 1);
}

void ChannelSwitcher::zapToChannel(const LiveStream &channel, const LiveStreamList &list)
{
    if (list.isEmpty())
        return;
    // The model is reset and channelsChanged emitted only when the list really differs.
    if (list != m_channels) {
        m_channels = list;
        m_model.setChannels(m_channels);
        emit channelsChanged();
    }
    const int index = PlaybackArgs(channel, m_channels).currentIndex();
    zapTo(index);
}

void ChannelSwitcher::zapTo(int index)
{
    // A new channel starts with a fresh retry count. The refresh comes before the empty-address
    // check, so the index moves and the view shows it even when nothing is opened.
    m_supervisor.resetRetryCount();
    m_currentIndex = index;
    m_context.refresh();
    const QString url = currentUrl();
    if (url.isEmpty())
        return;
    // While casting, the address is recorded here because openStream is skipped, and the receiver
    // gets it through castSwitchRequested.
    if (m_context.isCasting()) {
        m_supervisor.setLastPlayingUrl(url);
        emit castSwitchRequested(url, channelName());
    } else {
        playStream(url);
    }
    emit zapped();
}

void ChannelSwitcher::selectChannel(int index)
{
    if (index < 0 || index >= m_channels.size())
        return;
    const QString name = m_channels[index].name;
    const QString url = m_context.streamAddress(m_channels[index]);
    if (url.isEmpty())
        return;
    // Choosing the channel that already plays is ignored. Recording the address before the delayed
    // switch means a second choice of it during the pause is ignored too.
    if (url == m_supervisor.lastPlayingUrl()) {
        log(QStringLiteral("El canal ") + clipForLog(name) + QStringLiteral(" ya se está reproduciendo. Ignorando."));
        return;
    }
    m_currentIndex = index;
    m_supervisor.setLastPlayingUrl(url);
    emit selectionStarted();
    m_context.refresh();

    if (m_context.isCasting()) {
        log(QStringLiteral("Modo Cast: Enviando canal a TV: ") + clipForLog(name));
        emit castSwitchRequested(url, name);
        if (m_context.mounted())
            emit selectionSettled();
        return;
    }
    log(QStringLiteral("Modo Local: Cambiando canal a: ") + clipForLog(name));
    switchTo(url, [this] {
        if (m_context.mounted())
            emit selectionSettled();
    });
}

void ChannelSwitcher::openStream(const QString &address, bool forceReopen)
{
    if (address.isEmpty() || m_context.isCasting())
        return;
    // Unless forced, the same address is skipped while it is still opening, or while the player
    // has a playlist and is playing; a stopped or empty player opens it again.
    if (!forceReopen && address == m_supervisor.lastPlayingUrl()) {
        if (m_supervisor.isOpening())
            return;
        const MediaPlayer *player = m_supervisor.player();
        if (player && !player->playlist().isEmpty() && player->isPlaying())
            return;
    }
    m_supervisor.setLastPlayingUrl(address);
    // Marked as opening before the delayed load, so a repeat call within the 500 ms returns early.
    m_supervisor.markOpening();
    loadChannel(address);
}

void ChannelSwitcher::loadChannel(const QString &address)
{
    if (address.isEmpty())
        return;
    switchTo(address, {});
}

void ChannelSwitcher::switchTo(const QString &address, std::function<void()> opened)
{
    m_supervisor.beginSwitch();
    // The address and callback are captured by value because this call returns before the pause
    // ends. After the load, endSwitch is scheduled 2 s later and `opened` runs at once.
    m_context.after(kSwitchPauseMs, [this, address, opened = std::move(opened)] {
        if (!m_context.mounted())
            return;
        m_supervisor.loadStream(address, [this, opened] {
            m_context.after(kSwitchSettleMs, [this] {
                if (m_context.mounted())
                    m_supervisor.endSwitch();
            });
            if (opened)
                opened();
        });
    });
}

void ChannelSwitcher::playStream(const QString &address)
{
    if (address.isEmpty())
        return;
    // Sound is enabled before the open, so the new channel starts audible.
    m_supervisor.enableAudio();
    openStream(address);
    if (m_context.mounted())
        m_context.refresh();
}

} // namespace orvo
