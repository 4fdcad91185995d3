#include "portal/stream/live_url_builder.h"

#include "core/platform/preferences_store.h"
#include "portal/session/stored_session.h"
#include "core/platform/secret_protection.h"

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

QString LiveUrlBuilder::streamExtension(const QStringList &allowedFormats)
{
    const auto allows = [&allowedFormats](QLatin1String format) {
        return allowedFormats.contains(format, Qt::CaseInsensitive);
    };
    // Without a list (earlier sessions, portals that send none) the account
    // is taken to allow transport streams, as it always was.
    if (allowedFormats.isEmpty() || allows(QLatin1String("ts")) || !allows(QLatin1String("m3u8")))
        return QStringLiteral(".ts");
    return QStringLiteral(".m3u8");
}

QString LiveUrlBuilder::baseUrl() const { return stored_session::baseUrl(m_prefs); }

QString LiveUrlBuilder::username() const { return stored_session::username(m_prefs); }

QString LiveUrlBuilder::password() const { return stored_session::password(m_prefs, m_secrets); }

QString LiveUrlBuilder::buildLiveUrl(const QString &streamId) const
{
    try {
        const QString base = baseUrl();
        if (base.isEmpty())
            return {};
        return base + QStringLiteral("/live/") + pathSegment(username()) + QLatin1Char('/') + pathSegment(password())
            + QLatin1Char('/') + pathSegment(streamId) + streamExtension(stored_session::allowedOutputFormats(m_prefs));
    } catch (const PreferencesTypeError &) {
        // The store reports a value of another kind this way; such a session
        // holds no address.
        return {};
    }
}

} // namespace orvo
