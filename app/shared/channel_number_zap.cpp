/*
 * Ties a ChannelNumberEntry to a channel lookup. A number entered in the box goes to find(), which
 * asks the all-channels catalogue for it, preferring the channels in view. The result is opened
 * with the view's list when the channel is in view, or else with its category from the current
 * snapshot. An unknown number shows a message through the navigator.
 */
#include "shared/channel_number_zap.h"

#include "core/platform/navigator.h"
#include "portal/catalogue/all_channels_catalogue.h"

namespace orvo {

ChannelNumberZap::ChannelNumberZap(Services services, std::function<LiveStreamList()> inView,
                                   std::function<void(const LiveStream &, const LiveStreamList &)> open,
                                   QObject *parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_inView(std::move(inView)),
      m_open(std::move(open)),
      m_entry(m_services.clock)
{
    // Each entered number starts a search.
    connect(&m_entry, &ChannelNumberEntry::numberEntered, this, &ChannelNumberZap::find);
}

void ChannelNumberZap::find(int number)
{
    // Captured when the number is entered, so the list opened is the one in view then, even if the
    // view changes before the answer arrives.
    const LiveStreamList inView = m_inView();
    m_services.everyChannel().findChannelNumbered(
        number, inView, this, [this, number, inView](std::optional<LiveStream> found) {
            if (!found) {
                m_services.navigator().showMessage(QStringLiteral("No existe el canal %1").arg(number),
                                                   kUnknownMessageMs);
                return;
            }
            // Matched by stream identifier, so the channel opens with the view's list only when
            // that list holds it.
            for (const LiveStream &c : inView) {
                if (c.streamId == found->streamId) {
                    m_open(*found, inView);
                    return;
                }
            }
            const AllChannelsCatalogue::Snapshot every = m_services.everyChannel().current();
            LiveStreamList category = every ? every->inCategory(found->categoryId) : LiveStreamList();
            // With no snapshot or an empty category, the channel opens on its own.
            if (category.isEmpty())
                category = LiveStreamList{*found};
            m_open(*found, category);
        });
}

} // namespace orvo
