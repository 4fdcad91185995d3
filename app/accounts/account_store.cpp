/*
 * Keeps the user's accounts and the one in use, saves both in the preferences after each change,
 * and reports changes through accountsChanged and currentChanged. The session of the account in
 * use lives in the preferences' session keys. Before another account takes over,
 * keepCurrentSession copies those keys into the account, and makeCurrent writes the new account's
 * copy back. Each switch therefore runs keep, then make current, then save and signal. Portal
 * accounts come into use through a login, whose stored session adoptPortalSession files under an
 * account. Playlist addresses are sealed or opened through runOffThread, and construction turns a
 * session that no account holds into a portal account.
 */
#include "accounts/account_store.h"

#include "core/platform/guarded.h"
#include "core/platform/log.h"
#include "core/platform/off_thread.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/login/auth_repository.h"
#include "portal/session/session_keys.h"
#include "portal/session/stored_session.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace orvo {

namespace {

using json = nlohmann::json;

QString key(const char *name) { return QLatin1String(name); }

struct Addresses {
    QString address;
    QString guide;
};

} // namespace

AccountStore::AccountStore(PreferencesStore &prefs, SecretProtection &secrets, AuthRepository &auth,
                           std::function<bool(const QString &)> holdsCredentials, std::function<qint64()> wallClockMs,
                           QObject *parent)
    : QObject(parent), m_prefs(prefs), m_secrets(secrets), m_auth(auth),
      m_holdsCredentials(std::move(holdsCredentials)), m_wallClockMs(std::move(wallClockMs))
{
    // Loading here means current() is usable as soon as the store exists.
    load();
}

AccountStore::~AccountStore() = default;

// --- Reading and writing the list ------------------------------------------------

void AccountStore::load()
{
    const json *stored = m_prefs.raw(key(keys::kAccounts));
    if (stored && stored->is_array()) {
        for (const json &item : *stored) {
            std::optional<Account> account = Account::fromJson(item);
            // An entry fromJson refuses is dropped, and so is one repeating an id already loaded;
            // the first of two entries with the same id wins.
            if (account && !entry(account->id))
                m_accounts.append(*account);
            else
                log(QStringLiteral("⚠️ Cuentas: una entrada ilegible se descarta."));
        }
    } else if (stored && !stored->is_null()) {
        log(QStringLiteral("⚠️ Cuentas: la lista guardada es ilegible; se empieza sin cuentas."));
    }
    try {
        // A current-account value of another type reads as none, as does an id that names no
        // loaded entry.
        m_currentId = m_prefs.getString(key(keys::kCurrentAccount)).value_or(QString());
    } catch (const PreferencesTypeError &) {
        m_currentId.clear();
    }
    if (!entry(m_currentId))
        m_currentId.clear();

    // A portal session that no entry holds: the one of the version before
    // accounts (or of that version run again since). It becomes an account.
    bool changed = false;
    QString server;
    QString user;
    bool loggedIn = false;
    try {
        loggedIn = m_prefs.getBool(key(keys::kIsLoggedIn)).value_or(false);
        server = stored_session::baseUrl(m_prefs);
        user = stored_session::username(m_prefs);
    } catch (const PreferencesTypeError &) {
        loggedIn = false;
    }
    const Account *current = entry(m_currentId);
    // The saved login belongs to the current account only when that account is a portal with the
    // same server and user. Otherwise the session is made into an account.
    const bool currentMatches = current && !current->isPlaylist() && current->server == server && current->username == user;
    if (loggedIn && !server.isEmpty() && !currentMatches) {
        // An empty id looks the account up by server and user. `true` keeps the whole stored
        // session, last category included, as the account's own.
        const QString id = adoptPortalSession(QString(), QString(), true);
        // Only a password not yet sealed is sealed. adoptPortalSession has already saved, hence
        // the early return.
        if (!SecretProtection::isProtected(stored_session::storedPassword(m_prefs)))
            sealLegacyPassword(id);
        log(QStringLiteral("Cuentas: la sesión guardada es la cuenta «%1».").arg(entry(id)->name));
        return;
    }
    // max_element returns the first of equal timestamps, so among accounts never used (all 0) the
    // earliest in the list opens.
    if (!current && !m_accounts.isEmpty()) {
        // No account in use (a hand-edited file): the last one used opens.
        makeCurrent(*std::max_element(m_accounts.begin(), m_accounts.end(),
                                      [](const Account &a, const Account &b) { return a.lastUsedMs < b.lastUsedMs; }));
        changed = true;
    }
    if (changed)
        save();
}

