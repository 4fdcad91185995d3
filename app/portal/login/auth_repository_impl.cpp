#include "portal/login/auth_repository_impl.h"

#include "core/platform/bounded_json.h"
#include "core/platform/guarded.h"
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/off_thread.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/login/auth_response.h"
#include "portal/provider_api.h"

#include <QTimer>
#include <QUrl>

namespace orvo {

namespace {

QString kindName(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::array: return QStringLiteral("list");
    case nlohmann::json::value_t::boolean: return QStringLiteral("boolean");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return QStringLiteral("integer");
    case nlohmann::json::value_t::number_float: return QStringLiteral("real number");
    case nlohmann::json::value_t::string: return QStringLiteral("text");
    case nlohmann::json::value_t::null: return QStringLiteral("null");
    default: return QString::fromLatin1(value.type_name());
    }
}

// The answer's body as the log shows it: cut and masked.
QString bodyForLog(const HttpBody &body, const SecretMask &mask)
{
    switch (body.kind) {
    case HttpBody::Kind::Json:
        return body.json ? jsonForLog(*body.json, body.byteSize, mask) : QStringLiteral("null");
    case HttpBody::Kind::Text:
        return clipForLog(body.text, body.text.size() > kMaxLoggedTextLength ? body.byteSize : -1, mask);
    case HttpBody::Kind::None:
        break;
    }
    return QStringLiteral("null");
}

} // namespace

struct AuthRepositoryImpl::Attempt {
    QString alias;
    QString username;
    QString password;
    QString encodedPassword;
    QString baseUrl;
    Guarded<const LoginResult &> done;

    // Portal answers and transport errors may quote the request address or
    // echo the credentials back: neither may put the password on the log.
    // Outside text is cut before it is masked (see clipForLog).
    QString forLog(const QString &text) const { return clipForLog(text, -1, mask()); }
    SecretMask mask() const
    {
        return [this](const QString &text) { return hidePassword(text); };
    }
    QString hidePassword(const QString &text) const
    {
        QString out = maskSecrets(text);
        const QString mask = QLatin1String(kSecretMask);
        if (!password.isEmpty())
            out.replace(password, mask);
        if (!encodedPassword.isEmpty() && encodedPassword != password)
            out.replace(encodedPassword, mask);
        return out;
    }
};

AuthRepositoryImpl::AuthRepositoryImpl(HttpClient &httpClient, PreferencesStore &prefs, SecretProtection &secrets)
    : m_httpClient(httpClient), m_prefs(prefs), m_secrets(secrets)
{
}

AuthRepositoryImpl::~AuthRepositoryImpl() = default;

std::optional<QString> AuthRepositoryImpl::playerApiUrl(const QString &raw)
{
    QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Case-sensitive on purpose: "HTTP://x" is not taken for a scheme.
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        text.prepend(QLatin1String("http://"));
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);

    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    if (parsed.host().isEmpty())
        return std::nullopt;

    // Only scheme, host and a non-default port survive; QUrl gives scheme and
    // host in lower case (international names in their ASCII form).
    QUrl out;
    out.setScheme(parsed.scheme());
    out.setHost(parsed.host());
    const int port = parsed.port();
    const int defaultPort = parsed.scheme() == QLatin1String("https") ? 443 : 80;
    if (port >= 0 && port != defaultPort)
        out.setPort(port);
    out.setPath(provider_api::path());
    return out.toString(QUrl::FullyEncoded);
}

QString AuthRepositoryImpl::encodeUriComponent(const QString &value)
{
    // QUrl keeps the unreserved set (letters, digits, - . _ ~) by itself and
    // writes upper-case hexadecimal digits.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!*'()")));
}

