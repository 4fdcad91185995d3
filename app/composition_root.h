#pragma once
// The composition root: the run's one provider scope. It carries the desktop
// build's choices for the player (libmpv as the media engine, the Cast sender
// over the network with Avahi discovery), the catalogue and guide of the
// account in use (a portal's or a playlist's) and, once start-up has them, its two
// fixed values (the opened preferences store and the TV-device flag).
// Everything else is made by its provider on first use.
#include "core/providers/provider_scope.h"

#include <memory>

namespace orvo {

class PreferencesStore;

std::unique_ptr<ProviderScope> makeAppScope();
// Start-up's last step: exactly the two overrides, in this order. `prefs`
// must outlive the scope.
void overrideStartupValues(ProviderScope &scope, PreferencesStore &prefs, bool isTelevisionDevice);

} // namespace orvo
