import QtQuick
import QtQuick.Controls
import Orvo
// Qt 6.4's qmllint misreads some lines here (ids in a deferred contentItem, ids seen from inline
// delegates, arrays typed as QVariantList); they are silenced where they stand.

// "Eliminar" asks first: the account's name, "Cancelar" (which has the
// focus) and "Eliminar". Left and Right move between the two, Enter or
// Select presses, Escape or Back cancels.
Popup {
    id: dialog
    objectName: "confirmRemoval"

    property string accountId: ""
    property string accountName: ""
    signal confirmed(string accountId)

    function ask(id, name) {
        accountId = id
        accountName = name
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 48 : 440)
    modal: true
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onOpened: cancelButton.forceActiveFocus()

    background: Rectangle {
        radius: 16
        color: Theme.surface
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    contentItem: Column { // qmllint disable
        spacing: 16
        Text {
            width: parent.width
            text: "Eliminar cuenta"
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "confirmText"
            width: parent.width
            text: "¿Eliminar «" + dialog.accountName + "»? Sus datos de acceso se borran de este equipo."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.onSurfaceVariant
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            TextAction {
                id: cancelButton
                objectName: "cancelRemoval"
                text: "Cancelar"
                KeyNavigation.right: removeButton
                onClicked: dialog.close()
            }
            TextAction {
                id: removeButton
                objectName: "confirmRemovalButton"
                text: "Eliminar"
                destructive: true
                KeyNavigation.left: cancelButton
                onClicked: {
                    dialog.close()
                    dialog.confirmed(dialog.accountId)
                }
            }
        }
        // The remote's Back (and Backspace) cancels, as Escape does.
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && App.isBackRequest(event.key, false)) {
                dialog.close()
                event.accepted = true
            }
        }
    }
}