void AuthRepositoryImpl::login(const QString &alias, const QString &dns, const QString &password,
                               const QString &username, QObject *context,
                               std::function<void(const LoginResult &)> done)
{
    const QString trimmedAlias = alias.trimmed();
    const QString trimmedUser = username.trimmed();
    const QString trimmedPassword = password.trimmed();

    const std::optional<QString> apiUrl = playerApiUrl(dns);
    if (!apiUrl) {
        // Answered on the next turn of the event loop like every other outcome.
        Guarded<const LoginResult &> reply(context, std::move(done));
        QTimer::singleShot(0, context ? context : &m_lifetime, [reply] {
            reply(LoginResult{LoginResult::Kind::BadAddress, QStringLiteral("unusable server address")});
        });
        return;
    }

    QString baseUrl = *apiUrl;
    const QString apiPath = provider_api::path();
    baseUrl.remove(baseUrl.indexOf(apiPath), apiPath.size());

    const QString encodedUser = encodeUriComponent(trimmedUser);
    const QString encodedPassword = encodeUriComponent(trimmedPassword);
    const QString prefix = provider_api::address(baseUrl) + QStringLiteral("?username=") + encodedUser
        + QStringLiteral("&password=");
    const QString requestUrl = prefix + encodedPassword;

    // The mask goes in by construction: a password may hold characters that
    // end a query value for a pattern-based mask.
    log(QStringLiteral("🔥 INTENTANDO URL COMPLETA: ") + maskSecrets(prefix + QLatin1String(kSecretMask)));

    auto attempt = std::make_shared<Attempt>(Attempt{trimmedAlias, trimmedUser, trimmedPassword, encodedPassword,
                                                     baseUrl, Guarded<const LoginResult &>(context, std::move(done))});

    HttpRequestOptions options;
    options.headers = {{QByteArrayLiteral("User-Agent"), provider_api::userAgent().toUtf8()}};
    options.expectJson = true;
    // Client errors (4xx) carry a body worth parsing; server errors do not.
    options.validateStatus = [](int status) { return status > 0 && status < 500; };
    options.sendTimeoutMs = m_requestTimeoutMs;
    options.receiveTimeoutMs = m_requestTimeoutMs;
    options.deadlineMs = m_deadlineMs;

    m_httpClient.get(QUrl::fromEncoded(requestUrl.toUtf8(), QUrl::StrictMode), options, &m_lifetime,
                    [this, attempt](HttpResult result) {
                        finishLogin(attempt, result);
                        releaseBody(std::move(result.body));
                    });
}

void AuthRepositoryImpl::finishLogin(const std::shared_ptr<Attempt> &attempt, const HttpResult &result)
{
    Accepted account;
    LoginResult outcome;
    try {
        outcome = judge(*attempt, result, account);
    } catch (const std::exception &e) {
        const QString cause = attempt->forLog(QString::fromUtf8(e.what()));
        log(QStringLiteral("❌ ERROR: ") + cause);
        outcome = LoginResult{LoginResult::Kind::UnreadableAnswer, cause};
    }
    if (!outcome.ok()) {
        attempt->done(outcome);
        return;
    }
    // The password is sealed on a worker: the key may come from a keyring
    // that is slow to answer or waits to be unlocked. The session is then
    // stored, and the login is done once that write has finished (its
    // outcome is not examined).
    SecretProtection *const keys = &m_secrets;
    runOffThread<QString>(
        &m_lifetime, [keys, password = attempt->password] { return keys->protect(password); },
        [this, attempt, account](QString sealed) {
            storeSession(*attempt, sealed, account);
            Guarded<const LoginResult &> done = attempt->done;
            m_prefs.whenWritten(&m_lifetime, [done](bool) { done(LoginResult{}); });
        });
}

