// Placeholder until the account repository lands.
#include "features/auth/domain/auth_repository.h"

namespace orvo {
namespace {
// Stands in for the portal login: login always reports failure, logout completes at once, and no
// credentials are ever stored. No request is made.
class PendingAuthRepository final : public AuthRepository
{
public:
    // Ignores all arguments, including the context, and calls done synchronously with false when
    // one is given.
    void login(const QString &, const QString &, const QString &, const QString &, QObject *,
               std::function<void(bool)> done) override { if (done) done(false); }
    void logout(QObject *, std::function<void()> done) override { if (done) done(); }
    bool hasStoredCredentials() const override { return false; }
};
} // namespace
// Accepts the HTTP client, preferences and secret protection but uses none of them.
std::unique_ptr<AuthRepository> makeAuthRepository(HttpClient &, PreferencesStore &, SecretProtection &)
{
    return std::make_unique<PendingAuthRepository>();
}
} // namespace orvo
