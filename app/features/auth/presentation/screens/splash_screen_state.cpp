#include "features/auth/presentation/screens/splash_screen_state.h"

#include "core/platform/navigator.h"
#include "core/providers/platform_providers.h"
#include "accounts/account_providers.h"
#include "accounts/account_store.h"
#include "core/platform/log.h"
#include "features/auth/presentation/screens/first_frame.h"

#include <QFileInfo>

namespace orvo {

void SplashScreenState::setMounted(bool mounted)
{
    if (m_mounted == mounted)
        return;
    m_mounted = mounted;
    emit mountedChanged();
}

void SplashScreenState::start(QQuickItem *view)
{
    if (m_started)
        return;
    m_started = true;
    if (ProviderScope *scope = providers())
        scope->read(navigatorProvider).prepare(nextScreen(*scope));
    runAfterFirstFrame(view, this, [this] { checkSession(); });
}

QString SplashScreenState::nextScreen(ProviderScope &scope) const
{
    // The check reads the in-memory store only; the answer is immediate.
    // The last account used is the one in use.
    const bool stored = scope.read(accountStoreProvider).current().has_value();
    return stored ? QStringLiteral("HomeScreen") : QStringLiteral("LoginScreen");
}

void SplashScreenState::checkSession()
{
    ProviderScope *scope = providers();
    if (!scope)
        return;
    // Started with a playlist (a double-click on an .m3u file): its account
    // comes into use first, added when there is none for it yet.
    const QString playlist = scope->read(launchPlaylistProvider).trimmed();
    if (!playlist.isEmpty() && !m_launchHandled) {
        m_launchHandled = true;
        const QString local = AccountStore::comparableAddress(playlist);
        if (local.startsWith(QLatin1Char('/')) && !QFileInfo::exists(local)) {
            log(QStringLiteral("❌ No se encontró la lista: ") + maskSecrets(playlist));
            scope->read(navigatorProvider).showMessage(QStringLiteral("No se encontró el archivo de la lista."), 4000);
        } else {
            scope->read(accountStoreProvider).useOrAddPlaylist(playlist, this, [this](const QString &) { checkSession(); });
            return;
        }
    }
    const QString next = nextScreen(*scope);
    if (!m_mounted)
        return;
    scope->read(navigatorProvider).replace(next);
}

} // namespace orvo
