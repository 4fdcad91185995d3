#pragma once
// The user's accounts ("Cuentas") and the one in use. The session keys of
// the preferences store stay what every reader knows: the session of the
// account in use (a portal's server, user and sealed password as login
// stores them; a playlist account has none of those), plus its last
// category and the key its own data is filed under. Each account keeps its
// session in its entry while another is in use; switching puts it back.
//
// Preferences of the version before accounts (a session and no list) are
// read as one portal account, whose key is the one its favourites already
// use. A session found beside the list that no entry knows (written by that
// version since) is taken in the same way.
#include "accounts/account.h"

#include <QObject>
#include <functional>
#include <optional>

namespace orvo {

class AuthRepository;
class PreferencesStore;
class SecretProtection;

class AccountStore : public QObject
{
    Q_OBJECT
public:
    // `holdsCredentials`: whether a playlist address carries a user name or
    // a password (it is then stored sealed). `wallClockMs`: UTC ms, for
    // "last used".
    AccountStore(PreferencesStore &prefs, SecretProtection &secrets, AuthRepository &auth,
                 std::function<bool(const QString &)> holdsCredentials, std::function<qint64()> wallClockMs,
                 QObject *parent = nullptr);
    ~AccountStore() override;

    // In the order they were added.
    const AccountList &accounts() const { return m_accounts; }
    std::optional<Account> current() const;
    std::optional<Account> find(const QString &id) const;
    bool isEmpty() const { return m_accounts.isEmpty(); }

    // --- Portal accounts: the login's rules ------------------------------
    // Logs in; once the portal accepts, the account is added (the one with
    // the same server and user is updated instead) and is the one in use.
    // `done(ok, id)`; nothing changes when the portal refuses.
    using PortalDone = std::function<void(bool ok, const QString &id)>;
    void addPortal(const QString &server, const QString &username, const QString &password, QObject *context,
                   PortalDone done);
    // The same for account `id` with new data (an empty password keeps the
    // stored one); accepted, it is renamed `name` and is the one in use.
    void editPortal(const QString &id, const QString &name, const QString &server, const QString &username,
                    const QString &password, QObject *context, PortalDone done);

    // --- Playlist accounts -------------------------------------------------
    // Adds it, in use from now on; `done(id)`. An empty `name` takes the
    // proposed one. The addresses are sealed when they hold credentials.
    void addPlaylist(const QString &name, const QString &address, const QString &guideAddress, QObject *context,
                     std::function<void(const QString &id)> done);
    // Changes account `id` (its key stays) and makes it the one in use.
    void editPlaylist(const QString &id, const QString &name, const QString &address, const QString &guideAddress,
                      QObject *context, std::function<void(bool ok)> done);
    // The addresses of a playlist account in clear text (opened on a worker:
    // the key may come from a keyring that is slow to answer).
    void openPlaylist(const Account &account, QObject *context,
                      std::function<void(const QString &address, const QString &guideAddress)> done);
    // The playlist account whose address is `address` (typed paths and
    // file: URLs of the same file match), if any.
    void findPlaylist(const QString &address, QObject *context, std::function<void(const QString &id)> done);

    // A playlist the desktop hands over (orvo_player PLAYLIST): the account
    // with that address comes into use, or a new one is added for it.
    // `done(id)`; empty when it cannot be added.
    void useOrAddPlaylist(const QString &address, QObject *context, std::function<void(const QString &id)> done);

    // --- Any account -------------------------------------------------------
    // Makes `id` the account in use (false when there is none such).
    bool switchTo(const QString &id);
    // Removes it; when it was in use, its session goes and the most
    // recently used of the others takes its place (none: no session).
    void remove(const QString &id);

    // What a playlist address is compared by (see findPlaylist).
    static QString comparableAddress(const QString &address);

signals:
    // The list or an account's name changed.
    void accountsChanged();
    // Another account (or none) is in use.
    void currentChanged();

private:
    void load();
    void save();
    Account *entry(const QString &id);
    Account *portalEntry(const QString &server, const QString &username);
    // The session keys as they stand, and putting an account's in place.
    nlohmann::json storedSession() const;
    void putSession(const nlohmann::json &session, const QString &accountKey);
    // The account in use keeps its session in its entry.
    void keepCurrentSession();
    // After an accepted login: the session keys hold the portal's session.
    // `wholeSessionIsItsOwn`: a session found at start-up, last category
    // and all; after a login only the portal's keys are.
    QString adoptPortalSession(const QString &id, const QString &name, bool wholeSessionIsItsOwn);
    void makeCurrent(Account &account);
    void sealLegacyPassword(const QString &id);
    void login(const QString &id, const QString &name, const QString &server, const QString &username,
               const QString &password, QObject *context, PortalDone done);
    QString seal(const QString &address) const;

    PreferencesStore &m_prefs;
    SecretProtection &m_secrets;
    AuthRepository &m_auth;
    std::function<bool(const QString &)> m_holdsCredentials;
    std::function<qint64()> m_wallClockMs;
    AccountList m_accounts;
    QString m_currentId;
};

} // namespace orvo
