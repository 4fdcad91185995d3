/*
 * Holds the login and account form for QML: the text fields, editing flags, the kind (portal or
 * M3U playlist), loading state and error message. It sends them to the account store. submit()
 * dispatches to submitPortal or submitPlaylist, and both call the store asynchronously with this
 * object as context. The callbacks do nothing once m_mounted is false. A new playlist whose
 * address parses as a provider portal account first raises the portal offer, which the user
 * accepts or declines. On success, accountReady navigates to the home screen.
 */
#include "features/auth/presentation/screens/login_screen_state.h"

#include "accounts/account_providers.h"
#include "accounts/account_store.h"
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/providers/platform_providers.h"
#include "features/auth/presentation/screens/first_frame.h"
#include "playlist/catalogue/playlist_load.h"
#include "playlist/playlist_address.h"

namespace orvo {

LoginScreenState::LoginScreenState(QObject *parent) : ScreenState(parent) {}

// Both values come from compile-time definitions.
QString LoginScreenState::presetCode() { return QStringLiteral(ORVO_PRESET_CODE); }
QString LoginScreenState::defaultPortalAddress() { return QStringLiteral(ORVO_DEFAULT_PORTAL); }

// Generates setters that compare, assign and emit. decltype(member) makes each parameter the
// member's own type, for example bool for the editing flags.
#define ORVO_SETTER(Name, member, signal)                                                                   \
    void LoginScreenState::Name(decltype(member) value)                                                     \
    {                                                                                                       \
        if (member == value)                                                                                \
            return;                                                                                         \
        member = value;                                                                                     \
        emit signal();                                                                                      \
    }

void LoginScreenState::setUserText(const QString &text)
{
    if (m_userText == text)
        return;
    m_userText = text;
    emit userTextChanged();
}

void LoginScreenState::setPasswordText(const QString &text)
{
    if (m_passwordText == text)
        return;
    m_passwordText = text;
    emit passwordTextChanged();
}

void LoginScreenState::setUrlText(const QString &text)
{
    if (m_urlText == text)
        return;
    m_urlText = text;
    emit urlTextChanged();
}

ORVO_SETTER(setUserEditing, m_userEditing, userEditingChanged)
ORVO_SETTER(setPasswordEditing, m_passwordEditing, passwordEditingChanged)
ORVO_SETTER(setUrlEditing, m_urlEditing, urlEditingChanged)
ORVO_SETTER(setIsLoading, m_isLoading, isLoadingChanged)
ORVO_SETTER(setMounted, m_mounted, mountedChanged)
ORVO_SETTER(setNameEditing, m_nameEditing, nameEditingChanged)
ORVO_SETTER(setPlaylistEditing, m_playlistEditing, playlistEditingChanged)
ORVO_SETTER(setGuideEditing, m_guideEditing, guideEditingChanged)
ORVO_SETTER(setPortalOffer, m_portalOffer, portalOfferChanged)
#undef ORVO_SETTER

void LoginScreenState::setKind(int kind)
{
    // An edited account keeps its kind.
    if (m_kind == kind || (kind != PortalKind && kind != PlaylistKind) || isEditing())
        return;
    // The error and the portal offer belong to the previous kind's form, so both are cleared.
    m_kind = kind;
    setErrorMessage({});
    setPortalOffer(false);
    emit kindChanged();
}

void LoginScreenState::setNameText(const QString &text)
{
    if (m_nameText == text)
        return;
    m_nameText = text;
    // A name counts as chosen only when it has non-blank text. Clearing it lets the playlist
    // address propose names again.
    m_nameChosen = !text.trimmed().isEmpty();
    emit nameTextChanged();
}

void LoginScreenState::setPlaylistText(const QString &text)
{
    if (m_playlistText == text)
        return;
    m_playlistText = text;
    setPortalOffer(false);
    emit playlistTextChanged();
    // Until the user chooses a name, each address change overwrites the name with
    // Account::proposedPlaylistName(text). It is assigned directly, not through setNameText, so
    // m_nameChosen stays false.
    if (!m_nameChosen) {
        m_nameText = Account::proposedPlaylistName(text);
        emit nameTextChanged();
    }
}

void LoginScreenState::setGuideText(const QString &text)
{
    if (m_guideText == text)
        return;
    m_guideText = text;
    emit guideTextChanged();
}

void LoginScreenState::choosePlaylistFile(const QUrl &file)
{
    // URLs that are not local files are ignored. A local file's path becomes the playlist address.
    if (file.isLocalFile())
        setPlaylistText(file.toLocalFile());
}

void LoginScreenState::updateCanCancel()
{
    ProviderScope *scope = providers();
    // Cancelling is allowed only when there is a scope and the store holds at least one account.
    const bool can = scope && !scope->read(accountStoreProvider).isEmpty();
    if (can == m_canCancel)
        return;
    m_canCancel = can;
    emit canCancelChanged();
}

void LoginScreenState::setAccountId(const QString &id)
{
    // Setting the same id does nothing. An unknown id, or having no scope, leaves the form as it
    // was.
    if (m_accountId == id)
        return;
    ProviderScope *scope = providers();
    const std::optional<Account> account = scope ? scope->read(accountStoreProvider).find(id) : std::nullopt;
    if (!account)
        return;
    m_accountId = id;
    // The kind is assigned directly, so setKind's checks and clearing are skipped.
    m_kind = account->isPlaylist() ? PlaylistKind : PortalKind;
    m_nameText = account->name;
    // Marked as chosen, so later address edits keep the stored name.
    m_nameChosen = true;
    if (account->isPlaylist()) {
        // The addresses are opened on a worker (a sealed one needs the key).
        scope->read(accountStoreProvider).openPlaylist(*account, this, [this](const QString &address, const QString &guide) {
            m_playlistText = address;
            m_guideText = guide;
            emit playlistTextChanged();
            emit guideTextChanged();
        });
    } else {
        // Only the user and server are filled in; the password field keeps whatever it held.
        setUserText(account->username);
        setUrlText(account->server);
    }
    emit accountIdChanged();
    emit kindChanged();
    emit nameTextChanged();
}

void LoginScreenState::cancel()
{
    // m_canCancel is only recomputed in start(), so it reflects the store as it was when the form
    // started.
    if (ProviderScope *scope = providers(); scope && m_canCancel)
        scope->read(navigatorProvider).pop();
}

void LoginScreenState::accountReady()
{
    ProviderScope *scope = providers();
    if (!scope)
        return;
    // Over the home screen the whole stack starts again on the account;
    // alone, the form gives way to the home screen.
    if (m_canCancel)
        scope->read(navigatorProvider).replaceAll(QStringLiteral("HomeScreen"));
    else
        scope->read(navigatorProvider).replace(QStringLiteral("HomeScreen"));
}

void LoginScreenState::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

bool LoginScreenState::isTelevisionDevice() const
{
    ProviderScope *scope = providers();
    return scope && scope->read(isTelevisionDeviceProvider);
}

void LoginScreenState::start(QQuickItem *view)
{
    // Only the first call counts, so cancellability and the first-frame signal are set up once.
    if (m_started)
        return;
    m_started = true;
    updateCanCancel();
    runAfterFirstFrame(view, this, [this] { emit firstFrameShown(); });
}

void LoginScreenState::submit()
{
    // Each submission starts without the previous error or offer.
    setErrorMessage({});
    setPortalOffer(false);
    if (m_kind == PlaylistKind)
        submitPlaylist(false);
    else
        submitPortal();
}

void LoginScreenState::submitPortal()
{
    setIsLoading(true);

    QString server = m_urlText.trimmed();
    // The comparison ignores case. For example, typing the preset code in capitals still swaps in
    // the default portal address and writes it back to the URL field.
    if (server.toLower() == presetCode().toLower()) {
        server = defaultPortalAddress();
        setUrlText(server);
    }
    // An empty address after trimming is reported only while the view is mounted.
    if (server.isEmpty()) {
        if (!m_mounted)
            return;
        setIsLoading(false);
        setErrorMessage(kMissingUrlMessage);
        return;
    }

    ProviderScope *scope = providers();
    if (!scope)
        return;
    // The store's message text is ignored, and any failure shows the fixed login message.
    const auto done = [this](bool ok, const QString &) {
        if (!m_mounted)
            return;
        setIsLoading(false);
        if (ok)
            accountReady();
        else
            setErrorMessage(kLoginFailedMessage);
    };
    // The repository trims user name and password itself.
    AccountStore &accounts = scope->read(accountStoreProvider);
    // Editing also sends the chosen name; a new portal account is added from the server and
    // credentials only.
    if (isEditing())
        accounts.editPortal(m_accountId, m_nameText, server, m_userText, m_passwordText, this, done);
    else
        accounts.addPortal(server, m_userText, m_passwordText, this, done);
}

void LoginScreenState::acceptPortalOffer()
{
    // Acts only for new accounts whose current playlist address parses as a portal account.
    const std::optional<PortalAccountAddress> portal = portalAccountFromPlaylistAddress(m_playlistText);
    if (!portal || isEditing())
        return;
    setPortalOffer(false);
    setUserText(portal->username);
    setPasswordText(portal->password);
    setUrlText(portal->server);
    // Set directly, not through setKind, just before submit() sends the form down the portal path.
    m_kind = PortalKind;
    emit kindChanged();
    submit();
}

void LoginScreenState::declinePortalOffer()
{
    if (!m_portalOffer)
        return;
    setPortalOffer(false);
    setErrorMessage({});
    // Passing true skips the portal check that raised the offer, so the playlist is loaded as
    // given.
    submitPlaylist(true);
}

void LoginScreenState::submitPlaylist(bool portalChecked)
{
    const QString address = m_playlistText.trimmed();
    if (address.isEmpty()) {
        setErrorMessage(kMissingPlaylistMessage);
        return;
    }
    // The provider API's own playlist: as a portal account it has the
    // portal's guide and catch-up. The user chooses.
    if (!portalChecked && !isEditing() && portalAccountFromPlaylistAddress(address)) {
        // Nothing is loaded; the view shows the offer, and the answer comes back through
        // acceptPortalOffer or declinePortalOffer.
        setPortalOffer(true);
        return;
    }
    ProviderScope *scope = providers();
    if (!scope)
        return;
    // Loading starts only after validation and the offer check, so those paths never show the
    // loading state.
    setIsLoading(true);
    // The playlist is read first: an address that gives none is said at once.
    loadPlaylist(scope->read(httpClientProvider), address, this, [this, address](PlaylistLoad load) {
        if (!m_mounted)
            return;
        // The scope is read again because it may be gone by the time the load finishes. A missing
        // scope is reported with the load's failure message.
        ProviderScope *current = providers();
        if (!load.ok() || !current) {
            setIsLoading(false);
            setErrorMessage(playlistFailure(load));
            return;
        }
        const auto ready = [this](bool ok) {
            if (!m_mounted)
                return;
            setIsLoading(false);
            if (ok)
                accountReady();
            else
                setErrorMessage(kPlaylistFailedMessage);
        };
        AccountStore &accounts = current->read(accountStoreProvider);
        if (isEditing())
            accounts.editPlaylist(m_accountId, m_nameText, address, m_guideText, this, ready);
        else
            accounts.addPlaylist(m_nameText, address, m_guideText, this,
                                 [ready](const QString &id) { ready(!id.isEmpty()); });
    });
}

QString LoginScreenState::playlistFailure(const PlaylistLoad &load)
{
    // For example, NotPlaylist gives its own message. A Loaded outcome reaches this function only
    // when the scope was missing, and it gets the generic message, just as Failed does.
    switch (load.outcome) {
    case PlaylistLoad::Outcome::NotPlaylist: return QStringLiteral("No es una lista M3U.");
    case PlaylistLoad::Outcome::TooLarge: return QStringLiteral("La lista es demasiado grande.");
    case PlaylistLoad::Outcome::Loaded:
    case PlaylistLoad::Outcome::Failed: break;
    }
    return QStringLiteral("No se pudo abrir la lista. Revisa la dirección o el archivo.");
}

} // namespace orvo