void AccountStore::save()
{
    json list = json::array();
    for (const Account &account : m_accounts)
        list.push_back(account.toJson());
    m_prefs.setRaw(key(keys::kAccounts), list);
    // With no account in use, the key is removed rather than written empty.
    if (m_currentId.isEmpty()) {
        if (m_prefs.contains(key(keys::kCurrentAccount)))
            m_prefs.remove(key(keys::kCurrentAccount));
    } else {
        m_prefs.setString(key(keys::kCurrentAccount), m_currentId);
    }
}

Account *AccountStore::entry(const QString &id)
{
    // An empty id never matches, so a cleared m_currentId means no account. The returned pointer
    // points into m_accounts and is valid only until the list next grows or shrinks.
    if (id.isEmpty())
        return nullptr;
    auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.id == id; });
    return it == m_accounts.end() ? nullptr : &*it;
}

Account *AccountStore::portalEntry(const QString &server, const QString &username)
{
    auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) {
        // Matches the exact server text and user name; a playlist account never matches.
        return !a.isPlaylist() && a.server == server && a.username == username;
    });
    return it == m_accounts.end() ? nullptr : &*it;
}

std::optional<Account> AccountStore::current() const
{
    // current() and find() return copies, so a caller's Account does not follow later changes.
    return find(m_currentId);
}

std::optional<Account> AccountStore::find(const QString &id) const
{
    for (const Account &a : m_accounts) {
        if (a.id == id)
            return a;
    }
    return std::nullopt;
}

// --- The session of the account in use ---------------------------------------------

json AccountStore::storedSession() const
{
    json session = json::object();
    for (const char *name : keys::kSessionKeys) {
        const json *value = m_prefs.raw(key(name));
        // Keys that are missing or null in the preferences are left out of the snapshot.
        if (value && !value->is_null())
            session[name] = *value;
    }
    return session;
}

void AccountStore::putSession(const json &session, const QString &accountKey)
{
    for (const char *name : keys::kSessionKeys) {
        const auto it = session.is_object() ? session.find(name) : session.end();
        // Each session key is either written from `session` or removed, so none of the previous
        // account's keys stay behind. A session that is not an object clears them all.
        if (session.is_object() && it != session.end())
            m_prefs.setRaw(key(name), *it);
        else if (m_prefs.contains(key(name)))
            m_prefs.remove(key(name));
    }
    // An empty key leaves the stored account key as it was.
    if (!accountKey.isEmpty())
        m_prefs.setString(key(keys::kAccountKey), accountKey);
}

void AccountStore::keepCurrentSession()
{
    // Takes a snapshot of the preferences' session keys; with no account in use, nothing is kept.
    if (Account *current = entry(m_currentId))
        current->session = storedSession();
}

void AccountStore::makeCurrent(Account &account)
{
    // Only the in-memory state and the preferences' session keys change here; callers save and
    // emit the signals.
    account.lastUsedMs = m_wallClockMs();
    m_currentId = account.id;
    putSession(account.session, account.key);
}