LoginResult AuthRepositoryImpl::judge(const Attempt &attempt, const HttpResult &result, Accepted &account)
{
    using Kind = LoginResult::Kind;
    if (!result.ok) {
        // An answer that arrived but cannot be read is no transport failure.
        const bool unreadable = result.errorKind == HttpError::BadJson || result.errorKind == HttpError::TooDeep
            || result.errorKind == HttpError::TooLarge || result.errorKind == HttpError::Decompression;
        if (result.hasResponse) {
            log(QStringLiteral("❌ STATUS CODE: ") + QString::number(result.status));
            log(QStringLiteral("❌ DATOS RESPUESTA: ") + bodyForLog(result.body, attempt.mask()));
            return {Kind::NoAnswer, QStringLiteral("HTTP %1").arg(result.status)};
        }
        const QString cause = attempt.forLog(result.error);
        log(QStringLiteral("❌ ERROR: ") + cause);
        return {unreadable ? Kind::UnreadableAnswer : Kind::NoAnswer, cause};
    }

    const HttpBody &body = result.body;
    const bool noValue = body.kind == HttpBody::Kind::None
        || (body.kind == HttpBody::Kind::Json && (!body.json || body.json->is_null()));
    if (noValue)
        return {Kind::UnreadableAnswer, QStringLiteral("empty answer")};

    if (body.kind == HttpBody::Kind::Text || body.json->is_string()) {
        // Only the start of a long text is ever looked at, wide enough for
        // the mask to see a password that runs across the cut whole.
        constexpr qsizetype kWindow = kMaxShownTextLength + kMaskWindowMargin;
        bool cut = false;
        const QString text = body.kind == HttpBody::Kind::Text ? body.text.left(kWindow)
                                                               : jsonTextForm(*body.json, 3 * kWindow, &cut);
        const bool isLong = cut || (body.kind == HttpBody::Kind::Text ? body.text.size() : text.size())
                > kMaxShownTextLength;
        const QString masked = attempt.hidePassword(text);
        const QString shown = isLong ? masked.left(kMaxShownTextLength) + QStringLiteral("...") : masked;
        log(QStringLiteral("❌ El servidor devolvió texto en lugar de JSON: ") + shown);
        return {Kind::UnreadableAnswer, QStringLiteral("text instead of JSON")};
    }

    const nlohmann::json &json = *body.json;
    if (!json.is_object()) {
        log(QStringLiteral("❌ Respuesta no es un mapa JSON: ") + kindName(json));
        return {Kind::UnreadableAnswer, QStringLiteral("JSON ") + kindName(json) + QStringLiteral(" instead of an object")};
    }

    AuthResponse response;
    try {
        response = AuthResponse::fromJson(body.json);
    } catch (const std::exception &e) {
        const QString cause = attempt.forLog(QString::fromUtf8(e.what()));
        log(QStringLiteral("❌ ERROR PARSEANDO JSON: ") + cause);
        return {Kind::UnreadableAnswer, cause};
    }
    if (response.auth != 1 || !response.userInfoJson)
        return {Kind::Refused, QStringLiteral("credentials not accepted")};

    if (response.userInfo)
        account.allowedOutputFormats = response.userInfo->allowedOutputFormats;
    return {};
}

void AuthRepositoryImpl::storeSession(const Attempt &attempt, const QString &protectedPassword,
                                      const Accepted &account)
{
    // Written in this order, in one rewrite of the file; a failed disk write
    // still leaves the session in memory for the rest of the run. The formats
    // go before the address and the flag, so a session never pairs with
    // another account's formats.
    m_prefs.setString(QLatin1String(keys::kAuthAlias), attempt.alias);
    m_prefs.setString(QLatin1String(keys::kAuthUsername), attempt.username);
    m_prefs.setString(QLatin1String(keys::kAuthPassword), protectedPassword);
    const QLatin1String formatsKey(keys::kAuthAllowedOutputFormats);
    if (account.allowedOutputFormats) {
        nlohmann::json formats = nlohmann::json::array();
        for (const QString &format : *account.allowedOutputFormats)
            formats.push_back(format.toStdString());
        m_prefs.setRaw(formatsKey, formats);
    } else if (m_prefs.contains(formatsKey)) {
        m_prefs.remove(formatsKey);
    }
    m_prefs.setString(QLatin1String(keys::kAuthDns), attempt.baseUrl);
    m_prefs.setBool(QLatin1String(keys::kIsLoggedIn), true);
}

void AuthRepositoryImpl::logout(QObject *context, std::function<void()> done)
{
    for (const char *key : {keys::kAuthAlias, keys::kAuthUsername, keys::kAuthPassword,
                            keys::kAuthAllowedOutputFormats, keys::kAuthDns, keys::kIsLoggedIn})
        m_prefs.remove(QLatin1String(key));
    // Where the user left the home screen belongs to the session too.
    if (m_prefs.contains(QLatin1String(keys::kLastCategoryId)))
        m_prefs.remove(QLatin1String(keys::kLastCategoryId));
    Guarded<> reply(context, std::move(done));
    m_prefs.whenWritten(context ? context : &m_lifetime, [reply](bool) { reply(); });
}

bool AuthRepositoryImpl::hasStoredCredentials() const
{
    try {
        const bool loggedIn = m_prefs.getBool(QLatin1String(keys::kIsLoggedIn)).value_or(false);
        const std::optional<QString> dns = m_prefs.getString(QLatin1String(keys::kAuthDns));
        return loggedIn && dns && !dns->isEmpty();
    } catch (const PreferencesTypeError &) {
        // A hand-edited file with other kinds of values holds no usable session.
        return false;
    }
}

std::unique_ptr<AuthRepository> makeAuthRepository(HttpClient &http, PreferencesStore &prefs,
                                                   SecretProtection &secrets)
{
    return std::make_unique<AuthRepositoryImpl>(http, prefs, secrets);
}

} // namespace orvo
