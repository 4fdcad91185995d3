#pragma once
// How many streams the account may hold at once and holds now, as the
// portal's login answer says at this moment (`max_connections`,
// `active_cons`). Asked afresh when a connection limit refuses a stream, so
// the count is the provider's current one, not the one from the last login.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace orvo {

class HttpClient;
class PreferencesStore;
class SecretProtection;

struct AccountConnections {
    std::optional<qint64> active;
    std::optional<qint64> max;
    bool isEmpty() const { return !active && !max; }
};

inline constexpr int kAccountConnectionsDeadlineMs = 5000;

// One login call for the stored session. `done` gets the counts the answer
// holds (none: no session, no answer, refused credentials or no counts); it
// runs once on this thread unless `context` is gone first.
void fetchAccountConnections(HttpClient &http, const PreferencesStore &prefs, SecretProtection &secrets,
                             QObject *context, std::function<void(std::optional<AccountConnections>)> done);

// "Conexiones en uso: 2 de 2" (or the half that is known); empty when
// nothing is known.
QString connectionsText(const AccountConnections &connections);

} // namespace orvo
