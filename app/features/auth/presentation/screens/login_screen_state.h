#pragma once
#include "core/providers/screen_state.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <QQuickItem>

namespace orvo {

struct PlaylistLoad;

// Logic of the form that adds an account ("Añadir cuenta") or edits one
// ("Editar cuenta"), of either kind: "Portal" (user, password and server,
// the login's rules) or "Lista M3U" (an address or a file, an optional guide
// address, a proposed name). It holds the field texts, the editing flags
// that decide whether a field accepts typing, the busy flag and the message
// under the fields, and one attempt. The view lays out, binds and forwards
// input. The base is named with its namespace so that the QML type
// description (qmltyperegistrar) finds it.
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
    // The account being edited; empty while adding one.
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY accountIdChanged)
    // There are accounts to go back to (the form was opened over the home
    // screen): "Cancelar" and the back keys leave it.
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY canCancelChanged)
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY nameTextChanged)
    Q_PROPERTY(QString playlistText READ playlistText WRITE setPlaylistText NOTIFY playlistTextChanged)
    Q_PROPERTY(QString guideText READ guideText WRITE setGuideText NOTIFY guideTextChanged)
    Q_PROPERTY(bool nameEditing READ nameEditing WRITE setNameEditing NOTIFY nameEditingChanged)
    Q_PROPERTY(bool playlistEditing READ playlistEditing WRITE setPlaylistEditing NOTIFY playlistEditingChanged)
    Q_PROPERTY(bool guideEditing READ guideEditing WRITE setGuideEditing NOTIFY guideEditingChanged)
    // The playlist address is the portal API's own playlist: the view offers
    // to add the portal account instead.
    Q_PROPERTY(bool portalOffer READ portalOffer NOTIFY portalOfferChanged)
public:
    explicit LoginScreenState(QObject *parent = nullptr);

    static inline const QString kListAlias = QStringLiteral("Mi Lista");
    static inline const QString kMissingUrlMessage = QStringLiteral("Introduce la URL del servidor.");
    static inline const QString kLoginFailedMessage =
        QStringLiteral("Usuario, contraseña o DNS incorrectos. Revisa los datos.");
    static inline const QString kMissingPlaylistMessage =
        QStringLiteral("Introduce la dirección o el archivo de la lista.");
    static inline const QString kPlaylistFailedMessage = QStringLiteral("No se pudo añadir la lista.");
    // The two kinds, as `kind` holds them.
    enum Kind { PortalKind = 0, PlaylistKind = 1 };
    Q_ENUM(Kind)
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

    QString accountId() const { return m_accountId; }
    // Fills the form with the account's data (its password stays unshown).
    void setAccountId(const QString &id);
    bool isEditing() const { return !m_accountId.isEmpty(); }
    bool canCancel() const { return m_canCancel; }
    int kind() const { return m_kind; }
    void setKind(int kind);
    QString nameText() const { return m_nameText; }
    void setNameText(const QString &text);
    QString playlistText() const { return m_playlistText; }
    // A new address proposes a name while the user has not typed one.
    void setPlaylistText(const QString &text);
    QString guideText() const { return m_guideText; }
    void setGuideText(const QString &text);
    bool nameEditing() const { return m_nameEditing; }
    bool playlistEditing() const { return m_playlistEditing; }
    bool guideEditing() const { return m_guideEditing; }
    void setNameEditing(bool on);
    void setPlaylistEditing(bool on);
    void setGuideEditing(bool on);
    bool portalOffer() const { return m_portalOffer; }

    // One attempt of the shown kind from the current field texts.
    Q_INVOKABLE void submit();
    // The portal offer: add the portal account the address names, or go on
    // with the playlist.
    Q_INVOKABLE void acceptPortalOffer();
    Q_INVOKABLE void declinePortalOffer();
    // A file picked in the file chooser.
    Q_INVOKABLE void choosePlaylistFile(const QUrl &file);
    // Leaves the form without changing anything (when canCancel).
    Q_INVOKABLE void cancel();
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
    void accountIdChanged();
    void canCancelChanged();
    void kindChanged();
    void nameTextChanged();
    void playlistTextChanged();
    void guideTextChanged();
    void nameEditingChanged();
    void playlistEditingChanged();
    void guideEditingChanged();
    void portalOfferChanged();

private:
    void setIsLoading(bool on);
    void setErrorMessage(const QString &message);
    void setPortalOffer(bool on);
    void updateCanCancel();
    void submitPortal();
    void submitPlaylist(bool portalChecked);
    // The account is in place: the home screen opens on it.
    void accountReady();
    // What the form says about a playlist that could not be read.
    static QString playlistFailure(const PlaylistLoad &load);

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
    QString m_accountId;
    bool m_canCancel = false;
    int m_kind = PortalKind;
    QString m_nameText;
    QString m_playlistText;
    QString m_guideText;
    bool m_nameEditing = false;
    bool m_playlistEditing = false;
    bool m_guideEditing = false;
    bool m_portalOffer = false;
    // The name was typed (or is the edited account's): addresses no longer
    // propose one.
    bool m_nameChosen = false;
};

} // namespace orvo
