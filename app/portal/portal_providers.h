#pragma once
// Providers of the portal access layer: login and session, the catalogue,
// the programme guide and the stream address builder. Each holds the shared HTTP client and the
// preferences store by reference.
#include "core/providers/provider_scope.h"

namespace orvo {

class AuthRepository;
class GuideRepository;
class LiveRepository;
class ProgrammeGuide;
class LiveUrlBuilder;
class StreamDiagnostics;

extern const Provider<AuthRepository> authRepositoryProvider;
extern const Provider<LiveRepository> liveRepositoryProvider;
extern const Provider<LiveUrlBuilder> liveUrlBuilderProvider;
// The short guide of one channel over the provider API.
extern const Provider<GuideRepository> guideRepositoryProvider;
// The guide's cache and request discipline, shared by every screen.
extern const Provider<ProgrammeGuide> programmeGuideProvider;
// What the player asks the portal about a stream that failed.
extern const Provider<StreamDiagnostics> streamDiagnosticsProvider;

} // namespace orvo
