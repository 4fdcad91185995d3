#include "core/utils/live_url_builder.h"

#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "features/auth/domain/auth_repository.h"

#include <QUrl>

namespace orvo {

namespace {

// One path segment: unreserved characters and the sub-delimiters stay as
// they are; anything else (a space, "#", "?", "%", "/", non-ASCII) is
// percent-encoded, so a credential cannot cut or reshape the address.
QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!$&'()*+,;=")));
}

} // namespace

QString LiveUrlBuilder::baseUrl() const
{
    QString dns = _prefs.getString(QLatin1String(keys::kAuthDns)).value_or(QString());
    if (dns.endsWith(QLatin1Char('/')))
        dns.chop(1);
    return dns;
}

QString LiveUrlBuilder::username() const
{
    return _prefs.getString(QLatin1String(keys::kAuthUsername)).value_or(QString());
}

QString LiveUrlBuilder::password() const
{
    const QString stored = _prefs.getString(QLatin1String(keys::kAuthPassword)).value_or(QString());
    return stored.isEmpty() ? stored : m_secrets.unprotect(stored);
}

QString LiveUrlBuilder::buildLiveUrl(const QString &streamId) const
{
    const QString base = baseUrl();
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/live/") + pathSegment(username()) + QLatin1Char('/') + pathSegment(password())
        + QLatin1Char('/') + pathSegment(streamId) + QStringLiteral(".ts");
}

} // namespace orvo
