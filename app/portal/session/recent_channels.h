#pragma once
// The channels the signed-in account watched last ("Recientes"), most recent
// first, each once. What counts as watched is decided by whoever records
// (see RecentChannelRecorder: ten seconds of picture).
#include "portal/session/saved_channels.h"

namespace orvo {

class RecentChannels final : public SavedChannels
{
    Q_OBJECT
public:
    static constexpr int kMaxCount = 50;

    explicit RecentChannels(PreferencesStore &prefs, QObject *parent = nullptr);

    // Puts the channel first, as it is now (taking it from where it was);
    // the oldest beyond kMaxCount go. Nothing without a stored session.
    void record(const LiveStream &channel);
};

} // namespace orvo
