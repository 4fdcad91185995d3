#include "features/auth/presentation/screens/splash_screen_state.h"

#include "core/platform/navigator.h"
#include "core/providers/app_providers.h"
#include "features/auth/domain/auth_repository.h"

namespace orvo {

void SplashScreenState::checkSession()
{
    AppProviders *scope = AppProviders::current();
    if (!scope)
        return;
    // The check reads the in-memory store only; the answer is immediate.
    const bool stored = scope->authRepository().hasStoredCredentials();
    scope->navigator().replace(stored ? QStringLiteral("HomeScreen") : QStringLiteral("LoginScreen"));
}

} // namespace orvo
