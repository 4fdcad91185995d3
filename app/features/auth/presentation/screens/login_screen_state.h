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
// The base is named with its namespace so that the QML type description
// (qmltyperegistrar) finds it.
class LoginScreenState : public orvo::ScreenState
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
    Q_PROPERTY(bool isTelevisionDevice READ isTelevisionDevice NOTIFY providersChanged)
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

    QString userText() const { return m_userText; }
    QString passwordText() const { return m_passwordText; }
    QString urlText() const { return m_urlText; }
    void setUserText(const QString &text);
    void setPasswordText(const QString &text);
    void setUrlText(const QString &text);

    bool userEditing() const { return m_userEditing; }
    bool passwordEditing() const { return m_passwordEditing; }
    bool urlEditing() const { return m_urlEditing; }
    void setUserEditing(bool on);
    void setPasswordEditing(bool on);
    void setUrlEditing(bool on);

    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }
    bool mounted() const { return m_mounted; }
    void setMounted(bool mounted);
    bool isTelevisionDevice() const;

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

    QString m_userText;
    QString m_passwordText;
    QString m_urlText;
    bool m_userEditing = false;
    bool m_passwordEditing = false;
    bool m_urlEditing = false;
    bool m_isLoading = false;
    QString m_errorMessage; // empty: no message
    bool m_mounted = true;
    bool m_started = false;
};

} // namespace orvo