QString AccountStore::adoptPortalSession(const QString &id, const QString &name, bool wholeSessionIsItsOwn)
{
    const QString server = stored_session::baseUrl(m_prefs);
    const QString user = stored_session::username(m_prefs);
    // With an id, the named account is updated. Without one, an existing portal account for the
    // same server and user is reused, and a new one is made only when none exists.
    Account *account = id.isEmpty() ? portalEntry(server, user) : entry(id);
    if (!account) {
        Account fresh;
        fresh.id = Account::newId();
        fresh.kind = Account::Kind::Portal;
        fresh.name = Account::uniqueName(Account::proposedPortalName(server, user), m_accounts);
        // The key the account's favourites were filed under before accounts.
        fresh.key = stored_session::accountKey(server, user);
        m_accounts.append(fresh);
        account = &m_accounts.last();
    }
    if (!name.trimmed().isEmpty())
        account->name = Account::uniqueName(name, m_accounts, account->id);
    account->server = server;
    account->username = user;
    // A login wrote the portal's keys; the rest of the session (the last
    // category) is the account's own, not the one of the account before.
    json session = storedSession();
    // For example, after switching by login from account A, whose last category was 12, to portal
    // B, the stored session still holds 12. It is erased, and B's own saved last category, if any,
    // is put in its place.
    if (!wholeSessionIsItsOwn) {
        session.erase(keys::kLastCategoryId);
        if (const auto it = account->session.find(keys::kLastCategoryId); it != account->session.end())
            session[keys::kLastCategoryId] = *it;
    }
    account->session = session;
    makeCurrent(*account);
    save();
    emit accountsChanged();
    emit currentChanged();
    return account->id;
}

void AccountStore::sealLegacyPassword(const QString &id)
{
    // An earlier version may have stored the password in the clear: it is
    // sealed now, as every password login stores.
    const QString clear = stored_session::storedPassword(m_prefs);
    if (clear.isEmpty())
        return;
    // Only the protection object and the clear text are captured for the sealing step.
    SecretProtection *const secrets = &m_secrets;
    runOffThread<QString>(
        this, [secrets, clear] { return secrets->protect(clear); },
        [this, id, clear](QString sealed) {
            // Nothing is written if sealing gave no text, another account came into use, or the
            // stored password changed in the meantime.
            if (sealed.isEmpty() || m_currentId != id || stored_session::storedPassword(m_prefs) != clear)
                return;
            m_prefs.setString(key(keys::kAuthPassword), sealed);
            if (Account *account = entry(id))
                account->session = storedSession();
            save();
        });
}

// --- Portal accounts -----------------------------------------------------------------

void AccountStore::addPortal(const QString &server, const QString &username, const QString &password,
                             QObject *context, PortalDone done)
{
    login(QString(), QString(), server, username, password, context, std::move(done));
}

void AccountStore::editPortal(const QString &id, const QString &name, const QString &server, const QString &username,
                              const QString &password, QObject *context, PortalDone done)
{
    const std::optional<Account> account = find(id);
    if (!account || account->isPlaylist()) {
        // An unknown id or a playlist account answers false with no account id.
        Guarded<bool, QString>(context, std::move(done)).later(false, QString());
        return;
    }
    if (!password.isEmpty()) {
        login(id, name, server, username, password, context, std::move(done));
        return;
    }
    // The stored password, opened on a worker.
    QString stored;
    // For the account in use, the password is in the preferences; for another account, it is in
    // its saved session. If it is absent, an empty password goes to the login.
    if (id == m_currentId) {
        stored = stored_session::storedPassword(m_prefs);
    } else if (const auto it = account->session.find(keys::kAuthPassword);
               it != account->session.end() && it->is_string()) {
        stored = QString::fromStdString(it->get<std::string>());
    }
    SecretProtection *const secrets = &m_secrets;
    // An empty stored password is passed through without unprotecting.
    runOffThread<QString>(
        this, [secrets, stored] { return stored.isEmpty() ? stored : secrets->unprotect(stored); },
        [this, id, name, server, username, context, done = std::move(done)](QString clear) mutable {
            login(id, name, server, username, clear, context, std::move(done));
        });
}

void AccountStore::login(const QString &id, const QString &name, const QString &server, const QString &username,
                         const QString &password, QObject *context, PortalDone done)
{
    // The login writes the session keys when the portal accepts: the account
    // in use keeps its own first.
    keepCurrentSession();
    Guarded<bool, QString> reply(context, std::move(done));
    // The alias the login form always gave; the switcher shows the name.
    m_auth.login(QStringLiteral("Mi Lista"), server, password, username, this, [this, id, name, reply](const LoginResult &result) {
        // A refused login answers false and adds or changes no account.
        if (!result.ok()) {
            reply(false, QString());
            return;
        }
        if (stored_session::baseUrl(m_prefs).isEmpty()) {
            // A repository that stored no session (a stand-in): nothing to keep.
            log(QStringLiteral("⚠️ Cuentas: el acceso no dejó sesión guardada."));
            reply(true, QString());
            return;
        }
        // `false` because the stored last category is still the previous account's; it is swapped
        // for this account's own.
        const QString adopted = adoptPortalSession(id, name, false);
        log(QStringLiteral("Cuentas: «%1» en uso.").arg(entry(adopted)->name));
        reply(true, adopted);
    });
}

