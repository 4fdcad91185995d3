/*
 * Builds the screen's services from a provider scope and implements the context's address, header
 * and timer helpers. streamAddress stores a playlist channel's headers under its address, so
 * streamHeaders and channelHeaders find them only for addresses already handed out. Timers go
 * through the scheduler and are tracked in m_timers; each timer removes its own id when it fires,
 * so cancelAll cancels only the pending ones.
 */
#include "features/player/presentation/screens/player_screen/player_screen_context.h"

#include "core/providers/platform_providers.h"
#include "features/player/domain/cast_sender.h"
#include "features/player/domain/player_providers.h"
#include "portal/portal_providers.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "portal/stream/live_url_builder.h"

#include <memory>

namespace orvo {

PlayerServices PlayerServices::from(ProviderScope &scope)
{
    PlayerServices services;
    services.scheduler = &scope.read(schedulerProvider);
    services.navigator = &scope.read(navigatorProvider);
    services.windows = &scope.read(windowManagerProvider);
    services.wakeLock = &scope.read(wakeLockProvider);
    services.lifecycle = &scope.read(appLifecycleProvider);
    // A scope may lack the stored session or a Cast backend: the screen does
    // without them.
    services.cast = scope.tryRead(castSenderProvider);
    services.urls = scope.tryRead(liveUrlBuilderProvider);
    services.catchUpUrls = scope.tryRead(catchUpUrlBuilderProvider);
    services.catchUpCheck = scope.tryRead(catchUpStatusCheckProvider);
    services.fullGuide = scope.tryRead(fullGuideProvider);
    services.preferences = scope.tryRead(sharedPreferencesProvider);
    services.mediaControls = &scope.read(mprisServiceProvider);
    services.diagnostics = scope.tryRead(streamDiagnosticsProvider);
    services.reachability = scope.tryRead(networkReachabilityProvider);
    services.favourites = scope.tryRead(favouritesProvider);
    services.recentChannels = scope.tryRead(recentChannelsProvider);
    services.everyChannel = scope.tryRead(allChannelsCatalogueProvider);
    // Without a factory, createPlayer stays empty.
    if (MediaPlayerFactory *factory = scope.tryRead(mediaPlayerFactoryProvider))
        services.createPlayer = *factory;
    services.isTelevisionDevice = scope.read(isTelevisionDeviceProvider);
    return services;
}

QString PlayerScreenContext::streamAddress(const LiveStream &channel) const
{
    if (!channel.streamUrl.isEmpty()) {
        // Stored only for a playlist channel with headers. A later channel with the same address
        // replaces the entry.
        if (channel.options && !channel.options->headers.isEmpty())
            m_channelHeaders.insert(channel.streamUrl, channel.options->headers);
        return channel.streamUrl;
    }
    // A portal channel's address is built from its stream id; with no builder the address is
    // empty.
    return m_services.urls ? m_services.urls->buildLiveUrl(channel.streamId) : QString();
}

QMap<QString, QString> PlayerScreenContext::streamHeaders(const QString &address) const
{
    QMap<QString, QString> headers = StreamSupervisor::streamHttpHeaders();
    const auto it = m_channelHeaders.constFind(address);
    if (it == m_channelHeaders.constEnd())
        return headers;
    // Header names are matched without regard to case, as HTTP does.
    for (auto h = it->constBegin(); h != it->constEnd(); ++h) {
        // Example: the player's own "User-Agent" and the playlist's "user-agent" leave one entry,
        // the playlist's key and value.
        for (auto own = headers.begin(); own != headers.end();) {
            if (own.key().compare(h.key(), Qt::CaseInsensitive) == 0)
                own = headers.erase(own);
            else
                ++own;
        }
        headers.insert(h.key(), h.value());
    }
    return headers;
}

// Without a scheduler the clock reads 0.
qint64 PlayerScreenContext::nowMs() const { return m_services.scheduler ? m_services.scheduler->nowMs() : 0; }

Scheduler::TimerId PlayerScreenContext::after(int ms, std::function<void()> fn)
{
    // Nothing is scheduled, and 0, the unset id, is returned.
    if (!m_services.scheduler)
        return 0;
    // A shared cell, because singleShot returns the id only after the callback is built; the
    // callback reads the id when it fires to drop itself from m_timers.
    auto id = std::make_shared<Scheduler::TimerId>(0);
    *id = m_services.scheduler->singleShot(ms, this, [this, id, fn = std::move(fn)] {
        m_timers.erase(*id);
        fn();
    });
    m_timers.insert(*id);
    return *id;
}

void PlayerScreenContext::cancel(Scheduler::TimerId &id)
{
    // 0 is the unset id, so cancelling twice is harmless.
    if (id == 0)
        return;
    if (m_services.scheduler)
        m_services.scheduler->cancel(id);
    m_timers.erase(id);
    id = 0;
}

void PlayerScreenContext::afterNextFrame(std::function<void()> fn)
{
    after(0, [this, fn = std::move(fn)] {
        // Checked when the callback runs, not when it is queued, so a teardown in between skips
        // `fn`.
        if (m_mounted)
            fn();
    });
}

void PlayerScreenContext::cancelAll()
{
    if (m_services.scheduler) {
        for (Scheduler::TimerId id : m_timers)
            m_services.scheduler->cancel(id);
    }
    // Cleared even without a scheduler, so no stale ids remain.
    m_timers.clear();
}

} // namespace orvo
