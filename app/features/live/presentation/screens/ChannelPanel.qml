import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvo

// The home screen's channel panel: progress while the channels load, the
// error or "Selecciona una categoría" when there are none, "No se encontraron
// canales" when the search hides them all, else the grid. The grid's keys go
// to the state; scrolling keeps the cursor's card in view, as the state asks.
Item {
    id: panel
    objectName: "channelPanel"

    required property HomeScreenState home
    // The programme guide is asked about the cards only while this is true.
    property bool guideActive: true

    readonly property real spacing: home.cardSpacing
    readonly property int columns: home.columnsForWidth(width)
    // Whole rows one screen of the grid shows (Page Up and Page Down).
    readonly property int rowsPerPage: Math.max(1, Math.floor((grid.height - grid.topMargin) / grid.cellHeight))
    readonly property bool gridHasFocus: grid.activeFocus
    // The card under the pointer, or -1.
    property int hoveredIndex: -1

    function focusGrid() {
        if (!grid.visible)
            return false
        grid.forceActiveFocus()
        return true
    }

    // The small menu of card `index`, at the card.
    function openMenu(index) {
        const card = grid.itemAtIndex(index)
        if (card)
            cardMenu.openFor(index, card, Qt.point(card.width / 2, card.height / 2))
    }

    CardMenu {
        id: cardMenu
        home: panel.home
        onClosed: {
            if (panel.visible)
                grid.forceActiveFocus()
        }
    }

    // A filter that shortens the list must not leave the view scrolled past
    // its end.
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

    function scrollToTop() {
        scrollAnimation.stop()
        grid.contentY = grid.originY - grid.topMargin
    }

    function scrollToIndex(index, columns) {
        if (!grid.visible)
            return
        const win = panel.Window.window
        const w = win ? win.width : panel.width
        const h = win ? win.height : panel.height
        const maxExtent = Math.max(0, grid.contentHeight + grid.topMargin + grid.bottomMargin - grid.height)
        // A TV device keeps the estimate from the window size; the desktop
        // centres the card's real row, which the estimate drifts away from
        // further down a long grid.
        const target = App.isTelevisionDevice
            ? home.scrollTarget(index, columns, w, h, maxExtent)
            : home.cardScrollTarget(index, columns, grid.cellHeight, grid.topMargin, grid.height, maxExtent)
        scrollAnimation.stop()
        scrollAnimation.from = grid.contentY
        scrollAnimation.to = grid.originY - grid.topMargin + target
        scrollAnimation.start()
    }

    // The grid's card `index`, whole, inside the visible part of the grid.
    function cardInView(index) {
        const cols = Math.max(1, panel.columns)
        const top = grid.topMargin + Math.floor(index / cols) * grid.cellHeight
        const bottom = top + grid.cellHeight - panel.spacing
        const shown = grid.contentY - (grid.originY - grid.topMargin)
        return top >= shown - 0.5 && bottom <= shown + grid.height + 0.5
    }

    // Brings card `index` into view unless it already is.
    function revealCard(index) {
        if (!grid.visible || index < 0 || index >= grid.count)
            return
        grid.forceLayout()
        if (!cardInView(index) || scrollAnimation.running)
            scrollToIndex(index, panel.columns)
    }

    // When the cursor is drawn it must be where the user can see it: as the
    // grid takes the focus, or as a key press brings the cursor back after
    // the pointer was used (and perhaps scrolled the grid away from it).
    function revealCursor() {
        if (!App.isTelevisionDevice && grid.activeFocus && App.focusVisible)
            revealCard(home.focusedIndex)
    }

    Connections {
        target: App
        function onFocusVisibleChanged() { panel.revealCursor() }
    }
    Connections {
        target: panel.home
        function onFocusGridRequested() { panel.focusGrid() }
        function onScrollToIndexRequested(index, columns) { panel.scrollToIndex(index, columns) }
        function onGridScrollToTopRequested() { panel.scrollToTop() }
        function onReturnToGridRequested() {
            // Qt 6.4 describes Qt.callLater to qmllint as a property, not a method.
            Qt.callLater(function() { // qmllint disable type
                panel.scrollToTop()
                panel.focusGrid()
            })
        }
        function onRevealCardRequested(index) {
            Qt.callLater(function() { // qmllint disable type
                if (panel.focusGrid())
                    panel.revealCard(index)
            })
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: panel.home.isLoadingStreams && panel.home.allStreamCount === 0
        running: visible
        Material.accent: Theme.primary
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        visible: !panel.home.isLoadingStreams && panel.home.allStreamCount === 0
        spacing: 8

        Text {
            objectName: "channelError"
            width: parent.width
            visible: panel.home.errorMessage !== ""
            text: panel.home.errorMessage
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
        visible: panel.home.allStreamCount > 0 && panel.home.filteredCount === 0
        text: "No se encontraron canales"
        color: "#9E9E9E"
        font.family: Theme.fontFamily
        font.pixelSize: 16
    }

    GridView {
        id: grid
        objectName: "channelGrid"
        onCountChanged: Qt.callLater(panel.keepGridInBounds) // qmllint disable type
        // Cells carry the spacing after each card; the left margin is the
        // grid's x, the right one the last column's spacing.
        x: panel.spacing
        width: panel.columns * cellWidth + 0.5
        height: parent.height
        topMargin: panel.spacing
        cellWidth: Math.max(1, (panel.width - panel.spacing) / panel.columns)
        cellHeight: cellWidth
        visible: panel.home.filteredCount > 0
        model: panel.home.channelModel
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
            if (event.key === Qt.Key_Menu) {
                panel.openMenu(panel.home.focusedIndex)
                event.accepted = true
                return
            }
            // With the pointer in use, F is for the card under it.
            if (event.key === Qt.Key_F && !App.focusVisible && panel.hoveredIndex >= 0) {
                panel.home.toggleFavourite(panel.hoveredIndex)
                event.accepted = true
                return
            }
            event.accepted = panel.home.handleGridKey(event.key, panel.columns, panel.rowsPerPage, event.modifiers)
        }
        onActiveFocusChanged: {
            if (activeFocus)
                Qt.callLater(panel.revealCursor) // qmllint disable type
        }

        NumberAnimation {
            id: scrollAnimation
            target: grid
            property: "contentY"
            duration: 250
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
        }

        // Qt 6.4's qmllint does not see this document's ids from inside an inline
        // component's bindings, though the engine resolves them.
        // qmllint disable unqualified
        delegate: ChannelCard {
            id: cardCell
            width: grid.cellWidth
            height: grid.cellHeight
            spacing: panel.spacing
            highlighted: index === panel.home.focusedIndex && grid.activeFocus
            onClicked: panel.home.tapCard(index)
            onMenuRequested: (point) => {
                grid.forceActiveFocus()
                cardMenu.openFor(index, cardCell, point)
            }
            onHoveredChanged: {
                if (hovered)
                    panel.hoveredIndex = index
                else if (panel.hoveredIndex === index)
                    panel.hoveredIndex = -1
            }
        }
        // qmllint enable unqualified
    }

    ChannelGridGuide {
        home: panel.home
        grid: grid
        columns: panel.columns
        hoveredIndex: panel.hoveredIndex
        spacing: panel.spacing
        active: panel.guideActive
    }
}