// --- Playlist accounts -----------------------------------------------------------------

QString AccountStore::seal(const QString &address) const
{
    const QString text = address.trimmed();
    // The trimmed address is sealed only when m_holdsCredentials says it holds credentials;
    // otherwise it is kept as typed.
    return m_holdsCredentials(text) ? m_secrets.protect(text) : text;
}

void AccountStore::addPlaylist(const QString &name, const QString &address, const QString &guideAddress,
                               QObject *context, std::function<void(const QString &)> done)
{
    Guarded<QString> reply(context, std::move(done));
    const QString clearAddress = address.trimmed();
    const QString clearGuide = guideAddress.trimmed();
    // Both addresses are sealed off the calling thread; the account is made only once the stored
    // forms are back.
    runOffThread<Addresses>(
        this, [this, clearAddress, clearGuide] { return Addresses{seal(clearAddress), seal(clearGuide)}; },
        [this, name, clearAddress, reply](Addresses stored) {
            // An empty stored address ends the add with an empty id and no account.
            if (stored.address.isEmpty()) {
                log(QStringLiteral("❌ Cuentas: no se pudo proteger la dirección de la lista."));
                reply(QString());
                return;
            }
            // The account in use keeps its session first. The new account's empty session then
            // clears the session keys in the preferences.
            keepCurrentSession();
            Account account;
            account.id = Account::newId();
            account.kind = Account::Kind::Playlist;
            const QString proposed = name.trimmed().isEmpty() ? Account::proposedPlaylistName(clearAddress) : name;
            account.name = Account::uniqueName(proposed, m_accounts);
            // The key comes from the clear address in comparable form, so "~/a.m3u" and the same
            // file given as an absolute path or file: URL get one key.
            account.key = Account::playlistKey(comparableAddress(clearAddress));
            account.storedAddress = stored.address;
            account.storedGuideAddress = stored.guide;
            m_accounts.append(account);
            makeCurrent(m_accounts.last());
            save();
            log(QStringLiteral("Cuentas: lista «%1» añadida: %2").arg(account.name, maskSecrets(clearAddress)));
            emit accountsChanged();
            emit currentChanged();
            reply(account.id);
        });
}

void AccountStore::editPlaylist(const QString &id, const QString &name, const QString &address,
                                const QString &guideAddress, QObject *context, std::function<void(bool)> done)
{
    Guarded<bool> reply(context, std::move(done));
    const QString clearAddress = address.trimmed();
    const QString clearGuide = guideAddress.trimmed();
    runOffThread<Addresses>(
        this, [this, clearAddress, clearGuide] { return Addresses{seal(clearAddress), seal(clearGuide)}; },
        [this, id, name, reply](Addresses stored) {
            Account *account = entry(id);
            if (!account || !account->isPlaylist() || stored.address.isEmpty()) {
                reply(false);
                return;
            }
            // A blank name keeps the current one, still passed through uniqueName; the account's
            // key is left unchanged.
            account->name = Account::uniqueName(name.trimmed().isEmpty() ? account->name : name, m_accounts, id);
            account->storedAddress = stored.address;
            account->storedGuideAddress = stored.guide;
            // An edited account that was not in use comes into use. currentChanged is emitted
            // either way, so listeners see the new addresses of the account in use.
            if (m_currentId != id) {
                keepCurrentSession();
                makeCurrent(*account);
            }
            save();
            emit accountsChanged();
            emit currentChanged();
            reply(true);
        });
}

