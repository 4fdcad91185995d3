#pragma once
// One account of the user ("Cuentas"): a portal of the provider API, or an
// M3U playlist with its optional XMLTV guide. Kept as one JSON object in the
// list of accounts of the preferences store:
//   {"id", "kind": "portal"|"playlist", "name", "key", "last_used",
//    "server", "username"                (portal: what identifies it)
//    "address", "guide"                  (playlist: as stored, see below)
//    "session": {session key: value}}    (its session while another is in use)
// A playlist address (or guide address) that holds credentials is stored
// sealed by the password protection; any other is stored as typed.
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace orvo {

struct Account {
    enum class Kind { Portal, Playlist };

    QString id;   // stable for the account's life
    Kind kind = Kind::Portal;
    QString name; // as the switcher shows it
    // The key its own data (favourites, recent channels, track choices) is
    // filed under; kept when the account is edited.
    QString key;
    qint64 lastUsedMs = 0;
    // Portal: the server's base address as login stores it, and the user.
    QString server;
    QString username;
    // Playlist: the addresses in their stored form (sealed or clear).
    QString storedAddress;
    QString storedGuideAddress;
    // Its session keys while another account is in use (none: never saved).
    nlohmann::json session = nlohmann::json::object();

    bool isPlaylist() const { return kind == Kind::Playlist; }

    nlohmann::json toJson() const;
    // None for an entry that cannot be an account (no id, unknown kind).
    static std::optional<Account> fromJson(const nlohmann::json &json);

    // A new random identifier.
    static QString newId();
    // The key of a playlist account: worked out from its address when it is
    // added, so that the same playlist added again finds its favourites.
    static QString playlistKey(const QString &address);

    // Names proposed to the user: "user · host[:port]" for a portal,
    // the file's name or the address's host for a playlist.
    static QString proposedPortalName(const QString &server, const QString &username);
    static QString proposedPlaylistName(const QString &address);
    // `name`, or "name (2)", "name (3)"... so that no two accounts share
    // one; `exceptId` is the account being renamed.
    static QString uniqueName(const QString &name, const QList<Account> &accounts, const QString &exceptId = {});
};

using AccountList = QList<Account>;

} // namespace orvo
