/*
 * Reads each service the home screen uses from the provider scope the view handed over, on every
 * call, with nothing cached in between.
 */
#include "features/live/presentation/screens/home_screen_context.h"

#include "accounts/account_providers.h"
#include "core/providers/platform_providers.h"
#include "portal/portal_providers.h"

namespace orvo {

ProviderScope &HomeScreenContext::scope() const
{
    // Every accessor passes through here, so a read before setProviders(), or after the scope
    // object is destroyed (the QPointer then holds null), fails this assertion; hasProviders()
    // tests for both cases.
    Q_ASSERT(m_providers);
    return *m_providers;
}

Scheduler &HomeScreenContext::scheduler() const { return scope().read(schedulerProvider); }
Navigator &HomeScreenContext::navigator() const { return scope().read(navigatorProvider); }
LiveRepository &HomeScreenContext::catalogue() const { return scope().read(liveRepositoryProvider); }
AuthRepository &HomeScreenContext::accounts() const { return scope().read(authRepositoryProvider); }
AccountStore &HomeScreenContext::accountStore() const { return scope().read(accountStoreProvider); }
PreferencesStore &HomeScreenContext::preferences() const { return scope().read(sharedPreferencesProvider); }
AllChannelsCatalogue &HomeScreenContext::everyChannel() const { return scope().read(allChannelsCatalogueProvider); }
Favourites &HomeScreenContext::favourites() const { return scope().read(favouritesProvider); }
RecentChannels &HomeScreenContext::recentChannels() const { return scope().read(recentChannelsProvider); }
bool HomeScreenContext::isTelevisionDevice() const { return scope().read(isTelevisionDeviceProvider); }

} // namespace orvo
