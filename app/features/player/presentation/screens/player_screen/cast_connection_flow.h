#pragma once
// From the Cast button to a session: the device picker (a sheet that the
// view opens and fills from the live device list), and the connection to the
// chosen receiver 300 ms after the tap, bounded to 20 s, which then hands the
// channel to the casting controller. A connection that fails brings local
// playback back.
#include "core/platform/scheduler.h"
#include "features/player/domain/cast_sender.h"
#include "features/player/presentation/screens/player_screen/cast_device_list_model.h"

#include <QObject>
#include <QString>

namespace orvo {

class CastingController;
class ChannelSwitcher;
class PlayerScreenContext;
class StreamSupervisor;

class CastConnectionFlow : public QObject
{
    Q_OBJECT
public:
    static constexpr int kConnectDelayMs = 300;
    static constexpr int kSessionLimitMs = 20000;
    static constexpr int kMessageMs = 4000;
    // Log lines show an address cut to this many characters.
    static constexpr int kLoggedAddressLength = 50;

    CastConnectionFlow(PlayerScreenContext &context, StreamSupervisor &supervisor, ChannelSwitcher &switcher,
                       CastingController &casting, QObject *parent = nullptr);

    // The device list follows the sender from the screen's start to its
    // teardown.
    void subscribe();
    void unsubscribe();
    CastDeviceListModel *devices() { return &m_devices; }

    // The Cast button's action: discovery starts and the view is asked to
    // open the picker.
    void handleCastConnection();
    // A row of the open picker was chosen (its index in devices()).
    void onDeviceTapped(int index);

signals:
    // The controls' auto-hide timer starts again (the button was used).
    void activity();
    void pickerRequested();
    void pickerCloseRequested();

private:
    void runConnectionStep(const CastDevice &device, const QString &address);
    // The session could not be started: the kind decides the message bar.
    void failConnection(const CastResult &result);
    void showMessage(const QString &text);

    PlayerScreenContext &m_context;
    StreamSupervisor &m_supervisor;
    ChannelSwitcher &m_switcher;
    CastingController &m_casting;
    CastDeviceListModel m_devices;
    QMetaObject::Connection m_devicesSubscription;
};

} // namespace orvo
