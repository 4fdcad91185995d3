#pragma once
// Providers of the portal access layer: login and session, the catalogue,
// the programme guides, the stream addresses (live and catch-up), and the
// channels kept per account. Each holds the shared HTTP client and the
// preferences store by reference.
#include "core/providers/provider_scope.h"

namespace orvo {

class AllChannelsCatalogue;
class AuthRepository;
class CatchUpStatusCheck;
class CatchUpUrlBuilder;
class FullGuide;
class FullGuideRepository;
class Favourites;
class GuideRepository;
class GuideRequestQueue;
class LiveRepository;
class PortalTimeZone;
class ProgrammeGuide;
class LiveUrlBuilder;
class StreamDiagnostics;
class RecentChannels;

extern const Provider<AuthRepository> authRepositoryProvider;
extern const Provider<LiveRepository> liveRepositoryProvider;
extern const Provider<LiveUrlBuilder> liveUrlBuilderProvider;
// The short guide of one channel over the provider API.
extern const Provider<GuideRepository> guideRepositoryProvider;
// The discipline every guide's requests share (two at a time, the pause,
// stream opens first).
extern const Provider<GuideRequestQueue> guideRequestQueueProvider;
// Now and next of a channel, cached, shared by every screen.
extern const Provider<ProgrammeGuide> programmeGuideProvider;
// A channel's full listing over the provider API.
extern const Provider<FullGuideRepository> fullGuideRepositoryProvider;
// The full listings of the rows a guide grid shows, cached in memory and on disk.
extern const Provider<FullGuide> fullGuideProvider;
// The zone of the portal's clock.
extern const Provider<PortalTimeZone> portalTimeZoneProvider;
// Catch-up addresses of programmes in a channel's archive, and the check of
// one that did not open.
extern const Provider<CatchUpUrlBuilder> catchUpUrlBuilderProvider;
extern const Provider<CatchUpStatusCheck> catchUpStatusCheckProvider;
// What the player asks the portal about a stream that failed.
extern const Provider<StreamDiagnostics> streamDiagnosticsProvider;
// Every channel of the portal, kept for the session (search in every
// category, channel numbers, favourites that are gone).
extern const Provider<AllChannelsCatalogue> allChannelsCatalogueProvider;
// The signed-in account's favourite and recently watched channels.
extern const Provider<Favourites> favouritesProvider;
extern const Provider<RecentChannels> recentChannelsProvider;

} // namespace orvo
