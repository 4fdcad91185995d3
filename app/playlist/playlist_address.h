#pragma once
// What a playlist's address says about the account behind it: the portal
// account of the provider API's own playlist form, and whether the address
// holds credentials (the account store then keeps it encrypted; the log
// masks them through maskSecrets()).
#include <QString>
#include <optional>

namespace orvo {

struct PortalAccountAddress {
    QString server;   // scheme://host[:port], as login stores a server address
    QString username;
    QString password;
    bool operator==(const PortalAccountAddress &) const = default;
};

// The portal account of an address of the provider API's playlist form:
// http(s)://HOST[:PORT]/get.php?username=U&password=P[&type=m3u|m3u_plus...]
// (typed with or without the scheme; "get.php" at the root, a user name
// given, "type" absent or an M3U one). Query values are read as the portal
// reads them ("+" is a space). None for any other address.
std::optional<PortalAccountAddress> portalAccountFromPlaylistAddress(const QString &address);

// True when the address carries a user name or a password: user
// information ("USER:PASS@", or "USER@"), a query value the log masks
// ("password", "pass", "pwd", "passwd", "token") or a user name in the
// query ("username", "user"), or a path of the portal's forms
// (".../live/USER/PASS/...", ".../playlist/USER/PASS/...",
// "SERVER/USER/PASS/ID.ts", ...).
bool addressHoldsCredentials(const QString &address);

} // namespace orvo
