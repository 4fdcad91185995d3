#pragma once
// The catalogue calls of the provider API. Every call reads the session
// afresh from the preferences store; nothing is cached. Transport failures
// and unexpected shapes give empty lists; only a malformed logo field and a
// session value of the wrong type reach the caller as errors. A channel list
// asked for one category keeps only the entries that do not say they belong
// to another (some servers ignore the category and answer everything).
#include "portal/catalogue/live_repository.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace orvo {

class LiveRepositoryImpl final : public LiveRepository
{
public:
    using Query = QList<QPair<QString, QString>>;

    LiveRepositoryImpl(HttpClient &httpClient, PreferencesStore &prefs, SecretProtection &secrets);

    // The whole answer must have arrived this long after the start: a 50 MB
    // catalogue on a slow line takes a while, an endless trickle never ends.
    static constexpr int kDeadlineMs = 120000;
    // Test seam: a shorter deadline so an endless trickle is seen quickly.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }

    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override;
    void getLiveStreams(const QString &categoryId, QObject *context,
                        std::function<void(LoadResult<LiveStreamList>)> done) override;

    // Exposed for tests: the address a call goes to (empty without a stored
    // server address).
    QUrl requestUrl(const QString &action, const Query &query = {}) const;

private:
    // One GET of the provider API, with the password opened on a worker;
    // reading the rest of the session may throw. `done` gets the JSON answer's bytes,
    // undecoded (the answers are decoded straight into entities, off the UI
    // thread), or nothing (no address, transport failure, status >= 500, a
    // text body). An empty JSON body gives empty bytes.
    void fetch(const QString &action, const Query &query, QObject *context,
              std::function<void(std::optional<QByteArray>)> done);

    void send(const QUrl &url, const QString &action, QObject *context,
              std::function<void(std::optional<QByteArray>)> done);

    HttpClient &m_httpClient;
    PreferencesStore &m_prefs;
    SecretProtection &m_secrets;
    int m_deadlineMs = kDeadlineMs;
};

} // namespace orvo
