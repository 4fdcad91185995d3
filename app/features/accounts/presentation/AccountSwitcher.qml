import QtQuick
import QtQuick.Controls
import Orvo
// Qt 6.4's qmllint misreads some lines here (ids in a deferred contentItem, ids seen from inline
// delegates, arrays typed as QVariantList); they are silenced where they stand.

// The account switcher of the home screen's top bar: a button with the name
// of the account in use that opens the list of accounts. Each row chooses
// its account, or "Editar" / "Eliminar" it; the last row is "Añadir
// cuenta". In the list Up and Down move between rows (keeping the column),
// Left and Right along a row, Enter or Select presses, Escape or Back
// closes it.
Item {
    id: switcher
    objectName: "accountSwitcher"

    // The button, for the top bar's traversal.
    readonly property Item button: accountButton
    readonly property bool menuOpen: menu.opened
    // Where Right goes from the button (the bar's next element).
    property Item rightNeighbour: null

    implicitWidth: accountButton.implicitWidth
    implicitHeight: accountButton.implicitHeight

    AccountSwitcherState {
        id: switcherState
        providers: App.providers
    }

    TextAction {
        id: accountButton
        objectName: "accountButton"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, 280)
        glyph: "\ue7fd"
        text: switcherState.currentName
        ToolTip.text: "Cuentas"
        ToolTip.visible: hovered
        ToolTip.delay: 500
        KeyNavigation.right: switcher.rightNeighbour
        onClicked: menu.open()
    }

    // The focus stop of the list: row `row` (the accounts, then "Añadir
    // cuenta"), column `column` (0 the account, 1 "Editar", 2 "Eliminar").
    function actionAt(row, column) {
        if (row >= rows.count)
            return addAction
        const item = rows.itemAt(row)
        if (!item)
            return null
        return column === 0 ? item.chooseAction : (column === 1 ? item.editAction : item.removeAction)
    }
    function focusAt(row, column) {
        const target = actionAt(Math.max(0, Math.min(row, rows.count)), column)
        if (target)
            target.forceActiveFocus()
    }
    function currentRow() {
        for (let i = 0; i < rows.count; ++i) {
            if (rows.itemAt(i) && rows.itemAt(i).isCurrent)
                return i
        }
        return 0
    }

    Popup {
        id: menu
        objectName: "accountMenu"
        y: switcher.height
        width: 420
        modal: true
        focus: true
        padding: 8
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: switcher.focusAt(switcher.currentRow(), 0)
        // At once, not after the closing fade: keys pressed meanwhile reach the bar.
        onAboutToHide: accountButton.forceActiveFocus()

        background: Rectangle {
            radius: 14
            color: Theme.surface
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }

        contentItem: Column { // qmllint disable
            id: list
            spacing: 2
            Text {
                leftPadding: 12
                topPadding: 4
                bottomPadding: 4
                text: "Cuentas"
                color: Theme.onSurfaceVariant
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            Repeater {
                id: rows
                model: switcherState.model
                delegate: Row {
                    id: row
                    required property int index
                    required property string accountId
                    required property string name
                    required property string kind
                    required property bool isCurrent
                    readonly property alias chooseAction: chooseAction
                    readonly property alias editAction: editAction
                    readonly property alias removeAction: removeAction
                    spacing: 2

                    TextAction {
                        id: chooseAction
                        objectName: "account_" + row.index
                        width: list.width - editAction.width - removeAction.width - 4 // qmllint disable
                        glyph: row.isCurrent ? "\ue5ca" : (row.kind === "Portal" ? "\ue63e" : "\ue896")
                        selected: row.isCurrent
                        text: row.name
                        ToolTip.text: row.kind
                        ToolTip.visible: hovered
                        ToolTip.delay: 500
                        onClicked: {
                            menu.close() // qmllint disable
                            switcherState.switchTo(row.accountId)
                        }
                    }
                    TextAction {
                        id: editAction
                        objectName: "edit_" + row.index
                        text: "Editar"
                        onClicked: {
                            menu.close() // qmllint disable
                            switcherState.editAccount(row.accountId)
                        }
                    }
                    TextAction {
                        id: removeAction
                        objectName: "remove_" + row.index
                        text: "Eliminar"
                        destructive: true
                        onClicked: {
                            menu.close() // qmllint disable
                            confirm.ask(row.accountId, row.name)
                        }
                    }
                }
            }
            TextAction {
                id: addAction
                objectName: "addAccount"
                width: list.width
                glyph: "\ue145"
                text: "Añadir cuenta"
                onClicked: {
                    menu.close()
                    switcherState.addAccount()
                }
            }
            Keys.onPressed: (event) => {
                if (event.isAutoRepeat)
                    return
                if (App.isBackRequest(event.key, false)) {
                    menu.close()
                    event.accepted = true
                    return
                }
                let row = rows.count
                let column = 0
                for (let r = 0; r <= rows.count; ++r) {
                    for (let c = 0; c < 3; ++c) {
                        const a = switcher.actionAt(r, c)
                        if (a && a.activeFocus) {
                            row = r
                            column = r < rows.count ? c : 0
                        }
                    }
                }
                if (event.key === Qt.Key_Up && row > 0) {
                    switcher.focusAt(row - 1, row - 1 < rows.count ? column : 0)
                } else if (event.key === Qt.Key_Down && row < rows.count) {
                    switcher.focusAt(row + 1, column)
                } else if (event.key === Qt.Key_Left && row < rows.count && column > 0) {
                    switcher.focusAt(row, column - 1)
                } else if (event.key === Qt.Key_Right && row < rows.count && column < 2) {
                    switcher.focusAt(row, column + 1)
                } else if (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down
                           && event.key !== Qt.Key_Left && event.key !== Qt.Key_Right) {
                    return
                }
                event.accepted = true
            }
        }

    }

    ConfirmRemoval {
        id: confirm
        onConfirmed: (accountId) => switcherState.removeAccount(accountId)
        onClosed: {
            if (accountButton.visible)
                accountButton.forceActiveFocus()
        }
    }
}
