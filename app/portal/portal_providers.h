#pragma once
// Providers of the portal access layer: login and session, the catalogue,
// the programme guide, the stream address builder, and the channels kept
// per account. Each holds the shared HTTP client and the
// preferences store by reference.
#include "core/providers/provider_scope.h"

namespace orvo {

class AllChannelsCatalogue;
class AuthRepository;
class Favourites;
class GuideRepository;
class LiveRepository;
class ProgrammeGuide;
class LiveUrlBuilder;
class StreamDiagnostics;
class RecentChannels;

extern const Provider<AuthRepository> authRepositoryProvider;
extern const Provider<LiveRepository> liveRepositoryProvider;
extern const Provider<LiveUrlBuilder> liveUrlBuilderProvider;
// The short guide of one channel over the provider API.
extern const Provider<GuideRepository> guideRepositoryProvider;
// The guide's cache and request discipline, shared by every screen.
extern const Provider<ProgrammeGuide> programmeGuideProvider;
// What the player asks the portal about a stream that failed.
extern const Provider<StreamDiagnostics> streamDiagnosticsProvider;
// Every channel of the portal, kept for the session (search in every
// category, channel numbers, favourites that are gone).
extern const Provider<AllChannelsCatalogue> allChannelsCatalogueProvider;
// The signed-in account's favourite and recently watched channels.
extern const Provider<Favourites> favouritesProvider;
extern const Provider<RecentChannels> recentChannelsProvider;

} // namespace orvo
