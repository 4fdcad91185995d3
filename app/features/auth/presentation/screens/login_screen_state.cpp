#include "features/auth/presentation/screens/login_screen_state.h"

#include "core/platform/navigator.h"
#include "core/providers/platform_providers.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "features/auth/presentation/screens/first_frame.h"

namespace orvo {

LoginScreenState::LoginScreenState(QObject *parent) : ScreenState(parent) {}

QString LoginScreenState::presetCode() { return QStringLiteral(ORVO_PRESET_CODE); }
QString LoginScreenState::defaultPortalAddress() { return QStringLiteral(ORVO_DEFAULT_PORTAL); }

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
#undef ORVO_SETTER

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
    if (m_started)
        return;
    m_started = true;
    runAfterFirstFrame(view, this, [this] { emit firstFrameShown(); });
}

void LoginScreenState::submit()
{
    setErrorMessage({});
    setIsLoading(true);

    QString server = m_urlText.trimmed();
    if (server.toLower() == presetCode().toLower()) {
        server = defaultPortalAddress();
        setUrlText(server);
    }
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
    // The repository trims user name and password itself.
    scope->read(authRepositoryProvider).login(kListAlias, server, m_passwordText, m_userText, this,
                                              [this](const LoginResult &result) {
        if (!m_mounted)
            return;
        setIsLoading(false);
        // Every kind of failure shows the same message; the log has the cause.
        if (result.ok()) {
            if (ProviderScope *current = providers())
                current->read(navigatorProvider).replace(QStringLiteral("HomeScreen"));
        } else {
            setErrorMessage(kLoginFailedMessage);
        }
    });
}

} // namespace orvo
