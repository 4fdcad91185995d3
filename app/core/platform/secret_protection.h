#pragma once
// The stored password is protected at rest. On Linux a random 256-bit key is
// kept in the Secret Service (libsecret); where none answers, in a file beside
// the preferences readable by the user alone (0600). Values are AES-256-GCM
// sealed and carry a scheme prefix; a value without a prefix is a clear
// password written by an earlier version. Windows uses DPAPI for the user.
#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>

namespace orvo {

class SecretProtection
{
public:
    // Where the key may live. FileOnly skips the Secret Service (tests, and
    // machines without a desktop session); the environment variable
    // ORVO_DISABLE_SECRET_SERVICE=1 has the same effect.
    enum class KeyStore { Auto, FileOnly };

    // Prefixes of the protected forms.
    static constexpr const char *kAesPrefix = "enc1:";
    static constexpr const char *kDpapiPrefix = "dpapi1:";
    // Name of the fallback key file inside `keyFolder`.
    static constexpr const char *kKeyFileName = ".orvo-key";

    // `keyFolder`: where the fallback key file lives (the preferences folder).
    explicit SecretProtection(QString keyFolder, KeyStore store = KeyStore::Auto);

    // Protected form of `clear`; empty text (and one log line) when no key
    // could be obtained or made. Empty input stays empty.
    QString protect(const QString &clear);
    // Clear text; empty text (and one log line) when a protected value can no
    // longer be opened.
    QString unprotect(const QString &stored);
    static bool isProtected(const QString &stored);

    QString keyFilePath() const;

    // Called on the calling thread each time the key is looked up (in the
    // keyring or the key file) rather than taken from memory: where a slow
    // keyring would make its caller wait. Set before any use.
    void setKeyLookUpHook(std::function<void()> hook) { m_onKeyLookUp = std::move(hook); }

private:
    QByteArray key(bool create);
    bool secretServiceUsable();
    QByteArray readKeyFile() const;
    QByteArray createKeyFile(const QByteArray &key) const;

    // protect and unprotect may run on workers (a slow or locked keyring
    // must not hold up the UI thread): the key's look-up is serialised.
    std::mutex m_keyMutex;
    QString m_keyFolder;
    KeyStore m_store;
    QByteArray m_key;           // cached after the first successful read
    bool m_keyFromService = false;
    int m_serviceState = -1;    // -1 unknown, 0 unusable for this run, 1 usable
    std::function<void()> m_onKeyLookUp;
};

} // namespace orvo
