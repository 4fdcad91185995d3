/*
 * Follows Qt's network information and reports whether the system has some network. The
 * constructor loads the default backend when no instance exists yet, reads the first state, then
 * follows reachabilityChanged. onlineChanged fires only when the online flag flips.
 */
#include "core/platform/network_reachability.h"

#include "core/platform/log.h"

#include <QNetworkInformation>

namespace orvo {
namespace {

bool online(QNetworkInformation::Reachability reachability)
{
    // Site and Local count as online too, since the host has a network even without a confirmed
    // route beyond it; Disconnected and Unknown do not.
    return reachability == QNetworkInformation::Reachability::Online
        || reachability == QNetworkInformation::Reachability::Site
        || reachability == QNetworkInformation::Reachability::Local;
}

} // namespace

QtNetworkReachability::QtNetworkReachability(QObject *parent) : NetworkReachability(parent)
{
    // Without a backend both flags stay false and nothing is connected, so this object never
    // learns the state.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        log(QStringLiteral("⚠️ Sin información de red del sistema: se sondeará el portal"));
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    m_known = info->reachability() != QNetworkInformation::Reachability::Unknown;
    m_online = online(info->reachability());
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // The known flag is updated on every report, even when the online flag is
                // unchanged and nothing is emitted.
                m_known = reachability != QNetworkInformation::Reachability::Unknown;
                const bool now = online(reachability);
                if (now == m_online)
                    return;
                m_online = now;
                emit onlineChanged(now);
            });
}

} // namespace orvo
