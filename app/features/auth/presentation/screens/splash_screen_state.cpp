#include "features/auth/presentation/screens/splash_screen_state.h"

#include "core/platform/navigator.h"
#include "core/providers/platform_providers.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "features/auth/presentation/screens/first_frame.h"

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
    const bool stored = scope.read(authRepositoryProvider).hasStoredCredentials();
    return stored ? QStringLiteral("HomeScreen") : QStringLiteral("LoginScreen");
}

void SplashScreenState::checkSession()
{
    ProviderScope *scope = providers();
    if (!scope)
        return;
    const QString next = nextScreen(*scope);
    if (!m_mounted)
        return;
    scope->read(navigatorProvider).replace(next);
}

} // namespace orvo
