#pragma once
// The portal's provider API as every caller speaks it: where it answers and
// the User-Agent sent with each request and stream open.
#include <QString>

namespace orvo::provider_api {

// Path of the provider API under the server address.
inline QString path() { return QStringLiteral("/player_api.php"); }
// The provider API's address for a server address without a trailing "/".
inline QString address(const QString &serverAddress) { return serverAddress + path(); }
// The User-Agent of login requests and of every stream open.
inline QString userAgent() { return QStringLiteral("IPTVSmartersPro"); }

} // namespace orvo::provider_api
