#include "core/platform/mpris_service.h"

#include "core/platform/log.h"
#include "core/platform/mpris_adaptors.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QUrl>

namespace orvo {

namespace {

const QString kNoBus =
    QStringLiteral("⚠️ MPRIS: no hay bus de sesión; los controles multimedia del escritorio no estarán disponibles.");

QString statusText(MediaSession::Status status)
{
    switch (status) {
    case MediaSession::Status::Playing:
        return QStringLiteral("Playing");
    case MediaSession::Status::Paused:
        return QStringLiteral("Paused");
    case MediaSession::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// Only a web address goes to the desktop as a picture: a logo address from
// the portal that names a local file (or anything else) would have the
// desktop's shell read it.
bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

MprisService::MprisService(QObject *parent) : QObject(parent) {}

MprisService::~MprisService()
{
    if (!m_bus)
        return;
    if (!m_busName.isEmpty())
        m_bus->unregisterService(m_busName);
    m_bus->unregisterObject(QString::fromLatin1(kObjectPath));
}

bool MprisService::start() { return start(QDBusConnection::sessionBus()); }

bool MprisService::start(const QDBusConnection &bus)
{
    if (m_bus)
        return !m_busName.isEmpty();
    if (!bus.isConnected() || !bus.interface()) {
        log(kNoBus);
        return false;
    }
    m_bus = bus;
    m_exported = new QObject(this);
    new MprisRootAdaptor(m_exported, *this);
    new MprisPlayerAdaptor(m_exported, *this);
    // The object exists before the name appears, so that whoever sees the
    // name finds the object behind it.
    if (!m_bus->registerObject(QString::fromLatin1(kObjectPath), m_exported, QDBusConnection::ExportAdaptors)) {
        log(QStringLiteral("⚠️ MPRIS: no se pudo publicar el objeto: ") + m_bus->lastError().message());
        return false;
    }
    QDBusConnectionInterface *names = m_bus->interface();
    const QString name = QString::fromLatin1(kBusName);
    auto take = [names](const QString &wanted) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = names->registerService(
            wanted, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    };
    if (take(name)) {
        m_busName = name;
    } else {
        // Another ORVO runs: each instance takes a name of its own.
        const QString instance = name + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!take(instance)) {
            log(QStringLiteral("⚠️ MPRIS: no se pudo registrar el nombre %1 en el bus de sesión.").arg(name));
            m_bus->unregisterObject(QString::fromLatin1(kObjectPath));
            return false;
        }
        log(QStringLiteral("MPRIS: %1 ya está en uso; registrado como %2").arg(name, instance));
        m_busName = instance;
    }
    m_published = current();
    return true;
}

void MprisService::attach(MediaSession *session)
{
    if (session == m_session)
        return;
    disconnect(m_sessionChanged);
    m_session = session;
    if (session)
        m_sessionChanged = connect(session, &MediaSession::changed, this, &MprisService::schedulePublish);
    schedulePublish();
}

void MprisService::detach(MediaSession *session)
{
    if (!session || session != m_session)
        return;
    attach(nullptr);
}

// --- What the controls show ---------------------------------------------------

QString MprisService::playbackStatus() const
{
    return statusText(m_session ? m_session->status() : MediaSession::Status::Stopped);
}

QVariantMap MprisService::metadata() const
{
    const MediaSession::NowPlaying now = m_session ? m_session->nowPlaying() : MediaSession::NowPlaying{};
    if (now.id.isEmpty())
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kNoTrack)))}};
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPath(now.id))));
    map.insert(QStringLiteral("xesam:title"), now.title);
    if (!now.programme.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{now.programme});
    if (isWebAddress(now.artUrl))
        map.insert(QStringLiteral("mpris:artUrl"), now.artUrl);
    return map;
}

bool MprisService::canPlay() const { return m_session && m_session->canPlay(); }
bool MprisService::canPause() const { return m_session && m_session->canPause(); }
bool MprisService::canGoNext() const { return m_session && m_session->canGoNext(); }
bool MprisService::canGoPrevious() const { return m_session && m_session->canGoPrevious(); }

QString MprisService::trackPath(const QString &id)
{
    QString element;
    for (const char c : id.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
            element += QLatin1Char(c);
        else
            element += QStringLiteral("_%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("/org/orvo/channel/") + (element.isEmpty() ? QStringLiteral("_") : element);
}

// --- What the controls do -----------------------------------------------------

void MprisService::play()
{
    if (m_session)
        m_session->play();
}

void MprisService::pause()
{
    if (m_session)
        m_session->pause();
}

void MprisService::playPause()
{
    if (m_session)
        m_session->playPause();
}

void MprisService::stop()
{
    if (m_session)
        m_session->stop();
}

void MprisService::next()
{
    if (m_session)
        m_session->next();
}

void MprisService::previous()
{
    if (m_session)
        m_session->previous();
}

void MprisService::raise()
{
    if (m_raise)
        m_raise();
}

void MprisService::quit()
{
    if (m_quit)
        m_quit();
}

// --- PropertiesChanged --------------------------------------------------------

MprisService::Published MprisService::current() const
{
    Published p;
    p.status = playbackStatus();
    p.metadata = metadata();
    p.canPlay = canPlay();
    p.canPause = canPause();
    p.canGoNext = canGoNext();
    p.canGoPrevious = canGoPrevious();
    return p;
}

void MprisService::schedulePublish()
{
    if (!m_bus || m_busName.isEmpty() || m_publishQueued)
        return;
    m_publishQueued = true;
    QMetaObject::invokeMethod(this, [this] { publish(); }, Qt::QueuedConnection);
}

void MprisService::publish()
{
    m_publishQueued = false;
    if (!m_bus || m_busName.isEmpty())
        return;
    const Published now = current();
    QVariantMap changed;
    if (now.status != m_published.status)
        changed.insert(QStringLiteral("PlaybackStatus"), now.status);
    if (now.metadata != m_published.metadata)
        changed.insert(QStringLiteral("Metadata"), now.metadata);
    if (now.canPlay != m_published.canPlay)
        changed.insert(QStringLiteral("CanPlay"), now.canPlay);
    if (now.canPause != m_published.canPause)
        changed.insert(QStringLiteral("CanPause"), now.canPause);
    if (now.canGoNext != m_published.canGoNext)
        changed.insert(QStringLiteral("CanGoNext"), now.canGoNext);
    if (now.canGoPrevious != m_published.canGoPrevious)
        changed.insert(QStringLiteral("CanGoPrevious"), now.canGoPrevious);
    m_published = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    m_bus->send(signal);
}

} // namespace orvo
