#pragma once
// Channel numbers typed on a screen (home, player): the entry box, and once
// a number is entered the channel that carries it, from the channels in
// view first, else from every channel of the portal. A channel found in
// view is opened with that list; one found elsewhere with its category (so
// zapping on from it runs through its neighbours). An unknown number shows
// "No existe el canal N" for a moment.
#include "portal/catalogue/live_entities.h"
#include "shared/channel_number_entry.h"

#include <QObject>
#include <functional>

namespace orvo {

class AllChannelsCatalogue;
class Navigator;

class ChannelNumberZap : public QObject
{
    Q_OBJECT
public:
    static constexpr int kUnknownMessageMs = 2500;

    // The screen's services, read on each use (a screen gets them after it
    // is made).
    struct Services {
        std::function<Scheduler &()> clock;
        std::function<AllChannelsCatalogue &()> everyChannel;
        std::function<Navigator &()> navigator;
    };
    // `inView`: the channels in view when a number is entered; `open` plays
    // a channel with the list to zap through.
    ChannelNumberZap(Services services, std::function<LiveStreamList()> inView,
                     std::function<void(const LiveStream &, const LiveStreamList &)> open, QObject *parent = nullptr);

    ChannelNumberEntry &entry() { return m_entry; }

private:
    void find(int number);

    Services m_services;
    std::function<LiveStreamList()> m_inView;
    std::function<void(const LiveStream &, const LiveStreamList &)> m_open;
    ChannelNumberEntry m_entry;
};

} // namespace orvo
