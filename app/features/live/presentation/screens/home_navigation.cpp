#include "features/live/presentation/screens/home_navigation.h"

#include "core/platform/navigator.h"
#include "core/platform/scheduler.h"
#include "features/live/presentation/screens/channel_grid.h"
#include "features/live/presentation/screens/home_screen_context.h"
#include "features/player/domain/playback_args.h"
#include "accounts/account_store.h"
#include "portal/login/auth_repository.h"

namespace orvo {

HomeNavigation::HomeNavigation(HomeScreenContext &context, ChannelGrid &grid, QObject *parent)
    : QObject(parent), m_context(context), m_grid(grid)
{
}

void HomeNavigation::openPlayer(const LiveStream &channel, const LiveStreamList &channels)
{
    if (channels.isEmpty())
        return;
    m_context.clearFocus();
    const PlaybackArgs args(channel, channels);
    m_context.navigator().push(
        QStringLiteral("PlayerScreen"), {{QStringLiteral("args"), QVariant::fromValue(args)}}, this,
        [this](const QVariant &result) { m_grid.returnFromPlayer(result); }, QStringLiteral("player_") + channel.streamId);
}

void HomeNavigation::openGuide(const LiveStreamList &channels, const LiveStream &channel, const QString &title)
{
    m_context.clearFocus();
    const PlaybackArgs args(channel, channels);
    m_context.navigator().push(QStringLiteral("GuideScreen"),
                               {{QStringLiteral("args"), QVariant::fromValue(args)}, {QStringLiteral("title"), title}},
                               this, [this](const QVariant &) { emit guideClosed(); }, QStringLiteral("guide"));
}

void HomeNavigation::back()
{
    const qint64 now = m_context.scheduler().nowMs();
    if (!m_lastBackPress || now - *m_lastBackPress > kBackWindowMs) {
        m_lastBackPress = now;
        m_context.navigator().showMessage(QStringLiteral("Presiona ATRÁS de nuevo para salir"), kBackWindowMs, true);
        return;
    }
    m_context.navigator().requestQuit();
}

void HomeNavigation::logout()
{
    // Leaving the account in use is removing it ("Eliminar"): its session
    // goes, then its entry; the most recently used other opens, or the form
    // to add one when none is left.
    m_context.clearFocus();
    m_context.accounts().logout(this, [this] {
        AccountStore &store = m_context.accountStore();
        if (const std::optional<Account> current = store.current())
            store.remove(current->id);
        const QString next = store.isEmpty() ? QStringLiteral("LoginScreen") : QStringLiteral("HomeScreen");
        // One turn of the event loop first; the whole stack is replaced, so
        // nothing touches this screen afterwards.
        m_context.scheduler().singleShot(0, this, [this, next] { m_context.navigator().replaceAll(next); });
    });
}

} // namespace orvo
