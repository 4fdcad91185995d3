#pragma once
// Providers of the accounts layer: the user's accounts and the one in use.
#include "core/providers/provider_scope.h"

namespace orvo {

class AccountStore;

extern const Provider<AccountStore> accountStoreProvider;

} // namespace orvo
