#pragma once
// The signed-in account's favourite channels ("Favoritos"), in the order they
// were added, which the user may change one step at a time.
#include "portal/session/saved_channels.h"

namespace orvo {

class Favourites final : public SavedChannels
{
    Q_OBJECT
public:
    explicit Favourites(PreferencesStore &prefs, QObject *parent = nullptr);

    // Adds the channel at the end, as it is now; false when it is one
    // already, or without a stored session.
    bool add(const LiveStream &channel);
    // Adds it, or removes it when it is one; whether it is one afterwards.
    bool toggle(const LiveStream &channel);
    // One place earlier or later in the list; false at the end it moves
    // towards, or for a channel that is no favourite.
    bool moveUp(const QString &streamId);
    bool moveDown(const QString &streamId);

private:
    bool move(const QString &streamId, int step);
};

} // namespace orvo
