#include "features/auth/presentation/screens/splash_screen_state.h"

#include "core/platform/navigator.h"
#include "core/providers/app_providers.h"
#include "features/auth/domain/auth_repository.h"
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
    runAfterFirstFrame(view, this, [this] { checkSession(); });
}

void SplashScreenState::checkSession()
{
    AppProviders *scope = AppProviders::current();
    if (!scope)
        return;
    // The check reads the in-memory store only; the answer is immediate.
    const bool stored = scope->authRepository().hasStoredCredentials();
    if (!m_mounted)
        return;
    scope->navigator().replace(stored ? QStringLiteral("HomeScreen") : QStringLiteral("LoginScreen"));
}

} // namespace orvo
