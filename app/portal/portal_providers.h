#pragma once
// Providers of the portal access layer: login and session, the catalogue and
// the stream address builder. Each holds the shared HTTP client and the
// preferences store by reference.
#include "core/providers/provider_scope.h"

namespace orvo {

class AuthRepository;
class LiveRepository;
class LiveUrlBuilder;

extern const Provider<AuthRepository> authRepositoryProvider;
extern const Provider<LiveRepository> liveRepositoryProvider;
extern const Provider<LiveUrlBuilder> liveUrlBuilderProvider;

} // namespace orvo
