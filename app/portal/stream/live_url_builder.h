#pragma once
// The playable address of a channel on the subscriber's portal:
// <server>/live/<user>/<password>/<streamId>.ts, read from the stored session
// on every call.
#include <QString>

namespace orvo {

class PreferencesStore;
class SecretProtection;

class LiveUrlBuilder
{
public:
    LiveUrlBuilder(PreferencesStore &prefs, SecretProtection &secrets) : _prefs(prefs), m_secrets(secrets) {}
    // Empty when no server address is stored.
    QString buildLiveUrl(const QString &streamId) const;

private:
    QString baseUrl() const;
    QString username() const;
    QString password() const;
    PreferencesStore &_prefs;
    SecretProtection &m_secrets;
};

} // namespace orvo
