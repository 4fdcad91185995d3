#pragma once
// The zone the portal keeps its clock in: its guide's wall-clock times and
// the start of a catch-up address are in it, and its day decides how long a
// full listing stays valid. Login stores what the portal's server_info says;
// sessions of earlier versions (or portals that say nothing) fall back to
// the offset the guide's answers reveal, and else to local time.
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace orvo {

class PreferencesStore;

class PortalTimeZone
{
public:
    explicit PortalTimeZone(const PreferencesStore &prefs) : m_prefs(prefs) {}

    // The zone to read and write the portal's wall-clock times in.
    QTimeZone zone() const;
    // The zone stored at login, if any.
    std::optional<QTimeZone> storedZone() const;
    // An offset from UTC seen in a guide answer of the current session;
    // used while no zone is stored.
    void learnOffset(qint64 offsetMs);

    // The portal's calendar day at `utcMs` in `zone`.
    static QDate portalDate(qint64 utcMs, const QTimeZone &zone);

    // What login stores under the session key for a login answer's
    // `server_info` (any JSON value): the named zone when it is a known
    // IANA name whose offset agrees with the portal's clock (time_now
    // against timestamp_now, when both are there), else the clock's offset,
    // else nothing.
    static std::optional<nlohmann::json> storedFormOf(const nlohmann::json *serverInfo);
    // The zone a stored value names; none for anything unusable.
    static std::optional<QTimeZone> zoneOfStored(const nlohmann::json *stored);

private:
    QString sessionKey() const;

    const PreferencesStore &m_prefs;
    mutable QString m_learntFor; // the session the learnt offset belongs to
    std::optional<qint64> m_learntOffsetMs;
};

} // namespace orvo