void AccountStore::openPlaylist(const Account &account, QObject *context,
                                std::function<void(const QString &, const QString &)> done)
{
    SecretProtection *const secrets = &m_secrets;
    const auto open = [secrets](const QString &stored) {
        // Only sealed addresses are unprotected; clear ones pass as they are.
        return SecretProtection::isProtected(stored) ? secrets->unprotect(stored) : stored;
    };
    // The caller's context, not this store, is given to runOffThread.
    runOffThread<Addresses>(
        context, [open, a = account.storedAddress, g = account.storedGuideAddress] { return Addresses{open(a), open(g)}; },
        [done = std::move(done)](Addresses clear) { done(clear.address, clear.guide); });
}

QString AccountStore::comparableAddress(const QString &address)
{
    // For example, "~/listas/a.m3u" becomes the home folder followed by "/listas/a.m3u", and a
    // file: URL becomes its local path. Web addresses are only trimmed.
    QString text = address.trimmed();
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        text = QUrl(text).toLocalFile();
    else if (text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    if (text.startsWith(QLatin1Char('/')))
        return QFileInfo(text).absoluteFilePath();
    return text;
}

void AccountStore::findPlaylist(const QString &address, QObject *context, std::function<void(const QString &)> done)
{
    // The ids and stored addresses are copied here so the worker reads no member of the store.
    QList<QPair<QString, QString>> stored; // id, stored address
    for (const Account &a : m_accounts) {
        if (a.isPlaylist())
            stored.append({a.id, a.storedAddress});
    }
    SecretProtection *const secrets = &m_secrets;
    const QString wanted = comparableAddress(address);
    runOffThread<QString>(
        context,
        [secrets, stored, wanted] {
            // Each stored address is opened and compared in comparable form. The first match's id
            // is returned, or an empty id if none matches.
            for (const auto &[id, value] : stored) {
                const QString clear = SecretProtection::isProtected(value) ? secrets->unprotect(value) : value;
                if (comparableAddress(clear) == wanted)
                    return id;
            }
            return QString();
        },
        [done = std::move(done)](QString id) { done(id); });
}

void AccountStore::useOrAddPlaylist(const QString &address, QObject *context,
                                    std::function<void(const QString &)> done)
{
    Guarded<QString> reply(context, std::move(done));
    // The inner steps use this store as context; only the final reply is tied to the caller's
    // `context`.
    findPlaylist(address, this, [this, address, reply](const QString &found) {
        if (!found.isEmpty()) {
            switchTo(found);
            reply(found);
            return;
        }
        // A new account made here gets a proposed name and no guide address.
        addPlaylist(QString(), address, QString(), this, [reply](const QString &added) { reply(added); });
    });
}

// --- Any account -------------------------------------------------------------------------

bool AccountStore::switchTo(const QString &id)
{
    Account *target = entry(id);
    if (!target)
        return false;
    // Switching to the account already in use only refreshes its last-used time, but it still
    // saves and emits currentChanged.
    if (id != m_currentId) {
        keepCurrentSession();
        makeCurrent(*target);
        log(QStringLiteral("Cuentas: «%1» en uso.").arg(target->name));
    } else {
        target->lastUsedMs = m_wallClockMs();
    }
    save();
    emit currentChanged();
    return true;
}

void AccountStore::remove(const QString &id)
{
    auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.id == id; });
    if (it == m_accounts.end())
        return;
    const bool wasCurrent = id == m_currentId;
    log(QStringLiteral("Cuentas: «%1» eliminada.").arg(it->name));
    m_accounts.erase(it);
    // Removing the account in use clears the session keys and brings in the most recently used
    // remaining account, if any. Removing another account leaves the session alone and emits only
    // accountsChanged.
    if (wasCurrent) {
        // Its session (sealed password included) goes with it.
        putSession(json::object(), QString());
        m_currentId.clear();
        if (!m_accounts.isEmpty())
            makeCurrent(*std::max_element(m_accounts.begin(), m_accounts.end(), [](const Account &a, const Account &b) {
                return a.lastUsedMs < b.lastUsedMs;
            }));
    }
    save();
    emit accountsChanged();
    if (wasCurrent)
        emit currentChanged();
}

} // namespace orvo
