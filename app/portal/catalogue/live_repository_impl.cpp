#include "portal/catalogue/live_repository_impl.h"

#include "core/platform/guarded.h"
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/catalogue/live_answer.h"
#include "portal/login/auth_repository.h"
#include "portal/provider_request.h"
#include "portal/session/stored_session.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace orvo {

namespace {

// Runs `work` on the thread pool and hands its result to `done` on the
// context's thread; dropped when the context is gone. A large answer is
// converted and released off the UI thread this way.
template <typename R>
void runOffThread(QObject *context, std::function<R()> work, std::function<void(R)> done)
{
    auto *watcher = new QFutureWatcher<R>(context);
    QObject::connect(watcher, &QFutureWatcher<R>::finished, watcher, [watcher, done = std::move(done)] {
        R result = watcher->result();
        watcher->deleteLater();
        done(std::move(result));
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// Hands an immediate result over on the next turn of the event loop, so
// that callers always see an asynchronous completion.
template <typename R>
void deliverLater(QObject *context, std::function<void(R)> done, R result)
{
    Guarded<R>(context, std::move(done)).later(std::move(result));
}

// An answer that is no JSON we take gives an empty list; one refused for its
// depth says so, as one refused for its size does.
template <typename List>
LoadResult<List> decoded(const QString &action, DecodedAnswer<List> answer)
{
    if (answer.jsonError == JsonParse::Error::TooDeep)
        log(QStringLiteral("⚠️ Respuesta de %1 descartada: %2").arg(action, clipForLog(answer.message)));
    return std::move(answer.result);
}

} // namespace

LiveRepositoryImpl::LiveRepositoryImpl(HttpClient &httpClient, PreferencesStore &prefs, SecretProtection &secrets)
    : m_httpClient(httpClient), m_prefs(prefs), m_secrets(secrets)
{
}

QString LiveRepositoryImpl::_baseUrl() const { return stored_session::baseUrl(m_prefs); }

QString LiveRepositoryImpl::_username() const { return stored_session::username(m_prefs); }

QString LiveRepositoryImpl::_password() const { return stored_session::password(m_prefs, m_secrets); }

QUrl LiveRepositoryImpl::requestUrl(const QString &action, const Query &query) const
{
    return provider_api::requestUrl(m_prefs, m_secrets, action, query);
}

QUrl LiveRepositoryImpl::buildUrl(const QString &base, const QString &username, const QString &password,
                                  const QString &action, const Query &query)
{
    return provider_api::buildUrl(base, username, password, action, query);
}

void LiveRepositoryImpl::_get(const QString &action, const Query &query, QObject *context,
                              std::function<void(std::optional<QByteArray>)> done)
{
    // Reading the session may throw (a value of the wrong type): that error
    // belongs to the caller, so it is raised before the guarded request.
    const QString base = _baseUrl();
    if (base.isEmpty()) {
        deliverLater<std::optional<QByteArray>>(context, std::move(done), std::nullopt);
        return;
    }
    const QString username = _username();
    const QString stored = stored_session::storedPassword(m_prefs);
    // The password is opened on a worker: the key may come from a keyring
    // that is slow to answer or waits to be unlocked.
    SecretProtection *secrets = &m_secrets;
    runOffThread<QString>(
        context, [secrets, stored] { return stored.isEmpty() ? stored : secrets->unprotect(stored); },
        [this, context, base, username, action, query, done = std::move(done)](QString password) mutable {
            send(buildUrl(base, username, password, action, query), action, context, std::move(done));
        });
}

void LiveRepositoryImpl::send(const QUrl &url, const QString &action, QObject *context,
                              std::function<void(std::optional<QByteArray>)> done)
{
    HttpRequestOptions options = provider_api::requestOptions(m_deadlineMs);
    options.jsonAsBytes = true;
    m_httpClient.get(url, options, context, [action, done = std::move(done)](HttpResult result) mutable {
        // Failures give an empty list without a word, except an answer
        // refused for its size or depth: nobody could tell why the list is
        // empty otherwise.
        if (result.errorKind == HttpError::TooLarge || result.errorKind == HttpError::TooDeep)
            log(QStringLiteral("⚠️ Respuesta de %1 descartada: %2").arg(action, clipForLog(result.error)));
        if (!result.ok || result.body.kind == HttpBody::Kind::Text) {
            releaseBody(std::move(result.body));
            done(std::nullopt);
            return;
        }
        done(std::move(result.body.bytes)); // empty for an empty body
    });
}

void LiveRepositoryImpl::getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done)
{
    using R = LoadResult<LiveCategoryList>;
    try {
        _get(QStringLiteral("get_live_categories"), {}, context,
             [context, done](std::optional<QByteArray> answer) mutable {
                 // The answer is decoded and released on the worker.
                 runOffThread<R>(context, [answer = std::move(answer)]() mutable {
                     return decoded(QStringLiteral("get_live_categories"),
                                    answer ? categoriesFromAnswer(std::move(*answer))
                                           : DecodedAnswer<LiveCategoryList>());
                 }, std::move(done));
             });
    } catch (const std::exception &e) {
        deliverLater<R>(context, std::move(done), R{{}, QString::fromUtf8(e.what())});
    }
}

void LiveRepositoryImpl::getLiveStreams(const QString &categoryId, QObject *context,
                                        std::function<void(LoadResult<LiveStreamList>)> done)
{
    using R = LoadResult<LiveStreamList>;
    try {
        _get(QStringLiteral("get_live_streams"), {{QStringLiteral("category_id"), categoryId}}, context,
             [context, done, categoryId](std::optional<QByteArray> answer) mutable {
                 runOffThread<R>(context, [answer = std::move(answer), categoryId]() mutable {
                     return decoded(QStringLiteral("get_live_streams"),
                                    answer ? streamsFromAnswer(std::move(*answer), categoryId)
                                           : DecodedAnswer<LiveStreamList>());
                 }, std::move(done));
             });
    } catch (const std::exception &e) {
        deliverLater<R>(context, std::move(done), R{{}, QString::fromUtf8(e.what())});
    }
}

std::unique_ptr<LiveRepository> makeLiveRepository(HttpClient &http, PreferencesStore &prefs,
                                                   SecretProtection &secrets)
{
    return std::make_unique<LiveRepositoryImpl>(http, prefs, secrets);
}

} // namespace orvo
