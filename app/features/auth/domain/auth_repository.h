#pragma once
// Login against the portal's provider API and the stored session.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace orvo {

class HttpClient;
class PreferencesStore;
class SecretProtection;

// Session keys of the preferences store.
namespace keys {
inline constexpr const char *kAuthAlias = "orvo_auth_alias";
inline constexpr const char *kAuthUsername = "orvo_auth_username";
inline constexpr const char *kAuthPassword = "orvo_auth_password";
inline constexpr const char *kAuthDns = "orvo_auth_dns";
inline constexpr const char *kIsLoggedIn = "orvo_is_logged_in";
// The account's allowed_output_formats (a JSON list of texts); absent in
// sessions stored by earlier versions and when the portal sent none.
inline constexpr const char *kAuthAllowedOutputFormats = "orvo_auth_allowed_output_formats";
// The category the home screen showed last, so the next start opens on it;
// it belongs to the session and goes with it at logout.
inline constexpr const char *kLastCategoryId = "orvo_last_category_id";
} // namespace keys

class AuthRepository
{
public:
    virtual ~AuthRepository() = default;
    // Never fails to its caller: `done(true)` when the portal accepted the
    // credentials and the session was stored. `done` is dropped when
    // `context` is gone.
    virtual void login(const QString &alias, const QString &dns, const QString &password,
                       const QString &username, QObject *context, std::function<void(bool)> done) = 0;
    virtual void logout(QObject *context, std::function<void()> done) = 0;
    virtual bool hasStoredCredentials() const = 0;
};

std::unique_ptr<AuthRepository> makeAuthRepository(HttpClient &http, PreferencesStore &prefs,
                                                   SecretProtection &secrets);

} // namespace orvo
