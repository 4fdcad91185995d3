#include "features/auth/presentation/screens/splash_screen_state.h"

#include "core/platform/navigator.h"
#include "core/providers/platform_providers.h"
#include "accounts/account_providers.h"
#include "accounts/account_store.h"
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
    ProviderScope *scope = providers();
    if (!scope)
        return;
    // The check reads the in-memory store only; the answer is immediate.
    // The last account used is the one in use.
    const bool stored = scope->read(accountStoreProvider).current().has_value();
    if (!m_mounted)
        return;
    scope->read(navigatorProvider).replace(stored ? QStringLiteral("HomeScreen") : QStringLiteral("LoginScreen"));
}

} // namespace orvo
