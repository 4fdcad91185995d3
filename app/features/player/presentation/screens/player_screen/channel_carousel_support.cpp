/*
 * A QML singleton that builds a channel's live stream address from its engine's provider scope and
 * returns it with secrets masked. It returns an empty string when no scope or URL builder is
 * available.
 */
#include "features/player/presentation/screens/player_screen/channel_carousel_support.h"

#include "core/platform/log.h"
#include "portal/portal_providers.h"
#include "portal/stream/live_url_builder.h"

namespace orvo {

ChannelCarouselSupport *ChannelCarouselSupport::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new ChannelCarouselSupport(ProviderScope::of(qmlEngine));
}

QString ChannelCarouselSupport::maskedStreamAddress(const QString &streamId) const
{
    // No preferences store yet: the same as no stored session.
    const LiveUrlBuilder *urls = m_providers ? m_providers->tryRead(liveUrlBuilderProvider) : nullptr;
    return urls ? maskSecrets(urls->buildLiveUrl(streamId)) : QString();
}

} // namespace orvo
