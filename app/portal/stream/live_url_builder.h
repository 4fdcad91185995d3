#pragma once
// The playable address of a channel on the subscriber's portal:
// <server>/live/<user>/<password>/<streamId>.ts, read from the stored session
// on every call. An account that may not stream "ts" but may stream "m3u8"
// gets <streamId>.m3u8 instead.
#include <QString>
#include <QStringList>

namespace orvo {

class PreferencesStore;
class SecretProtection;

class LiveUrlBuilder
{
public:
    LiveUrlBuilder(PreferencesStore &prefs, SecretProtection &secrets) : m_prefs(prefs), m_secrets(secrets) {}
    // Empty when no server address is stored, or when the stored session
    // cannot be read (a hand-edited value of another kind).
    QString buildLiveUrl(const QString &streamId) const;
    // ".ts" when "ts" is allowed or nothing is known, else ".m3u8" when that
    // is allowed, else ".ts".
    static QString streamExtension(const QStringList &allowedFormats);

private:
    QString baseUrl() const;
    QString username() const;
    QString password() const;
    PreferencesStore &m_prefs;
    SecretProtection &m_secrets;
};

} // namespace orvo
