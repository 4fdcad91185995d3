#pragma once
// What the system says about the network: Qt's network information where a
// backend loads (NetworkManager, GLib's monitor), otherwise nothing. It only
// hints; whether a portal answers is for a probe of the portal to say.
#include <QObject>

namespace orvo {

class NetworkReachability : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkReachability() override = default;

    // A backend reports the network's state.
    virtual bool isKnown() const = 0;
    // The system has a network beyond this machine (or a local one); false
    // also when nothing is known.
    virtual bool isOnline() const = 0;

signals:
    void onlineChanged(bool online);
};

// Over QNetworkInformation's default backend, loaded on first use (on the
// thread the application runs on). Without a backend it knows nothing and
// never signals.
class QtNetworkReachability final : public NetworkReachability
{
    Q_OBJECT
public:
    explicit QtNetworkReachability(QObject *parent = nullptr);
    bool isKnown() const override { return m_known; }
    bool isOnline() const override { return m_online; }

private:
    bool m_known = false;
    bool m_online = false;
};

} // namespace orvo
