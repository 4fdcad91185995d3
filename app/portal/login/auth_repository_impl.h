#pragma once
#include "portal/login/auth_repository.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace orvo {

struct HttpResult;

class AuthRepositoryImpl final : public AuthRepository
{
public:
    AuthRepositoryImpl(HttpClient &httpClient, PreferencesStore &prefs, SecretProtection &secrets);
    ~AuthRepositoryImpl() override;

    void login(const QString &alias, const QString &dns, const QString &password, const QString &username,
               QObject *context, std::function<void(const LoginResult &)> done) override;
    void logout(QObject *context, std::function<void()> done) override;
    bool hasStoredCredentials() const override;

    // The player-API address ("scheme://host[:port]/player_api.php") for a
    // server address as the user typed it, or none when it is unusable.
    static std::optional<QString> playerApiUrl(const QString &raw);
    // Percent-encoding of a query value: UTF-8 bytes, letters, digits and
    // - _ . ! ~ * ' ( ) kept, everything else as upper-case %XX.
    static QString encodeUriComponent(const QString &value);

    // Send and receive time-outs of the login request.
    static constexpr int kRequestTimeoutMs = 10000;
    // The whole login answer must have arrived this long after the start,
    // however steadily it trickles in; an honest portal answers in seconds.
    static constexpr int kDeadlineMs = 30000;
    // A text answer is shown in the log up to this many characters.
    static constexpr int kMaxShownTextLength = 200;
    // Test seams: shorter time-outs so a stalled portal is seen quickly.
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }

private:
    struct Attempt;
    // What an answer that accepts the credentials tells about the account.
    struct Accepted {
        std::optional<QStringList> allowedOutputFormats; // none: the answer had no list
    };
    void finishLogin(const std::shared_ptr<Attempt> &attempt, const HttpResult &result);
    // The outcome of the answer; `account` is filled in when it is accepted.
    LoginResult judge(const Attempt &attempt, const HttpResult &result, Accepted &account);
    void storeSession(const Attempt &attempt, const QString &protectedPassword, const Accepted &account);

    HttpClient &m_httpClient;
    PreferencesStore &m_prefs;
    SecretProtection &m_secrets;
    // Context of the HTTP continuations: a login finishes (and stores the
    // session) even when the caller is gone; only its `done` is dropped.
    QObject m_lifetime;
    int m_requestTimeoutMs = kRequestTimeoutMs;
    int m_deadlineMs = kDeadlineMs;
};

} // namespace orvo
