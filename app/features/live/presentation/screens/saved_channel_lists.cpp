/*
 * Turns the account's favourites and recent channels into the first entries of the home screen's
 * category column and applies the card actions to them. Each public method first calls watch(),
 * which connects once to the favourites, the recent channels and the every-channel catalogue, so
 * that any change to them is re-emitted as listChanged(). channelsOf() resolves a list against the
 * every-channel snapshot when one exists, and asks for that snapshot at most once until the
 * catalogue drops it. The ids of gone channels from the last channelsOf() call are kept for
 * gone().
 */
#include "features/live/presentation/screens/saved_channel_lists.h"

#include "core/platform/navigator.h"
#include "features/live/presentation/screens/home_screen_context.h"
#include "portal/catalogue/all_channels_catalogue.h"
#include "portal/session/favourites.h"
#include "portal/session/recent_channels.h"

namespace orvo {

namespace {
constexpr int kMessageMs = 2000;
}

// These ids are what isListId() and listOf() compare against, so they must never equal one of a
// portal's category ids.
const QString SavedChannelLists::kFavouritesId = QStringLiteral("\u0001favourites");
const QString SavedChannelLists::kRecentId = QStringLiteral("\u0001recent");

bool SavedChannelLists::isListId(const QString &categoryId)
{
    return categoryId == kFavouritesId || categoryId == kRecentId;
}

SavedChannelLists::SavedChannelLists(HomeScreenContext &context, QObject *parent) : QObject(parent), m_context(context)
{
}

Favourites &SavedChannelLists::favourites() const { return m_context.favourites(); }
RecentChannels &SavedChannelLists::recent() const { return m_context.recentChannels(); }
AllChannelsCatalogue &SavedChannelLists::everyChannel() const { return m_context.everyChannel(); }

void SavedChannelLists::watch()
{
    // The services exist once the view handed the scope over: connected on
    // first use. The player changes the same lists (its star, what it plays).
    if (m_watching)
        return;
    m_watching = true;
    // A favourites change also changes the cards' stars, so it emits favouritesChanged() as well
    // as listChanged().
    connect(&favourites(), &SavedChannels::changed, this, [this] {
        emit favouritesChanged();
        emit listChanged();
    });
    connect(&recent(), &SavedChannels::changed, this, &SavedChannelLists::listChanged);
    connect(&everyChannel(), &AllChannelsCatalogue::currentChanged, this, [this] {
        // Dropped ("Actualizar"): asked for again when a list is shown next.
        if (!everyChannel().current())
            m_fetchAsked = false;
        emit listChanged();
    });
}

SavedChannels *SavedChannelLists::listOf(const QString &id) const
{
    if (id == kFavouritesId)
        return &favourites();
    if (id == kRecentId)
        return &recent();
    return nullptr;
}

LiveCategoryList SavedChannelLists::withLists(const LiveCategoryList &portal) const
{
    // withLists() is const, but it may be the first call the view makes, so the connections made
    // by watch() have to be set up here too.
    const_cast<SavedChannelLists *>(this)->watch();
    LiveCategoryList out;
    out.reserve(portal.size() + 2);
    // A list without channels gets no entry: with 0 favourites and 3 recent channels the column is
    // "Recientes" followed by the portal's categories.
    if (favourites().count() > 0)
        out.append({kFavouritesId, QStringLiteral("Favoritos")});
    if (recent().count() > 0)
        out.append({kRecentId, QStringLiteral("Recientes")});
    out.append(portal);
    return out;
}

LiveStreamList SavedChannelLists::channelsOf(const QString &id)
{
    watch();
    // Cleared on every call, so gone() describes only the list asked for last, and stays empty for
    // a portal category id.
    m_gone.clear();
    SavedChannels *list = listOf(id);
    if (!list)
        return {};
    const AllChannelsCatalogue::Snapshot all = everyChannel().current();
    // The load's result is ignored here, because the currentChanged connection made in watch() is
    // what emits listChanged().
    if (!all && !m_fetchAsked && list->count() > 0) {
        // Which kept channels are gone, and their current names and logos,
        // are known once every channel is; a failed fetch marks none gone.
        m_fetchAsked = true;
        everyChannel().load(this, [](LoadResult<AllChannelsCatalogue::Snapshot>) {});
    }
    LiveStreamList out;
    // While no snapshot exists, resolve() is given a null pointer.
    const QList<SavedChannel> resolved = list->resolve(all.get());
    out.reserve(resolved.size());
    for (const SavedChannel &saved : resolved) {
        if (saved.gone)
            m_gone.insert(saved.channel.streamId);
        out.append(saved.channel);
    }
    return out;
}

bool SavedChannelLists::isFavourite(const QString &streamId) const { return favourites().contains(streamId); }

void SavedChannelLists::toggleFavourite(const LiveStream &channel)
{
    watch();
    const bool was = favourites().contains(channel.streamId);
    const bool added = favourites().toggle(channel);
    // When toggle() returns the state the channel already had, nothing changed, so no message is
    // shown.
    if (added == was)
        return; // no account to keep it for
    m_context.navigator().showMessage(added ? QStringLiteral("Añadido a favoritos")
                                            : QStringLiteral("Quitado de favoritos"),
                                      kMessageMs);
}

bool SavedChannelLists::moveFavourite(const QString &streamId, int step)
{
    watch();
    // Any step that is not negative, 0 included, moves the favourite down.
    return step < 0 ? favourites().moveUp(streamId) : favourites().moveDown(streamId);
}

bool SavedChannelLists::remove(const QString &id, const QString &streamId)
{
    watch();
    SavedChannels *list = listOf(id);
    // An id that names neither list returns false and changes nothing.
    return list && list->remove(streamId);
}

void SavedChannelLists::clearRecent()
{
    watch();
    recent().clear();
}

} // namespace orvo
