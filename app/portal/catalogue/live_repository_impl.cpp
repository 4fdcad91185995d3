#include "portal/catalogue/live_repository_impl.h"

#include "core/platform/guarded.h"
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/off_thread.h"
#include "core/platform/preferences_store.h"
#include "portal/catalogue/live_answer.h"
#include "portal/login/auth_repository.h"
#include "portal/provider_request.h"


namespace orvo {

namespace {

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

QUrl LiveRepositoryImpl::requestUrl(const QString &action, const Query &query) const
{
    return provider_api::requestUrl(m_prefs, m_secrets, action, query);
}

void LiveRepositoryImpl::fetch(const QString &action, const Query &query, QObject *context,
                              std::function<void(std::optional<QByteArray>)> done)
{
    // Reading the session may throw (a value of the wrong type): that error
    // belongs to the caller, so it is raised before the guarded request.
    provider_api::requestUrlLater(m_prefs, m_secrets, action, query, context,
                                  [this, context, action, done = std::move(done)](QUrl url) mutable {
                                      if (url.isEmpty())
                                          done(std::nullopt);
                                      else
                                          send(url, action, context, std::move(done));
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
        fetch(QStringLiteral("get_live_categories"), {}, context,
             [context, done](std::optional<QByteArray> answer) mutable {
                 // The answer is decoded and released on the worker.
                 runOffThread<R>(context, [answer = std::move(answer)]() mutable {
                     return decoded(QStringLiteral("get_live_categories"),
                                    answer ? categoriesFromAnswer(std::move(*answer))
                                           : DecodedAnswer<LiveCategoryList>());
                 }, std::move(done));
             });
    } catch (const std::exception &e) {
        deliverLater<R>(context, std::move(done), R{{}, LoadError::UnreadableSession, QString::fromUtf8(e.what())});
    }
}

void LiveRepositoryImpl::getLiveStreams(const QString &categoryId, QObject *context,
                                        std::function<void(LoadResult<LiveStreamList>)> done)
{
    using R = LoadResult<LiveStreamList>;
    try {
        // Without a category the action answers every channel of the portal;
        // an empty category_id could be read as a category of its own.
        const Query query = categoryId.isEmpty() ? Query() : Query{{QStringLiteral("category_id"), categoryId}};
        fetch(QStringLiteral("get_live_streams"), query, context,
             [context, done, categoryId](std::optional<QByteArray> answer) mutable {
                 runOffThread<R>(context, [answer = std::move(answer), categoryId]() mutable {
                     return decoded(QStringLiteral("get_live_streams"),
                                    answer ? streamsFromAnswer(std::move(*answer), categoryId)
                                           : DecodedAnswer<LiveStreamList>());
                 }, std::move(done));
             });
    } catch (const std::exception &e) {
        deliverLater<R>(context, std::move(done), R{{}, LoadError::UnreadableSession, QString::fromUtf8(e.what())});
    }
}

std::unique_ptr<LiveRepository> makeLiveRepository(HttpClient &http, PreferencesStore &prefs,
                                                   SecretProtection &secrets)
{
    return std::make_unique<LiveRepositoryImpl>(http, prefs, secrets);
}

} // namespace orvo
