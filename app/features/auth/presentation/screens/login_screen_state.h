#pragma once
#include "core/providers/screen_state.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <QQuickItem>

namespace orvo {

// Logic of the login form: the field texts, the editing flags that decide
// whether a field accepts typing, the busy flag and the message under the
// fields, and one login attempt. The view lays out, binds and forwards input.
class LoginScreenState : public ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userText READ userText WRITE setUserText NOTIFY userTextChanged)
    Q_PROPERTY(QString passwordText READ passwordText WRITE setPasswordText NOTIFY passwordTextChanged)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY urlTextChanged)
    Q_PROPERTY(bool userEditing READ userEditing WRITE setUserEditing NOTIFY userEditingChanged)
    Q_PROPERTY(bool passwordEditing READ passwordEditing WRITE setPasswordEditing NOTIFY passwordEditingChanged)
    Q_PROPERTY(bool urlEditing READ urlEditing WRITE setUrlEditing NOTIFY urlEditingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // False once the view has left the navigation stack: late answers are dropped.
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)
    Q_PROPERTY(bool isAndroidTV READ isAndroidTV NOTIFY providersChanged)
public:
    explicit LoginScreenState(QObject *parent = nullptr);

    static inline const QString kListAlias = QStringLiteral("Mi Lista");
    static inline const QString kMissingUrlMessage = QStringLiteral("Introduce la URL del servidor.");
    static inline const QString kLoginFailedMessage =
        QStringLiteral("Usuario, contraseña o DNS incorrectos. Revisa los datos.");
    // Build settings: typing the preset code (any letter case) in the server
    // field logs in to the default portal.
    static QString presetCode();
    static QString defaultPortalAddress();

    QString userText() const { return _userText; }
    QString passwordText() const { return _passwordText; }
    QString urlText() const { return _urlText; }
    void setUserText(const QString &text);
    void setPasswordText(const QString &text);
    void setUrlText(const QString &text);

    bool userEditing() const { return _userEditing; }
    bool passwordEditing() const { return _passwordEditing; }
    bool urlEditing() const { return _urlEditing; }
    void setUserEditing(bool on);
    void setPasswordEditing(bool on);
    void setUrlEditing(bool on);

    bool isLoading() const { return _isLoading; }
    QString errorMessage() const { return _errorMessage; }
    bool mounted() const { return m_mounted; }
    void setMounted(bool mounted);
    bool isAndroidTV() const;

    // One login attempt from the current field texts.
    Q_INVOKABLE void submit();
    // Emits firstFrameShown() once after the view's first frame.
    Q_INVOKABLE void start(QQuickItem *view);

signals:
    void userTextChanged();
    void passwordTextChanged();
    void urlTextChanged();
    void userEditingChanged();
    void passwordEditingChanged();
    void urlEditingChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void mountedChanged();
    void firstFrameShown();

private:
    void setIsLoading(bool on);
    void setErrorMessage(const QString &message);

    QString _userText;
    QString _passwordText;
    QString _urlText;
    bool _userEditing = false;
    bool _passwordEditing = false;
    bool _urlEditing = false;
    bool _isLoading = false;
    QString _errorMessage; // empty: no message
    bool m_mounted = true;
    bool m_started = false;
};

} // namespace orvo
