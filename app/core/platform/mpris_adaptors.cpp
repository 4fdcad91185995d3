#include "core/platform/mpris_adaptors.h"

#include "core/platform/mpris_service.h"

namespace orvo {

MprisRootAdaptor::MprisRootAdaptor(QObject *exported, MprisService &service)
    : QDBusAbstractAdaptor(exported), m_service(service)
{
}

QString MprisRootAdaptor::identity() const { return QString::fromLatin1(MprisService::kIdentity); }
QString MprisRootAdaptor::desktopEntry() const { return QString::fromLatin1(MprisService::kDesktopEntry); }
void MprisRootAdaptor::Raise() { m_service.raise(); }
void MprisRootAdaptor::Quit() { m_service.quit(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *exported, MprisService &service)
    : QDBusAbstractAdaptor(exported), m_service(service)
{
}

QString MprisPlayerAdaptor::playbackStatus() const { return m_service.playbackStatus(); }
QVariantMap MprisPlayerAdaptor::metadata() const { return m_service.metadata(); }
bool MprisPlayerAdaptor::canGoNext() const { return m_service.canGoNext(); }
bool MprisPlayerAdaptor::canGoPrevious() const { return m_service.canGoPrevious(); }
bool MprisPlayerAdaptor::canPlay() const { return m_service.canPlay(); }
bool MprisPlayerAdaptor::canPause() const { return m_service.canPause(); }

void MprisPlayerAdaptor::Next() { m_service.next(); }
void MprisPlayerAdaptor::Previous() { m_service.previous(); }
void MprisPlayerAdaptor::Pause() { m_service.pause(); }
void MprisPlayerAdaptor::PlayPause() { m_service.playPause(); }
void MprisPlayerAdaptor::Stop() { m_service.stop(); }
void MprisPlayerAdaptor::Play() { m_service.play(); }
void MprisPlayerAdaptor::Seek(qlonglong) {}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}
void MprisPlayerAdaptor::OpenUri(const QString &) {}

} // namespace orvo
