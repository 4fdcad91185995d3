#pragma once
// Where the home screen leads: into the player on a channel (with the whole
// list it was chosen from) and back, into the guide and back, out of the
// application on a second back request within two seconds, and on logout
// (the account in use removed) to the next account or to the login screen.
#include "portal/catalogue/live_entities.h"

#include <QObject>
#include <optional>

namespace orvo {

class ChannelGrid;
class HomeScreenContext;

class HomeNavigation : public QObject
{
    Q_OBJECT
public:
    // The second back request within this time closes the application.
    static constexpr int kBackWindowMs = 2000;

    HomeNavigation(HomeScreenContext &context, ChannelGrid &grid, QObject *parent = nullptr);

    // Opens the player on `channel` with `channels` (zapping runs through
    // them all); when it closes, the grid's cursor follows what it showed.
    void openPlayer(const LiveStream &channel, const LiveStreamList &channels);
    // Opens the guide on `channels`, starting on `channel`, titled `title`;
    // guideClosed() follows when it closes.
    void openGuide(const LiveStreamList &channels, const LiveStream &channel, const QString &title);
    // A back request: the first shows how to leave, the second within the
    // window closes the application.
    void back();
    // The account in use is removed ("Eliminar").
    void logout();

signals:
    void guideClosed();

private:
    HomeScreenContext &m_context;
    ChannelGrid &m_grid;
    std::optional<qint64> m_lastBackPress;
};

} // namespace orvo
