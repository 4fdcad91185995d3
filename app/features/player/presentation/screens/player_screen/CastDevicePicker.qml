import QtQuick
import QtQuick.Controls
import Orvo

// The Cast device picker: a modal sheet from the bottom of the window that
// follows the receiver list live. Up and Down move between the rows, Enter or
// Select chooses one, Escape or Back closes the sheet without a choice.
Popup {
    id: sheet
    objectName: "castDevicePicker"

    // A CastDeviceListModel (roles friendlyName, modelName, hasModel).
    property var devices: null
    readonly property int deviceCount: devices ? devices.count : 0
    readonly property alias list: rows
    signal deviceChosen(int index)

    parent: Overlay.overlay
    modal: true
    focus: true
    dim: true
    x: 0
    width: parent ? parent.width : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The video behind darkens, whatever the style's own dimming colour.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 200; easing.type: Easing.OutCubic }
    }

    background: Rectangle {
        color: "#303030"
        radius: 12
        // Square corners along the window's bottom edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    function isBack(key) {
        return key === Qt.Key_Escape || App.isBackRequest(key, false)
    }

    // Made here rather than inside `contentItem`, which is deferred: the ids
    // inside it are used from outside (list, focus moves).
    contentItem: content
    readonly property FocusScope sheetContent: FocusScope {
        id: content
        implicitHeight: sheet.deviceCount === 0 ? searching.implicitHeight + 48
                                                 : header.implicitHeight + rows.contentHeight + 32
        focus: true

        Keys.onPressed: (event) => {
            if (event.isAutoRepeat)
                return
            if (sheet.isBack(event.key)) {
                sheet.close()
                event.accepted = true
            }
        }

        Text {
            id: searching
            objectName: "castSearching"
            visible: sheet.deviceCount === 0
            anchors.fill: parent
            anchors.margins: 24
            text: "Buscando dispositivos Chromecast..."
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Text {
            id: header
            objectName: "castPickerHeader"
            visible: sheet.deviceCount > 0
            x: 16
            y: 16
            text: "Enviar a"
            color: "#9E9E9E"
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }

        ListView {
            id: rows
            objectName: "castDeviceList"
            visible: sheet.deviceCount > 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.topMargin: 8
            height: contentHeight
            interactive: false
            focus: true
            keyNavigationEnabled: true
            keyNavigationWraps: false
            currentIndex: 0
            model: sheet.devices

            // Qt 6.4's qmllint does not see this document's ids from inside an inline
            // component (a delegate or a loaded component); they are in scope at run time.
            // qmllint disable unqualified
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string friendlyName
                required property string modelName
                required property bool hasModel

                objectName: "castDevice_" + index
                width: ListView.view.width
                focusPolicy: Qt.NoFocus
                readonly property bool focusShown: ListView.isCurrentItem && rows.activeFocus && App.focusVisible
                leftPadding: 16
                rightPadding: 16
                topPadding: 10
                bottomPadding: 10

                background: Rectangle {
                    color: row.focusShown ? Qt.rgba(1, 1, 1, 0.16)
                                          : (row.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
                    border.color: Theme.primary
                    border.width: row.focusShown ? 2 : 0
                    radius: 4
                    FocusOverlay { radius: parent.radius; shown: row.ListView.isCurrentItem && rows.activeFocus }
                }

                contentItem: Row {
                    spacing: 16
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\ue307" // cast
                        font.family: Theme.iconFont
                        font.pixelSize: 24
                        color: "white"
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "castDeviceName"
                            text: row.friendlyName
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: Theme.fontFamily
                            font.pixelSize: 16
                        }
                        Text {
                            objectName: "castDeviceModel"
                            visible: row.hasModel
                            text: row.modelName
                            textFormat: Text.PlainText
                            color: "#9E9E9E"
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                }

                onClicked: sheet.choose(row.index)
            }
            // qmllint enable unqualified

            Keys.onPressed: (event) => {
                if (event.isAutoRepeat)
                    return
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
                    if (rows.currentIndex >= 0)
                        sheet.choose(rows.currentIndex)
                    event.accepted = true
                }
            }
        }
    }

    function choose(index) {
        sheet.close()
        sheet.deviceChosen(index)
    }

    onOpened: {
        rows.currentIndex = 0
        if (sheet.deviceCount > 0)
            rows.forceActiveFocus()
        else
            content.forceActiveFocus()
    }
    // Receivers found while the sheet is open: the first row takes the focus.
    onDeviceCountChanged: {
        if (!sheet.opened || sheet.deviceCount === 0 || rows.activeFocus)
            return
        rows.currentIndex = 0
        rows.forceActiveFocus()
    }
}
