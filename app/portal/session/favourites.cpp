/*
 * Keeps the favourite channels in the saved-channels list under the favourites prefix, saving
 * after each change that succeeds. toggle removes first and adds only when nothing was removed.
 */
#include "portal/session/favourites.h"

#include "portal/session/session_keys.h"

namespace orvo {

Favourites::Favourites(PreferencesStore &prefs, QObject *parent)
    : SavedChannels(prefs, keys::kFavouritesPrefix, QStringLiteral("Favoritos"), parent)
{
}

bool Favourites::add(const LiveStream &channel)
{
    LiveStreamList *l = list();
    if (!l || channel.streamId.isEmpty() || contains(channel.streamId))
        return false;
    l->append(channel);
    noteAdded(channel.streamId);
    save();
    return true;
}

bool Favourites::toggle(const LiveStream &channel)
{
    if (remove(channel.streamId))
        return false;
    return add(channel);
}

bool Favourites::moveUp(const QString &streamId) { return move(streamId, -1); }

bool Favourites::moveDown(const QString &streamId) { return move(streamId, +1); }

bool Favourites::move(const QString &streamId, int step)
{
    const qsizetype from = position(streamId);
    const qsizetype to = from + step;
    LiveStreamList *l = list();
    // Example: moveDown on the last of 3 gives to = 3 and is refused; an absent id gives from =
    // -1.
    if (from < 0 || to < 0 || to >= l->size())
        return false;
    l->move(from, to);
    save();
    return true;
}

} // namespace orvo
