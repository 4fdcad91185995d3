/*
 * Turns what discovery and configuration provide into Cast devices and endpoints.
 * createPlatformCastDiscovery returns the Avahi discovery outside Windows, and on Windows a
 * discovery whose start and stop do nothing. castDeviceFromTxt reads a receiver's DNS-SD TXT
 * entries. parseCastReceiverList reads a comma-separated list of Name=host:port entries, skipping
 * bad ones and describing each in an optional error list. Names and ids taken from either source
 * are cleaned with castPrintable and capped at kMaxNameLength characters.
 */
#include "features/player/data/cast/cast_discovery.h"

#include "core/platform/log.h"
#include "features/player/data/cast/cast_channel.h"

#include <QHostAddress>
#include <QSet>

#ifndef _WIN32
#include "features/player/data/cast/avahi_cast_discovery.h"
#endif

namespace orvo {

namespace {
constexpr int kMaxNameLength = 100;

class NoCastDiscovery final : public CastDiscovery
{
public:
    using CastDiscovery::CastDiscovery;
    void start() override {}
    void stop() override {}
};
} // namespace

std::unique_ptr<CastDiscovery> createPlatformCastDiscovery(QObject *parent)
{
#ifndef _WIN32
    return std::make_unique<AvahiCastDiscovery>(parent);
#else
    return std::make_unique<NoCastDiscovery>(parent);
#endif
}

CastDevice castDeviceFromTxt(const QString &serviceName, const QList<QByteArray> &txt)
{
    // In DNS-SD only the first occurrence of a key counts, whatever its case.
    QString friendlyName, model, id;
    QSet<QByteArray> seen;
    for (const QByteArray &entry : txt) {
        const qsizetype eq = entry.indexOf('=');
        // Keys compare case-insensitively and the first one wins: for "FN=Sala" then "fn=Otro" the
        // name is Sala. An entry with no '=' still claims its key, with an empty value.
        const QByteArray key = (eq < 0 ? entry : entry.left(eq)).toLower();
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        const QString value = eq < 0 ? QString() : QString::fromUtf8(entry.mid(eq + 1));
        if (key == "fn")
            friendlyName = castPrintable(value, kMaxNameLength).trimmed();
        else if (key == "md")
            model = castPrintable(value, kMaxNameLength).trimmed();
        else if (key == "id")
            id = castPrintable(value, kMaxNameLength).trimmed();
    }
    const QString service = castPrintable(serviceName, kMaxNameLength).trimmed();
    CastDevice device;
    // An empty or missing fn or id falls back on the cleaned service name; the model is set only
    // when non-empty.
    device.friendlyName = friendlyName.isEmpty() ? service : friendlyName;
    if (!model.isEmpty())
        device.modelName = model;
    device.id = id.isEmpty() ? service : id;
    return device;
}

QList<CastReceiverEndpoint> parseCastReceiverList(const QString &text, QStringList *errors)
{
    QList<CastReceiverEndpoint> out;
    QSet<QString> ids;
    const auto reject = [errors](const QString &entry, const QString &why) {
        if (errors)
            errors->append(QStringLiteral("\"%1\": %2").arg(castPrintable(entry), why));
    };
    const QString badAddress = QStringLiteral("dirección no válida");
    // Pieces from doubled or trailing commas, and pieces of only spaces, are skipped without an
    // error line.
    for (const QString &raw : text.split(u',', Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype eq = entry.indexOf(u'=');
        // eq <= 0 covers both a missing '=' and an entry that starts with it.
        if (eq <= 0) {
            reject(entry, QStringLiteral("falta el nombre (Nombre=host:puerto)"));
            continue;
        }
        const QString name = castPrintable(entry.left(eq).trimmed(), kMaxNameLength);
        QString address = entry.mid(eq + 1).trimmed();
        QString host;
        QString portText;
        // "Estudio=[fd00::5]:9000" gives host fd00::5 and port text 9000. Anything after ']' other
        // than ':port' is rejected, and the host must parse as IPv6.
        if (address.startsWith(u'[')) {
            const qsizetype close = address.indexOf(u']');
            if (close < 0) {
                reject(entry, QStringLiteral("falta ']'"));
                continue;
            }
            host = address.mid(1, close - 1);
            const QString rest = address.mid(close + 1);
            if (!rest.isEmpty()) {
                if (!rest.startsWith(u':')) {
                    reject(entry, badAddress);
                    continue;
                }
                portText = rest.mid(1);
            }
            if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol) {
                reject(entry, QStringLiteral("dirección IPv6 no válida"));
                continue;
            }
        } else {
            const qsizetype colon = address.lastIndexOf(u':');
            // More than one colon without brackets is rejected, so a bare IPv6 address is never
            // split at its last colon.
            if (colon >= 0 && address.indexOf(u':') != colon) {
                reject(entry, QStringLiteral("las direcciones IPv6 van entre corchetes"));
                continue;
            }
            host = colon < 0 ? address : address.left(colon);
            if (colon >= 0)
                portText = address.mid(colon + 1);
        }
        // A name made only of control characters is empty after cleaning and is rejected here.
        if (host.isEmpty() || name.isEmpty()) {
            reject(entry, QStringLiteral("falta el nombre o la dirección"));
            continue;
        }
        // A host name: letters, digits, '-', '.', '_' only.
        bool hostOk = !QHostAddress(host).isNull();
        // Only a text that does not parse as an IP address gets the character check. It is also
        // capped at 253 characters, and non-ASCII letters fail the code-point test.
        if (!hostOk) {
            hostOk = host.size() <= 253;
            for (const QChar c : host)
                hostOk = hostOk && (c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_') && c.unicode() < 128;
        }
        if (!hostOk) {
            reject(entry, badAddress);
            continue;
        }
        uint port = kCastDefaultPort;
        if (!portText.isEmpty()) {
            bool ok = false;
            port = portText.toUInt(&ok);
            // The port text must be a whole unsigned number from 1 to 65535; without port text,
            // kCastDefaultPort is used.
            if (!ok || port == 0 || port > 65535) {
                reject(entry, QStringLiteral("puerto no válido"));
                continue;
            }
        }
        CastReceiverEndpoint endpoint;
        endpoint.host = host;
        endpoint.port = quint16(port);
        endpoint.device.friendlyName = name;
        endpoint.device.id = QStringLiteral("direct:%1:%2").arg(host).arg(port);
        if (ids.contains(endpoint.device.id)) {
            reject(entry, QStringLiteral("receptor repetido"));
            continue;
        }
        ids.insert(endpoint.device.id);
        out.append(endpoint);
    }
    return out;
}

} // namespace orvo
