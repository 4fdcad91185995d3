/*
 * Converts an Account to and from the JSON object kept in the preferences, and works out the
 * values a new account gets: a random id, a playlist key, and a proposed and unique name. fromJson
 * refuses any entry without an id, a known kind or the address its kind needs. It also fills in a
 * blank name. The helpers in the unnamed namespace read strings out of JSON and tell a local
 * playlist path from a web address.
 */
#include "accounts/account.h"

#include "core/platform/log.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

namespace orvo {

namespace {

using json = nlohmann::json;

QString textOf(const json &object, const char *key)
{
    const auto it = object.find(key);
    // Gives an empty text both when the key is missing and when its value is not a string, so a
    // number under "name" reads as no name.
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::string utf8(const QString &text) { return text.toStdString(); }

// A playlist address as the user may type it: a web address, a file: URL
// or a path.
bool isLocalPath(const QString &address)
{
    // Only three forms count as local: a leading '/', a leading "~/" or a "file:" scheme in any
    // case. A relative path such as "listas/a.m3u" is taken for a web address.
    const QString text = address.trimmed();
    return text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("~/"))
        || text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

} // namespace

json Account::toJson() const
{
    json out = {{"id", utf8(id)},
                {"kind", isPlaylist() ? "playlist" : "portal"},
                {"name", utf8(name)},
                {"key", utf8(key)},
                {"last_used", lastUsedMs}};
    if (isPlaylist()) {
        out["address"] = utf8(storedAddress);
        out["guide"] = utf8(storedGuideAddress);
    } else {
        out["server"] = utf8(server);
        out["username"] = utf8(username);
    }
    out["session"] = session.is_object() ? session : json::object();
    return out;
}

std::optional<Account> Account::fromJson(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    Account account;
    account.id = textOf(value, "id");
    const QString kind = textOf(value, "kind");
    if (account.id.isEmpty() || (kind != QLatin1String("portal") && kind != QLatin1String("playlist")))
        return std::nullopt;
    account.kind = kind == QLatin1String("playlist") ? Kind::Playlist : Kind::Portal;
    account.name = textOf(value, "name");
    account.key = textOf(value, "key");
    // Only an integer is taken. A missing or fractional value leaves 0, which makes the account
    // the least recently used.
    if (const auto it = value.find("last_used"); it != value.end() && it->is_number_integer())
        account.lastUsedMs = it->get<qint64>();
    account.server = textOf(value, "server");
    account.username = textOf(value, "username");
    account.storedAddress = textOf(value, "address");
    account.storedGuideAddress = textOf(value, "guide");
    if (const auto it = value.find("session"); it != value.end() && it->is_object())
        account.session = *it;
    // A playlist needs its stored address and a portal needs its server; the fields of the other
    // kind may be empty.
    if (account.isPlaylist() ? account.storedAddress.isEmpty() : account.server.isEmpty())
        return std::nullopt;
    if (account.name.trimmed().isEmpty())
        account.name = account.isPlaylist() ? QStringLiteral("Lista M3U") : proposedPortalName(account.server, account.username);
    return account;
}

QString Account::newId()
{
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    // Two 64-bit words from the system generator give 128 bits, shown as 32 hex characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bits), sizeof bits).toHex());
}

QString Account::playlistKey(const QString &address)
{
    // The credentials are masked first: the key is stored in the clear.
    const QByteArray text = "playlist\n" + maskSecrets(address.trimmed()).toUtf8();
    // Keeps the first 16 hex characters of the SHA-256, which is 64 bits. The "playlist\n" prefix
    // makes the key differ from the hash of the bare address.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

QString Account::proposedPortalName(const QString &server, const QString &username)
{
    const QUrl url(server);
    QString host = url.host();
    if (host.isEmpty())
        host = server;
    // QUrl::port() is -1 when the server names no port, so only a given port is shown. Host tv,
    // port 8080 and user u1 give "u1 · tv:8080". A server with no host uses its whole text.
    if (url.port() > 0)
        host += QLatin1Char(':') + QString::number(url.port());
    return username.isEmpty() ? host : username + QStringLiteral(" · ") + host;
}

QString Account::proposedPlaylistName(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    if (isLocalPath(text)) {
        const QString path = text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(text).toLocalFile() : text;
        // completeBaseName drops only the last suffix, so "mis.canales.m3u" gives "mis.canales".
        const QString base = QFileInfo(path).completeBaseName();
        return base.isEmpty() ? QStringLiteral("Lista M3U") : base;
    }
    // A text without a scheme is read as http, so QUrl takes its first part as the host.
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    const QString host = url.host();
    return host.isEmpty() ? QStringLiteral("Lista M3U") : host;
}

QString Account::uniqueName(const QString &name, const QList<Account> &accounts, const QString &exceptId)
{
    const QString base = name.trimmed();
    const auto taken = [&](const QString &candidate) {
        for (const Account &a : accounts) {
            // The account named by exceptId is skipped, so renaming an account to its own name
            // keeps that name. The compare ignores case, so "Lista" clashes with "lista".
            if (a.id != exceptId && a.name.compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    if (!taken(base))
        return base;
    // Counts up from 2 until a name is free: if "Lista" and "Lista (2)" are taken, the result is
    // "Lista (3)".
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace orvo
