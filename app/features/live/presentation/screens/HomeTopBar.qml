import QtQuick
import Orvo

// The home screen's top bar: the title, or the search field while the search
// is open, and the actions on the right. Left and Right move through the
// bar's elements in the order they show; the screen moves the focus into
// and out of the bar.
Rectangle {
    id: bar
    objectName: "topBar"

    required property HomeScreenState home

    // Down in the search field (the screen decides where the focus goes).
    signal searchDownPressed()

    readonly property bool searchHasFocus: searchField.activeFocus
    readonly property bool actionHasFocus: refreshButton.activeFocus || searchButton.activeFocus
        || closeSearchButton.activeFocus || logoutButton.activeFocus
    // The bar's focusable elements, in traversal order, as shown now.
    readonly property var traversal: (home.isSearching ? [searchField] : [])
        .concat([refreshButton, home.isSearching ? closeSearchButton : searchButton, logoutButton])

    // The element `step` places from `item` in traversal order, or null.
    function neighbour(item, step) {
        const i = traversal.indexOf(item)
        const j = i + step
        return i >= 0 && j >= 0 && j < traversal.length ? traversal[j] : null
    }
    // Upward from the panels: the first element.
    function focusFirst() {
        traversal[0].forceActiveFocus()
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

    HomeSearchField {
        id: searchField
        home: bar.home
        anchors.left: parent.left
        anchors.right: actions.left
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        onDownPressed: bar.searchDownPressed()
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
            id: logoutButton
            pressesOnEnter: true
            objectName: "logoutButton"
            glyph: "\ue9ba"
            tip: "Cerrar sesión"
            onClicked: bar.home.logout()
            KeyNavigation.left: bar.neighbour(logoutButton, -1)
            KeyNavigation.right: bar.neighbour(logoutButton, 1)
        }
    }
}
