#pragma once
// Login against the portal's provider API and the stored session.
#include "portal/session/session_keys.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace orvo {

class HttpClient;
class PreferencesStore;
class SecretProtection;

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
