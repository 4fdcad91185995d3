#pragma once
// The player's side of the account's own lists: the top bar's star (the
// current channel as a favourite, added or removed), and what the player
// shows reported to the ten-second rule that makes a channel recent.
#include "portal/catalogue/live_entities.h"

#include <QObject>
#include <memory>
#include <optional>

namespace orvo {

class Favourites;
class PlayerScreenContext;
class RecentChannelRecorder;

class PlayerSavedChannels : public QObject
{
    Q_OBJECT
public:
    explicit PlayerSavedChannels(PlayerScreenContext &context, QObject *parent = nullptr);
    ~PlayerSavedChannels() override;

    // The screen started: its services are there.
    void start();
    bool isFavourite(const QString &streamId) const;
    // The star: adds the channel, or removes it when it is one.
    void toggleFavourite(const LiveStream &channel);
    // What the picture shows now: a channel, or nothing (opening, failed,
    // casting, closed).
    void showing(const std::optional<LiveStream> &channel);

signals:
    void favouritesChanged();

private:
    PlayerScreenContext &m_context;
    std::unique_ptr<RecentChannelRecorder> m_recorder;
};

} // namespace orvo
