#include "features/player/presentation/screens/player_screen/cast_connection_flow.h"

#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"

#include <memory>

namespace orvo {

namespace {

const QString kStartStep = QStringLiteral("startSessionWithDevice");

// One session start: whichever of the answer and the time-out comes first
// decides; the other is ignored.
struct SessionAttempt {
    bool settled = false;
    Scheduler::TimerId limit = 0;
};

} // namespace

CastConnectionFlow::CastConnectionFlow(PlayerScreenContext &context, StreamSupervisor &supervisor,
                                       ChannelSwitcher &switcher, CastingController &casting, QObject *parent)
    : QObject(parent), m_context(context), m_supervisor(supervisor), m_switcher(switcher), m_casting(casting)
{
}

void CastConnectionFlow::subscribe()
{
    CastSender *cast = m_context.services().cast;
    if (!cast)
        return;
    m_devicesSubscription = connect(cast, &CastSender::devicesChanged, this,
                                    [this](const QList<CastDevice> &devices) { m_devices.setDevices(devices); });
    m_devices.setDevices(cast->devices());
}

void CastConnectionFlow::unsubscribe() { disconnect(m_devicesSubscription); }

void CastConnectionFlow::_handleCastConnection()
{
    emit activity();
    Permissions *permissions = m_context.services().permissions;
    if (!permissions) {
        _showCastDevicePicker();
        return;
    }
    permissions->requestNearbyWifiDevices(this, [this, permissions](Permissions::Status status) {
        if (!m_context.mounted())
            return;
        if (status == Permissions::Status::Granted || status == Permissions::Status::Limited) {
            _showCastDevicePicker();
            return;
        }
        log(QStringLiteral("El permiso de dispositivos cercanos es necesario para conectar."));
        Navigator *navigator = m_context.services().navigator;
        if (!navigator)
            return;
        if (status == Permissions::Status::PermanentlyDenied) {
            navigator->showActionMessage(
                QStringLiteral("Se necesita permiso de dispositivos cercanos para buscar Chromecast. Actívalo en Ajustes."),
                kMessageMs, true, QStringLiteral("Ajustes"), permissions, [permissions] { permissions->openAppSettings(); });
        } else {
            navigator->showMessage(QStringLiteral("Se necesita permiso para buscar dispositivos Chromecast."), kMessageMs);
        }
    });
}

void CastConnectionFlow::_showCastDevicePicker()
{
    if (CastSender *cast = m_context.services().cast)
        cast->startDiscovery();
    emit pickerRequested();
}

void CastConnectionFlow::onDeviceTapped(int index)
{
    if (index < 0 || index >= m_devices.count())
        return;
    const CastDevice device = m_devices.devices()[index];
    const QString address = m_supervisor.lastPlayingUrl();
    emit pickerCloseRequested();
    log(QStringLiteral("[CAST] Tap en dispositivo: ") + clipForLog(device.friendlyName));
    // Not one of the screen's timers: leaving the screen cancels nothing, the
    // step itself stops when the screen is gone.
    if (Scheduler *scheduler = m_context.services().scheduler)
        scheduler->singleShot(kConnectDelayMs, this, [this, device, address] { runConnectionStep(device, address); });
}

void CastConnectionFlow::runConnectionStep(const CastDevice &device, const QString &address)
{
    if (!m_context.mounted())
        return;
    log(QStringLiteral("[CAST] Iniciando conexión..."));
    showMessage(QStringLiteral("Conectando a ") + device.friendlyName + QStringLiteral("..."));
    CastSender *cast = m_context.services().cast;
    if (cast)
        cast->stopDiscovery();
    log(QStringLiteral("[CAST] Llamando a startSessionWithDevice..."));
    Scheduler *scheduler = m_context.services().scheduler;
    if (!cast || !scheduler) {
        failConnection({CastConnectionError::Kind::Failed, QStringLiteral("No hay emisor de Cast"), kStartStep});
        return;
    }

    auto attempt = std::make_shared<SessionAttempt>();
    attempt->limit = scheduler->singleShot(kSessionLimitMs, this, [this, attempt] {
        if (attempt->settled)
            return;
        attempt->settled = true;
        log(QStringLiteral("[CAST] TIMEOUT 20s"));
        failConnection({CastConnectionError::Kind::Timeout, QStringLiteral("Conexión agotada"), kStartStep});
    });
    cast->startSession(device, this, [this, attempt, scheduler, address](const QString &error) {
        if (attempt->settled)
            return; // too late: the time-out has already failed the step
        attempt->settled = true;
        scheduler->cancel(attempt->limit);
        if (!error.isEmpty()) {
            failConnection({CastConnectionError::Kind::Failed, error, kStartStep});
            return;
        }
        log(QStringLiteral("[CAST] Sesión iniciada OK"));
        if (!m_context.mounted())
            return;
        if (address.isEmpty()) {
            log(QStringLiteral("[CAST] AVISO: _lastPlayingUrl vacío, no hay nada que enviar"));
            return;
        }
        // Masked first, then cut: a cut never leaves part of a password.
        log(QStringLiteral("[CAST] Cargando media: ") + maskSecrets(address).left(kLoggedAddressLength)
            + QStringLiteral("..."));
        m_casting._iniciarCast(address);
    });
}

void CastConnectionFlow::failConnection(const CastConnectionError &error)
{
    log(QStringLiteral("[CAST] ERROR: ") + clipForLog(error.message));
    log(QStringLiteral("[CAST] Stack: ") + error.step);
    if (!m_context.mounted())
        return;
    showMessage(error.kind == CastConnectionError::Kind::Timeout
                    ? QStringLiteral("Tiempo agotado. Chromecast encendido y en la misma red?")
                    : QStringLiteral("Error: ") + maskSecrets(error.message));
    m_casting.setCasting(false);
    // Its value now: the session listener may have moved on meanwhile.
    const QString address = m_supervisor.lastPlayingUrl();
    if (!address.isEmpty())
        m_switcher._openStream(address);
}

void CastConnectionFlow::showMessage(const QString &text)
{
    if (Navigator *navigator = m_context.services().navigator)
        navigator->showMessage(text, kMessageMs);
}

} // namespace orvo
