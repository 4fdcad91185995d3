import QtQuick
import QtQuick.Controls
import Orvo

// The main screen once a session exists: the top bar (search, refresh,
// logout), the categories on the left and the selected category's channels
// as a grid on the right. The rules live in HomeScreenState; this view and
// its parts lay out, bind and forward input. Here: where the parts sit, the
// focus moves from one part to another, and back requests.
FocusScope {
    id: root
    objectName: "homeScreen"
    property var args

    HomeScreenState {
        id: homeState
        objectName: "homeState"
        providers: App.providers
        onClearFocusRequested: root.clearFocus()
        onFocusBeforeGuideRequested: {
            const item = root.focusBeforeLeaving
            root.focusBeforeLeaving = null
            // Once the screen shows again, as after the player.
            Qt.callLater(function() { // qmllint disable type
                if (item && item.visible && item.enabled)
                    item.forceActiveFocus()
                else
                    root.focusBelowTopBar()
            })
        }
    }

    Component.onCompleted: homeState.start()

    // ---- focus moves between the parts ----

    // What had the focus when it was last removed (a screen opening over
    // this one); the guide gives it back when it closes.
    property Item focusBeforeLeaving: null

    function clearFocus() {
        root.focusBeforeLeaving = focusIsFree() ? null : root.Window.window.activeFocusItem
        focusSink.forceActiveFocus()
    }

    // Downward from the top bar: the grid, else the category list.
    function focusBelowTopBar() {
        if (channelPanel.focusGrid())
            return true
        const selected = homeState.selectedCategoryIndex
        return categoryColumn.focusCategory(selected >= 0 ? selected : 0)
    }

    // True while nothing inside this screen holds the focus (the first
    // category tile may then take it).
    function focusIsFree() {
        const win = root.Window.window
        const item = win ? win.activeFocusItem : null
        if (!item || item === root || item === focusSink)
            return true
        for (let p = item.parent; p; p = p.parent) {
            if (p === root)
                return false
        }
        return true
    }

    // ---- input that no inner handler took ----

    // The element that had the focus before a channel number was typed: it
    // gets it back when the entry ends.
    property Item focusBeforeNumber: null

    Connections {
        target: homeState
        function onNumberEntryTextChanged() {
            if (homeState.numberEntryText !== "" || !root.focusBeforeNumber)
                return
            const item = root.focusBeforeNumber
            root.focusBeforeNumber = null
            if (numberBox.activeFocus)
                item.forceActiveFocus()
        }
    }

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat)
            return
        // Digits typed anywhere but in the search field: a channel number.
        if (homeState.handleNumberKey(event.key)) {
            event.accepted = true
            const win = root.Window.window
            root.focusBeforeNumber = win ? win.activeFocusItem : null
            numberBox.forceActiveFocus()
            return
        }
        // The desktop's find key opens the search (or goes back to its
        // field); Escape closes it and the focus goes to the grid.
        if (event.matches(StandardKey.Find)) {
            homeState.openSearch()
            event.accepted = true
            return
        }
        if (event.key === Qt.Key_Escape && homeState.isSearching) {
            // From a result, that channel stays under the cursor.
            const kept = channelPanel.gridHasFocus && homeState.closeSearchKeepingChannel()
            if (homeState.isSearching)
                homeState.closeSearch()
            if (!kept)
                root.focusBelowTopBar()
            event.accepted = true
            return
        }
        if (App.isBackRequest(event.key, topBar.searchHasFocus)) {
            homeState.backRequest()
            event.accepted = true
            return
        }
        // G: the guide of the selected category (not while typing a search).
        if (event.key === Qt.Key_G && !topBar.searchHasFocus && event.modifiers === Qt.NoModifier) {
            homeState.openGuide()
            event.accepted = true
            return
        }
        // Directional traversal between the top bar and the panels.
        if (event.key === Qt.Key_Up && (channelPanel.gridHasFocus || categoryColumn.listHasFocus)) {
            event.accepted = topBar.focusFirst()
        } else if (event.key === Qt.Key_Down && topBar.actionHasFocus) {
            event.accepted = focusBelowTopBar()
        } else if (event.key === Qt.Key_Left && channelPanel.gridHasFocus) {
            // Left from the grid's first column: back to the selected category.
            const i = homeState.categoryIndexForLeft()
            if (i >= 0)
                event.accepted = categoryColumn.focusCategory(i)
        }
    }

    // The mouse's back button.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onPressed: homeState.backRequest()
    }

    // Holds the focus when it is "removed": keys still reach this screen.
    Item {
        id: focusSink
        objectName: "focusSink"
        focus: true
    }

    // Covers what lies beneath while this screen comes and goes (a player
    // leaving keeps drawing its picture under the scene until it has gone).
    // While it is shown alone the window is black already, and a rectangle
    // over the whole window would cost a software renderer a few
    // milliseconds in every frame.
    Rectangle {
        anchors.fill: parent
        color: "black"
        z: -1
        visible: root.StackView.status !== StackView.Active
    }

    HomeTopBar {
        id: topBar
        home: homeState
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        onSearchDownPressed: {
            if (homeState.searchFieldDown())
                channelPanel.focusGrid()
            else
                root.focusBelowTopBar()
        }
    }

    CategoryColumn {
        id: categoryColumn
        home: homeState
        anchors.left: parent.left
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: root.width * (1 - homeState.channelPanelShare)
        canAutofocus: root.focusIsFree
        onRightPressed: channelPanel.focusGrid()
        onLeftFromFirst: topBar.focusLast()
    }

    Rectangle {
        id: divider
        anchors.left: categoryColumn.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: 1
        color: Qt.rgba(1, 1, 1, 0.12)
    }

    ChannelNumberBox {
        id: numberBox
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.margins: 24
        z: 2
        text: homeState.numberEntryText
        handleKey: function(key) { homeState.handleNumberKey(key) }
    }

    ChannelPanel {
        id: channelPanel
        home: homeState
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        // Nothing is asked of the guide while another screen covers this one.
        guideActive: root.StackView.view ? root.StackView.status === StackView.Active : root.visible
    }
}
