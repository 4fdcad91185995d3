#include "features/player/presentation/screens/player_screen/cast_connection_flow.h"

#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"

#include <memory>

namespace orvo {

namespace {

// Where a connection fails, as the log names it in place of a stack trace.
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

void CastConnectionFlow::handleCastConnection()
{
    emit activity();
    // Receiver discovery needs no runtime permission on the desktop, so there
    // is no permission step: the picker opens at once.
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
        failConnection(castFailure(CastResult::Kind::NoSender));
        return;
    }

    auto attempt = std::make_shared<SessionAttempt>();
    attempt->limit = scheduler->singleShot(kSessionLimitMs, this, [this, attempt] {
        if (attempt->settled)
            return;
        attempt->settled = true;
        log(QStringLiteral("[CAST] TIMEOUT 20s"));
        failConnection(castFailure(CastResult::Kind::TimedOut));
    });
    cast->startSession(device, this, [this, attempt, scheduler, address](const CastResult &result) {
        if (attempt->settled)
            return; // too late: the time-out has already failed the step
        attempt->settled = true;
        scheduler->cancel(attempt->limit);
        if (!result.ok()) {
            failConnection(result);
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
        m_casting.startCasting(address);
    });
}

void CastConnectionFlow::failConnection(const CastResult &result)
{
    log(QStringLiteral("[CAST] ERROR: ") + clipForLog(result.message));
    log(QStringLiteral("[CAST] Stack: ") + kStartStep);
    if (!m_context.mounted())
        return;
    showMessage(result.kind == CastResult::Kind::TimedOut
                    ? QStringLiteral("Tiempo agotado. Chromecast encendido y en la misma red?")
                    : QStringLiteral("Error: ") + maskSecrets(result.message));
    m_casting.setCasting(false);
    // Its value now: the session listener may have moved on meanwhile.
    const QString address = m_supervisor.lastPlayingUrl();
    if (!address.isEmpty())
        m_switcher.openStream(address);
}

void CastConnectionFlow::showMessage(const QString &text)
{
    if (Navigator *navigator = m_context.services().navigator)
        navigator->showMessage(text, kMessageMs);
}

} // namespace orvo
