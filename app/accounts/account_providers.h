#pragma once
// Providers of the accounts layer: the user's accounts and the one in use.
#include "core/providers/provider_scope.h"

#include <QString>

namespace orvo {

class AccountStore;

extern const Provider<AccountStore> accountStoreProvider;
// The playlist the program was started with (orvo_player PLAYLIST): a path
// or an address; empty by default. Start-up overrides it.
extern const Provider<QString> launchPlaylistProvider;

} // namespace orvo
