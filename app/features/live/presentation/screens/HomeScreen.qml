import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvo

// The main screen once a session exists: categories on the left, the
// selected category's channels as a grid on the right, search, refresh and
// logout in the top bar. The rules live in HomeScreenState; this view lays
// out, binds and forwards input.
FocusScope {
    id: root
    objectName: "homeScreen"
    property var args

    readonly property int columns: homeState.columnsForWidth(channelPanel.width)
    // Whole rows one screen of the grid shows (Page Up and Page Down).
    readonly property int rowsPerPage: Math.max(1, Math.floor((grid.height - grid.topMargin) / grid.cellHeight))

    HomeScreenState {
        id: homeState
        objectName: "homeState"
        providers: App.providers

        onClearFocusRequested: root.clearFocus()
        onFocusGridRequested: root.focusGrid()
        onFocusSearchRequested: Qt.callLater(function() {
            if (searchField.visible)
                searchField.forceActiveFocus()
        })
        onScrollToIndexRequested: (index, columns) => root.scrollToIndex(index, columns)
        onGridScrollToTopRequested: {
            scrollAnimation.stop()
            grid.contentY = grid.originY - grid.topMargin
        }
        onReturnToGridRequested: Qt.callLater(function() {
            scrollAnimation.stop()
            grid.contentY = grid.originY - grid.topMargin
            root.focusGrid()
        })
        onRevealCardRequested: (index) => Qt.callLater(function() {
            if (root.focusGrid())
                root.revealCard(index)
        })
    }

    Component.onCompleted: homeState.start()

    // ---- programme guide ----
    // Only what the user is looking at is asked about: the cards in view once
    // the grid has stopped moving, the focused and the hovered card once they
    // have been so for a moment; nothing while another screen covers this one.
    readonly property bool guideActive: root.StackView.view ? root.StackView.status === StackView.Active : root.visible
    property int hoveredIndex: -1

    GuideInterest {
        id: cardsInViewInterest
        objectName: "cardsInViewInterest"
        providers: App.providers
        priority: GuideInterest.Visible
        active: root.guideActive
    }
    GuideInterest {
        id: focusedCardInterest
        objectName: "focusedCardInterest"
        providers: App.providers
        priority: GuideInterest.Focused
        active: root.guideActive
    }
    GuideInterest {
        id: hoveredCardInterest
        providers: App.providers
        priority: GuideInterest.Focused
        active: root.guideActive
    }

    function reportCardsInView() {
        if (!grid.visible || grid.count === 0) {
            cardsInViewInterest.clear()
            return
        }
        const cols = Math.max(1, root.columns)
        const shown = grid.contentY - (grid.originY - grid.topMargin) - grid.topMargin
        const firstRow = Math.max(0, Math.floor((shown + 16) / grid.cellHeight))
        const lastRow = Math.max(firstRow, Math.floor((shown + grid.height - 1) / grid.cellHeight))
        const first = Math.min(grid.count - 1, firstRow * cols)
        const last = Math.min(grid.count - 1, (lastRow + 1) * cols - 1)
        cardsInViewInterest.showRows(homeState.channelModel, first, last)
    }
    function reportFocusedCard() {
        const i = homeState.focusedIndex
        if (grid.activeFocus && i >= 0 && i < grid.count)
            focusedCardInterest.showRows(homeState.channelModel, i, i)
        else
            focusedCardInterest.clear()
    }
    onHoveredIndexChanged: {
        if (hoveredIndex >= 0 && hoveredIndex < grid.count)
            hoveredCardInterest.showRows(homeState.channelModel, hoveredIndex, hoveredIndex)
        else
            hoveredCardInterest.clear()
    }
    Connections {
        target: homeState
        function onFocusedIndexChanged() { root.reportFocusedCard() }
        function onFilteredCountChanged() { Qt.callLater(root.reportCardsInView) }
    }
    Connections {
        target: homeState.channelModel
        function onDataChanged() { Qt.callLater(root.reportCardsInView); Qt.callLater(root.reportFocusedCard) }
        function onModelReset() { Qt.callLater(root.reportCardsInView); Qt.callLater(root.reportFocusedCard) }
    }

    // ---- focus helpers ----

    function clearFocus() {
        focusSink.forceActiveFocus()
    }

    function focusGrid() {
        if (!grid.visible)
            return false
        grid.forceActiveFocus()
        return true
    }

    function focusCategory(i) {
        if (!categoryList.visible || i < 0 || i >= categoryList.count)
            return false
        categoryList.positionViewAtIndex(i, ListView.Contain)
        const item = categoryList.itemAtIndex(i)
        if (!item)
            return false
        item.forceActiveFocus()
        return true
    }

    // Downward from the top bar: the grid, else the category list.
    function focusBelowTopBar() {
        if (focusGrid())
            return true
        const selected = homeState.selectedCategoryIndex
        return focusCategory(selected >= 0 ? selected : 0)
    }

    // Upward from either panel: the first element of the top bar.
    function focusTopBar() {
        if (searchField.visible)
            searchField.forceActiveFocus()
        else
            refreshButton.forceActiveFocus()
        return true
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

    function actionHasFocus() {
        return refreshButton.activeFocus || searchButton.activeFocus || closeSearchButton.activeFocus
            || logoutButton.activeFocus
    }

    function keepGridInBounds() {
        if (scrollAnimation.running)
            return
        grid.forceLayout()
        const top = grid.originY - grid.topMargin
        const bottom = top + Math.max(0, grid.contentHeight + grid.topMargin + grid.bottomMargin - grid.height)
        if (grid.contentY > bottom)
            grid.contentY = bottom
        if (grid.contentY < top)
            grid.contentY = top
    }

    function scrollToIndex(index, columns) {
        if (!grid.visible)
            return
        const win = root.Window.window
        const w = win ? win.width : root.width
        const h = win ? win.height : root.height
        const maxExtent = Math.max(0, grid.contentHeight + grid.topMargin + grid.bottomMargin - grid.height)
        // A TV device keeps the estimate from the window size; the desktop
        // centres the card's real row, which the estimate drifts away from
        // further down a long grid.
        const target = App.isTelevisionDevice
            ? homeState.scrollTarget(index, columns, w, h, maxExtent)
            : homeState.cardScrollTarget(index, columns, grid.cellHeight, grid.topMargin, grid.height, maxExtent)
        scrollAnimation.stop()
        scrollAnimation.from = grid.contentY
        scrollAnimation.to = grid.originY - grid.topMargin + target
        scrollAnimation.start()
    }

    // The grid's cursor card, whole, inside the visible part of the grid.
    function cardInView(index) {
        const cols = Math.max(1, root.columns)
        const top = grid.topMargin + Math.floor(index / cols) * grid.cellHeight
        const bottom = top + grid.cellHeight - 16
        const shown = grid.contentY - (grid.originY - grid.topMargin)
        return top >= shown - 0.5 && bottom <= shown + grid.height + 0.5
    }

    // Brings card `index` into view unless it already is.
    function revealCard(index) {
        if (!grid.visible || index < 0 || index >= grid.count)
            return
        grid.forceLayout()
        if (!cardInView(index) || scrollAnimation.running)
            scrollToIndex(index, root.columns)
    }

    // When the cursor is drawn it must be where the user can see it: as the
    // grid takes the focus, or as a key press brings the cursor back after
    // the pointer was used (and perhaps scrolled the grid away from it).
    function revealCursor() {
        if (!App.isTelevisionDevice && grid.activeFocus && App.focusVisible)
            revealCard(homeState.focusedIndex)
    }
    Connections {
        target: App
        function onFocusVisibleChanged() { root.revealCursor() }
    }

    // The desktop opens on the category the user left: its entry takes the
    // first focus, so it must be built even when it lies far down the list.
    Connections {
        target: homeState.categoryModel
        function onModelReset() {
            const i = homeState.selectedCategoryIndex
            if (!App.isTelevisionDevice && i > 0)
                Qt.callLater(function() { categoryList.positionViewAtIndex(i, ListView.Contain) })
        }
    }

    // ---- input that no inner handler took ----

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat)
            return
        if (App.isBackRequest(event.key, searchField.activeFocus)) {
            homeState.backRequest()
            event.accepted = true
            return
        }
        // Directional traversal between the top bar and the panels.
        if (event.key === Qt.Key_Up && (grid.activeFocus || categoryList.activeFocus)) {
            event.accepted = focusTopBar()
        } else if (event.key === Qt.Key_Down && root.actionHasFocus()) {
            event.accepted = focusBelowTopBar()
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

    Rectangle {
        anchors.fill: parent
        color: "black"
        z: -1
    }

    // ---- top bar ----

    Rectangle {
        id: topBar
        objectName: "topBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        color: "#0D0D0D"

        Text {
            objectName: "title"
            anchors.centerIn: parent
            visible: !homeState.isSearching
            text: "ORVO · Live TV"
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }

        TextField {
            id: searchField
            objectName: "searchField"
            anchors.left: parent.left
            anchors.right: actions.left
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: 48
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            visible: homeState.isSearching
            text: homeState.searchText
            placeholderText: "Buscar canal..."
            placeholderTextColor: Qt.rgba(1, 1, 1, 0.54)
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 18
            background: null
            Material.accent: Theme.primary
            onTextChanged: {
                if (text !== homeState.searchText)
                    homeState.setSearchText(text)
            }
            Keys.onPressed: (event) => {
                if (event.key !== Qt.Key_Down || event.isAutoRepeat)
                    return
                event.accepted = true
                if (homeState.searchFieldDown())
                    root.focusGrid()
                else
                    root.focusBelowTopBar()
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
                onClicked: homeState.refresh()
                KeyNavigation.left: searchField.visible ? searchField : null
                KeyNavigation.right: homeState.isSearching ? closeSearchButton : searchButton
            }
            IconButton {
                id: searchButton
                pressesOnEnter: true
                objectName: "searchButton"
                visible: !homeState.isSearching
                glyph: "\ue8b6"
                tip: "Buscar canales"
                onClicked: homeState.openSearch()
                KeyNavigation.left: refreshButton
                KeyNavigation.right: logoutButton
            }
            IconButton {
                id: closeSearchButton
                pressesOnEnter: true
                objectName: "closeSearchButton"
                visible: homeState.isSearching
                glyph: "\ue5cd"
                tip: "Cerrar búsqueda"
                onClicked: homeState.closeSearch()
                KeyNavigation.left: refreshButton
                KeyNavigation.right: logoutButton
            }
            IconButton {
                id: logoutButton
                pressesOnEnter: true
                objectName: "logoutButton"
                glyph: "\ue9ba"
                tip: "Cerrar sesión"
                onClicked: homeState.logout()
                KeyNavigation.left: homeState.isSearching ? closeSearchButton : searchButton
            }
        }
    }

    // ---- category panel ----

    Rectangle {
        id: categoryPanel
        objectName: "categoryPanel"
        anchors.left: parent.left
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: root.width * 0.25
        color: Theme.surface

        BusyIndicator {
            anchors.centerIn: parent
            visible: homeState.isLoadingCategories
            running: visible
            Material.accent: Theme.primary
        }

        Column {
            anchors.centerIn: parent
            width: parent.width - 16
            visible: !homeState.isLoadingCategories && homeState.categoryCount === 0
            spacing: 8

            Text {
                objectName: "categoryError"
                width: parent.width
                visible: homeState.errorMessage !== ""
                text: homeState.errorMessage
                textFormat: Text.PlainText
                color: "#F44336"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "noCategories"
                width: parent.width
                text: "Sin categorías"
                color: "#9E9E9E"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
            }
        }

        ListView {
            id: categoryList
            objectName: "categoryList"
            anchors.fill: parent
            visible: !homeState.isLoadingCategories && homeState.categoryCount > 0
            model: homeState.categoryModel
            topMargin: 8
            bottomMargin: 8
            clip: true
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            delegate: CategoryTile {
                required property int index
                required property string categoryId
                required categoryName
                objectName: "categoryTile_" + index
                width: ListView.view.width
                isSelected: categoryId === homeState.selectedCategoryId
                isFirst: index === 0
                isLast: index === categoryList.count - 1
                // A TV device starts on the first entry; the desktop on the
                // selected one (the category it was left on).
                takesInitialFocus: App.isTelevisionDevice ? isFirst : index === Math.max(0, homeState.selectedCategoryIndex)
                canAutofocus: root.focusIsFree
                onTapped: homeState.selectCategory(categoryId)
                onArrowRight: root.focusGrid()
                // The previous element in traversal order: the tile above,
                // or the top bar's last action from the first tile.
                onArrowLeft: {
                    if (index > 0)
                        root.focusCategory(index - 1)
                    else
                        logoutButton.forceActiveFocus()
                }
                Component.onCompleted: homeState.noteCategoryBuilt(index)
            }

            // Up and Down move through the list in order; Up from the first
            // entry leaves it for the top bar.
            Keys.onPressed: (event) => {
                if (event.isAutoRepeat)
                    return
                let current = -1
                for (let i = 0; i < categoryList.count; ++i) {
                    const item = categoryList.itemAtIndex(i)
                    if (item && item.activeFocus) {
                        current = i
                        break
                    }
                }
                if (current < 0)
                    return
                if (event.key === Qt.Key_Down && current < categoryList.count - 1)
                    event.accepted = root.focusCategory(current + 1)
                else if (event.key === Qt.Key_Up && current > 0)
                    event.accepted = root.focusCategory(current - 1)
            }
        }
    }

    Rectangle {
        id: divider
        anchors.left: categoryPanel.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: 1
        color: Qt.rgba(1, 1, 1, 0.12)
    }

    // ---- channel panel ----

    Item {
        id: channelPanel
        objectName: "channelPanel"
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom

        // Left from the grid's first column: back to the selected category.
        Keys.onPressed: (event) => {
            if (event.key !== Qt.Key_Left || event.isAutoRepeat)
                return
            const i = homeState.categoryIndexForLeft()
            if (i >= 0)
                event.accepted = root.focusCategory(i)
        }

        BusyIndicator {
            anchors.centerIn: parent
            visible: homeState.isLoadingStreams && homeState.allStreamCount === 0
            running: visible
            Material.accent: Theme.primary
        }

        Column {
            anchors.centerIn: parent
            width: parent.width - 32
            visible: !homeState.isLoadingStreams && homeState.allStreamCount === 0
            spacing: 8

            Text {
                objectName: "channelError"
                width: parent.width
                visible: homeState.errorMessage !== ""
                text: homeState.errorMessage
                textFormat: Text.PlainText
                color: "#F44336"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "selectCategory"
                width: parent.width
                text: "Selecciona una categoría"
                color: "#9E9E9E"
                font.family: Theme.fontFamily
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Text {
            objectName: "noResults"
            anchors.centerIn: parent
            visible: homeState.allStreamCount > 0 && homeState.filteredCount === 0
            text: "No se encontraron canales"
            color: "#9E9E9E"
            font.family: Theme.fontFamily
            font.pixelSize: 16
        }

        GridView {
            id: grid
            // A filter that shortens the list must not leave the view scrolled past its end.
            onCountChanged: Qt.callLater(root.keepGridInBounds)
            objectName: "channelGrid"
            // Cells carry the 16 px spacing after each card; the left margin
            // is the grid's x, the right one the last column's spacing.
            x: 16
            width: root.columns * cellWidth + 0.5
            height: parent.height
            topMargin: 16
            cellWidth: Math.max(1, (channelPanel.width - 16) / root.columns)
            cellHeight: cellWidth
            visible: homeState.filteredCount > 0
            model: homeState.channelModel
            // Cards are pooled, not rebuilt, when the filter changes the list.
            reuseItems: true
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            Keys.onPressed: (event) => {
                if (event.isAutoRepeat)
                    return
                event.accepted = homeState.handleGridKey(event.key, root.columns, root.rowsPerPage)
            }
            onActiveFocusChanged: {
                if (activeFocus)
                    Qt.callLater(root.revealCursor)
                root.reportFocusedCard()
            }
            onContentYChanged: root.reportCardsInView()
            onHeightChanged: Qt.callLater(root.reportCardsInView)
            onCellHeightChanged: Qt.callLater(root.reportCardsInView)
            onVisibleChanged: Qt.callLater(root.reportCardsInView)

            NumberAnimation {
                id: scrollAnimation
                target: grid
                property: "contentY"
                duration: 250
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
            }

            delegate: Item {
                id: cell
                required property int index
                required property string name
                required property string streamIcon
                required property string streamId
                width: grid.cellWidth
                height: grid.cellHeight

                readonly property bool highlighted: index === homeState.focusedIndex && grid.activeFocus
                // Drawn on a TV device, and on the desktop while the keyboard
                // drives the screen.
                readonly property bool drawHighlight: highlighted && App.focusVisible
                readonly property bool hovered: cardHover.hovered

                HoverHandler {
                    id: cardHover
                    onHoveredChanged: {
                        if (hovered)
                            root.hoveredIndex = cell.index
                        else if (root.hoveredIndex === cell.index)
                            root.hoveredIndex = -1
                    }
                }

                Rectangle {
                    id: card
                    objectName: "card"
                    width: Math.max(0, cell.width - 16)
                    height: width
                    radius: 12
                    color: cell.drawHighlight ? "#202020" : "transparent"
                    border.width: cell.drawHighlight ? 3 : 0
                    border.color: Theme.primary

                    ChannelCardContent {
                        anchors.fill: parent
                        anchors.margins: 8
                        name: cell.name
                        streamIcon: cell.streamIcon
                        streamId: cell.streamId
                        showsGuide: cell.drawHighlight || cell.hovered
                        surroundColor: cell.drawHighlight ? "#202020" : "black"
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: homeState.tapCard(cell.index)
                    }
                }
            }
        }
    }
}
