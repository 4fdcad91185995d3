/*
 * Registers the accounts layer's store, built from the preferences, the password protection and
 * the login repository, and the launch playlist, which starts as an empty text.
 */
#include "accounts/account_providers.h"

#include "accounts/account_store.h"
#include "core/providers/platform_providers.h"
#include "playlist/playlist_address.h"
#include "portal/portal_providers.h"

#include <QDateTime>

namespace orvo {

// The store uses addressHoldsCredentials to decide which playlist addresses it seals.
const Provider<AccountStore> accountStoreProvider("accountStoreProvider", [](ProviderScope &scope) {
    AuthRepository &auth = scope.read(authRepositoryProvider);
    return std::make_unique<AccountStore>(scope.read(sharedPreferencesProvider), scope.read(secretProtectionProvider),
                                          auth, addressHoldsCredentials, [] { return QDateTime::currentMSecsSinceEpoch(); });
});

const Provider<QString> launchPlaylistProvider("launchPlaylistProvider",
                                               [](ProviderScope &) { return std::make_unique<QString>(); });

} // namespace orvo
