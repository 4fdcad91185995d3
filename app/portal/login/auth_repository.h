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

// What became of a login. Every failure has already been logged by the
// repository; the screen decides on `kind`.
struct LoginResult {
    enum class Kind {
        Accepted,         // the portal took the credentials; the session is stored
        BadAddress,       // the server address cannot be used
        NoAnswer,         // transport failure, time-out or an HTTP error status
        UnreadableAnswer, // no JSON object (empty, text, another kind, malformed)
        Refused,          // the portal answered, without accepting the credentials
    };
    Kind kind = Kind::Accepted;
    QString message; // why it failed, password masked; empty when accepted
    bool ok() const { return kind == Kind::Accepted; }
};

class AuthRepository
{
public:
    virtual ~AuthRepository() = default;
    // Never throws to its caller; `done` gets the outcome on a later turn of
    // the event loop and is dropped when `context` is gone.
    virtual void login(const QString &alias, const QString &dns, const QString &password,
                       const QString &username, QObject *context, std::function<void(const LoginResult &)> done) = 0;
    virtual void logout(QObject *context, std::function<void()> done) = 0;
    virtual bool hasStoredCredentials() const = 0;
};

std::unique_ptr<AuthRepository> makeAuthRepository(HttpClient &http, PreferencesStore &prefs,
                                                   SecretProtection &secrets);

} // namespace orvo
