#include "accounts/account_providers.h"

#include "accounts/account_store.h"
#include "core/platform/log.h"
#include "core/providers/platform_providers.h"
#include "portal/portal_providers.h"

#include <QDateTime>
#include <QUrl>

namespace orvo {

namespace {

bool holdsCredentials(const QString &address)
{
    return maskSecrets(address) != address || !QUrl(address.trimmed()).userInfo().isEmpty();
}

} // namespace

const Provider<AccountStore> accountStoreProvider("accountStoreProvider", [](ProviderScope &scope) {
    AuthRepository &auth = scope.read(authRepositoryProvider);
    return std::make_unique<AccountStore>(scope.read(sharedPreferencesProvider), scope.read(secretProtectionProvider),
                                          auth, holdsCredentials, [] { return QDateTime::currentMSecsSinceEpoch(); });
});

} // namespace orvo
