import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvo

// The search field of the home screen's top bar, shown while the search is
// open: every change of its text goes to the state, and it takes the focus
// when the search opens.
TextField {
    id: field
    objectName: "searchField"

    required property HomeScreenState home

    // Down, not a repeat: the field lets the focus go downwards.
    signal downPressed()

    height: 48
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    visible: home.isSearching
    text: home.searchText
    placeholderText: "Buscar canal..."
    placeholderTextColor: Qt.rgba(1, 1, 1, 0.54)
    color: "white"
    font.family: Theme.fontFamily
    font.pixelSize: 18
    background: null
    Material.accent: Theme.primary

    onTextChanged: {
        if (text !== home.searchText)
            home.setSearchText(text)
    }
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Down || event.isAutoRepeat)
            return
        event.accepted = true
        field.downPressed()
    }

    Connections {
        target: field.home
        // Once the field shows: it appears with the search.
        function onFocusSearchRequested() {
            // Qt 6.4 describes Qt.callLater to qmllint as a property, not a method.
            Qt.callLater(function() { // qmllint disable type
                if (!field.visible)
                    return
                field.forceActiveFocus()
                field.selectAll() // asked for again: what was typed is replaced
            })
        }
    }
}
