#pragma once
// One call of the provider API for the stored session, as the catalogue and
// the programme guide make it: the address with the session's credentials
// and the action's parameters, and the request's options.
#include "core/platform/http_client.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>

namespace orvo {

class PreferencesStore;
class SecretProtection;

namespace provider_api {

using Query = QList<QPair<QString, QString>>;

// The server address followed by the API's path, with `username`,
// `password` and `action` first and then the entries of `query` (one whose
// key is already there replaces its value), every value percent-encoded as
// a query component. Empty without a stored server address. The session is
// read afresh; a stored value of the wrong type throws.
QUrl requestUrl(const PreferencesStore &prefs, SecretProtection &secrets, const QString &action,
                const Query &query = {});

// The same address, with the password opened on a worker: its key may come
// from a keyring that is slow to answer or waits to be unlocked. The rest of
// the session is read now and a value of the wrong type throws here; `done`
// gets the address (empty without a stored server address) on a later turn
// of the context's thread, unless the context is gone by then.
void requestUrlLater(const PreferencesStore &prefs, SecretProtection &secrets, const QString &action,
                     const Query &query, QObject *context, std::function<void(QUrl)> done);

// A JSON answer is asked for and every status below 500 counts as an
// answer; no headers of the call's own, so the client's defaults go out.
HttpRequestOptions requestOptions(int deadlineMs);

// The same address for credentials the caller has already read (the
// password may have been opened on a worker).
QUrl buildUrl(const QString &base, const QString &username, const QString &password, const QString &action,
              const Query &query = {});

} // namespace provider_api
} // namespace orvo
