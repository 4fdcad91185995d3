#include "channel_carousel_support.h"

#include "core/platform/log.h"
#include "core/providers/app_providers.h"
#include "core/utils/live_url_builder.h"

#include <exception>

namespace orvo {

QString ChannelCarouselSupport::maskedStreamAddress(const QString &streamId) const
{
    AppProviders *scope = AppProviders::current();
    if (!scope)
        return {};
    try {
        return maskSecrets(scope->liveUrlBuilder().buildLiveUrl(streamId));
    } catch (const std::exception &) {
        // No preferences store yet: same as no stored session.
        return {};
    }
}

} // namespace orvo
