import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvo
// Qt 6.4's qmllint misreads some lines here (ids in a deferred contentItem, ids seen from inline
// delegates, arrays typed as QVariantList); they are silenced where they stand.

// The home screen's top bar: the account switcher on the left, the title, or
// the search field while the search is open, and the actions on the right. Left and Right move through the
// bar's elements in the order they show; the screen moves the focus into
// and out of the bar.
Rectangle {
    id: bar
    objectName: "topBar"

    required property HomeScreenState home

    // Down in the search field (the screen decides where the focus goes).
    signal searchDownPressed()

    readonly property bool searchHasFocus: searchField.activeFocus
    readonly property bool actionHasFocus: accountSwitcher.button.activeFocus || everywhereToggle.activeFocus
        || refreshButton.activeFocus || searchButton.activeFocus || closeSearchButton.activeFocus
        || guideButton.activeFocus
    // The bar's focusable elements, in traversal order, as shown now.
    readonly property var traversal: [accountSwitcher.button].concat(home.isSearching ? [searchField, everywhereToggle] : []) // qmllint disable
        .concat([refreshButton, home.isSearching ? closeSearchButton : searchButton, guideButton])

    // The element `step` places from `item` in traversal order, or null.
    function neighbour(item, step) {
        const i = traversal.indexOf(item)
        const j = i + step
        return i >= 0 && j >= 0 && j < traversal.length ? traversal[j] : null
    }
    // Upward from the panels: the first element after the switcher (the
    // search field while it is open), as before the bar had a switcher.
    function focusFirst() {
        traversal[1].forceActiveFocus()
        return true
    }
    // Leftward from the first category: the last element.
    function focusLast() {
        traversal[traversal.length - 1].forceActiveFocus()
    }

    height: 56
    color: "#0D0D0D"

    Text {
        objectName: "title"
        anchors.centerIn: parent
        visible: !bar.home.isSearching
        text: "ORVO · Live TV"
        color: "white"
        font.family: Theme.fontFamily
        font.pixelSize: 20
        font.weight: Font.DemiBold
    }

    AccountSwitcher {
        id: accountSwitcher
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, bar.width / 2 - 140)
        rightNeighbour: bar.neighbour(accountSwitcher.button, 1)
    }

    HomeSearchField {
        id: searchField
        home: bar.home
        anchors.left: accountSwitcher.right
        anchors.right: everywhereToggle.left
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        onDownPressed: bar.searchDownPressed()
    }

    CheckBox {
        id: everywhereToggle
        objectName: "searchEverywhereToggle"
        anchors.right: actions.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.home.isSearching
        text: "Buscar en todas las categorías"
        checked: bar.home.searchEverywhere
        focusPolicy: Qt.StrongFocus
        font.family: Theme.fontFamily
        font.pixelSize: 14
        Material.theme: Material.Dark
        Material.accent: Theme.primary
        onToggled: bar.home.searchEverywhere = checked
        KeyNavigation.left: bar.neighbour(everywhereToggle, -1)
        KeyNavigation.right: bar.neighbour(everywhereToggle, 1)
        // Enter and the remote's Select toggle it, as Space does.
        Keys.onPressed: (event) => {
            if (event.isAutoRepeat)
                return
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
                bar.home.searchEverywhere = !bar.home.searchEverywhere
                event.accepted = true
            } else if (event.key === Qt.Key_Down) {
                bar.searchDownPressed()
                event.accepted = true
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: Theme.primary
            visible: everywhereToggle.activeFocus && App.focusVisible
        }
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter

        IconButton {
            id: refreshButton
            pressesOnEnter: true
            objectName: "refreshButton"
            glyph: "\ue5d5"
            tip: "Actualizar Lista"
            onClicked: bar.home.refresh()
            KeyNavigation.left: bar.neighbour(refreshButton, -1)
            KeyNavigation.right: bar.neighbour(refreshButton, 1)
        }
        IconButton {
            id: searchButton
            pressesOnEnter: true
            objectName: "searchButton"
            visible: !bar.home.isSearching
            glyph: "\ue8b6"
            tip: "Buscar canales"
            onClicked: bar.home.openSearch()
            KeyNavigation.left: bar.neighbour(searchButton, -1)
            KeyNavigation.right: bar.neighbour(searchButton, 1)
        }
        IconButton {
            id: closeSearchButton
            pressesOnEnter: true
            objectName: "closeSearchButton"
            visible: bar.home.isSearching
            glyph: "\ue5cd"
            tip: "Cerrar búsqueda"
            onClicked: bar.home.closeSearch()
            KeyNavigation.left: bar.neighbour(closeSearchButton, -1)
            KeyNavigation.right: bar.neighbour(closeSearchButton, 1)
        }
        IconButton {
            id: guideButton
            pressesOnEnter: true
            objectName: "guideButton"
            glyph: "\ue878"
            tip: "Guía"
            onClicked: bar.home.openGuide()
            KeyNavigation.left: bar.neighbour(guideButton, -1)
            KeyNavigation.right: bar.neighbour(guideButton, 1)
        }
    }
}
