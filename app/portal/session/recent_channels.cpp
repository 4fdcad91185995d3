/*
 * Keeps the account's last watched channels, newest first, under the recent-channels key.
 */
#include "portal/session/recent_channels.h"

#include "portal/session/session_keys.h"

namespace orvo {

RecentChannels::RecentChannels(PreferencesStore &prefs, QObject *parent)
    : SavedChannels(prefs, keys::kRecentChannelsPrefix, QStringLiteral("Recientes"), parent)
{
}

void RecentChannels::record(const LiveStream &channel)
{
    LiveStreamList *l = list();
    if (!l || channel.streamId.isEmpty())
        return;
    // Taking the channel out of its old place keeps each channel once and moves it to the front
    // with its current details.
    if (const qsizetype at = position(channel.streamId); at >= 0)
        l->removeAt(at);
    l->prepend(channel);
    noteAdded(channel.streamId);
    while (l->size() > kMaxCount) {
        noteRemoved(l->last().streamId);
        l->removeLast();
    }
    save();
}

} // namespace orvo
