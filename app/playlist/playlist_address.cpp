/*
 * Recognises the provider API's playlist address and takes the portal account out of it, and tells
 * whether any address carries credentials. Both entry points parse through parsed(), which accepts
 * an address typed without a scheme. They read the query through phpQuery() and valueOf(), which
 * decode it as a PHP portal would and look keys up without regard to case. The account's server is
 * rebuilt from the scheme, the lowered host and a non-default port only, so one server typed two
 * ways gives one address.
 */
#include "playlist/playlist_address.h"

#include "core/platform/log.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace orvo {
namespace {

QUrl parsed(const QString &address)
{
    // Without "://" the text is read as http, so "HOST:8080/get.php?..." still yields a host and a
    // port.
    QString text = address.trimmed();
    if (!text.isEmpty() && !text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    return QUrl(text, QUrl::TolerantMode);
}

// The query's pairs as a PHP portal reads them: "+" is a space, then
// percent-decoding; the first of a repeated key... is overwritten by the
// last, as PHP does.
QList<QPair<QString, QString>> phpQuery(const QUrl &url)
{
    QList<QPair<QString, QString>> out;
    // The query is read fully encoded so that the "&" and "=" between pairs are still raw; an
    // encoded "%26" inside a value is decoded only after the split.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &part : query.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        const auto decode = [](QByteArray s) { return QString::fromUtf8(QByteArray::fromPercentEncoding(s.replace('+', ' '))); };
        const QString key = decode(eq < 0 ? part : part.left(eq));
        const QString value = eq < 0 ? QString() : decode(part.mid(eq + 1));
        // Duplicates are matched by exact key, so keys that differ only in case stay as separate
        // pairs, and valueOf then returns the first of them.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == key; });
        if (it != out.end())
            it->second = value;
        else
            out.append({key, value});
    }
    return out;
}

std::optional<QString> valueOf(const QList<QPair<QString, QString>> &query, const QString &key)
{
    for (const auto &[k, v] : query) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

} // namespace

std::optional<PortalAccountAddress> portalAccountFromPlaylistAddress(const QString &address)
{
    const QUrl url = parsed(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    if (url.path().compare(QLatin1String("/get.php"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const auto query = phpQuery(url);
    const std::optional<QString> username = valueOf(query, QStringLiteral("username"));
    const std::optional<QString> password = valueOf(query, QStringLiteral("password"));
    const std::optional<QString> type = valueOf(query, QStringLiteral("type"));
    // An empty password is accepted, but a user name that is empty or blank is not.
    if (!username || username->trimmed().isEmpty() || !password)
        return std::nullopt;
    // A "type" that does not begin with "m3u" in any case, such as "json", rejects the address;
    // "m3u_plus" passes.
    if (type && !type->startsWith(QLatin1String("m3u"), Qt::CaseInsensitive))
        return std::nullopt;
    QUrl server;
    server.setScheme(scheme);
    server.setHost(url.host().toLower());
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (url.port() > 0 && url.port() != defaultPort)
        server.setPort(url.port());
    return PortalAccountAddress{server.toString(), *username, *password};
}

bool addressHoldsCredentials(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return false;
    // If maskSecrets() changes the text, the log would hide something in it, and that settles the
    // answer before any parsing.
    if (maskSecrets(text) != text)
        return true;
    const QUrl url = parsed(text);
    if (!url.userInfo().isEmpty())
        return true;
    const auto query = phpQuery(url);
    // Here only a non-empty value counts, and either "username" or "user" will do.
    for (const char *key : {"username", "user"}) {
        if (const std::optional<QString> v = valueOf(query, QString::fromLatin1(key)); v && !v->isEmpty())
            return true;
    }
    return false;
}

} // namespace orvo
