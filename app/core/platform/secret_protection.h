#pragma once
// The stored password is protected at rest. On Linux a random 256-bit key is
// kept in the Secret Service (libsecret); where none answers, in a file beside
// the preferences readable by the user alone (0600). Values are AES-256-GCM
// sealed and carry a scheme prefix; a value without a prefix is a clear
// password written by an earlier version.
#include <QString>

namespace orvo {

class SecretProtection
{
public:
    // `keyFolder`: where the fallback key file lives (the preferences folder).
    explicit SecretProtection(QString keyFolder);

    QString protect(const QString &clear);
    // Clear text; empty text (and one log line) when a protected value can no
    // longer be opened.
    QString unprotect(const QString &stored);
    static bool isProtected(const QString &stored);

private:
    QByteArray key(bool create);
    QString m_keyFolder;
    QByteArray m_key;
};

} // namespace orvo
