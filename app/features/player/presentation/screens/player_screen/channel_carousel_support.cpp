#include "features/player/presentation/screens/player_screen/channel_carousel_support.h"

#include "core/platform/log.h"
#include "portal/portal_providers.h"
#include "portal/stream/live_url_builder.h"

#include <exception>

namespace orvo {

ChannelCarouselSupport *ChannelCarouselSupport::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new ChannelCarouselSupport(ProviderScope::of(qmlEngine));
}

QString ChannelCarouselSupport::maskedStreamAddress(const QString &streamId) const
{
    if (!m_providers)
        return {};
    try {
        return maskSecrets(m_providers->read(liveUrlBuilderProvider).buildLiveUrl(streamId));
    } catch (const std::exception &) {
        // No preferences store yet: same as no stored session.
        return {};
    }
}

} // namespace orvo
