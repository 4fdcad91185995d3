import QtQuick
import Orvo

// What the programme guide is asked about on the home screen's grid: only
// what the user is looking at. The cards in view once the grid has stopped
// moving, the focused and the hovered card once they have been so for a
// moment; nothing while `active` is false (another screen covers this one).
Item {
    id: guide

    required property HomeScreenState home
    required property GridView grid
    required property int columns
    // The card under the pointer, or -1.
    required property int hoveredIndex
    // Room after each card, across and down.
    required property real spacing
    property bool active: true

    GuideInterest {
        id: cardsInViewInterest
        objectName: "cardsInViewInterest"
        providers: App.providers
        priority: GuideInterest.Visible
        active: guide.active
    }
    GuideInterest {
        id: focusedCardInterest
        objectName: "focusedCardInterest"
        providers: App.providers
        priority: GuideInterest.Focused
        active: guide.active
    }
    GuideInterest {
        id: hoveredCardInterest
        providers: App.providers
        priority: GuideInterest.Focused
        active: guide.active
    }

    function reportCardsInView() {
        if (!grid.visible || grid.count === 0) {
            cardsInViewInterest.clear()
            return
        }
        const cols = Math.max(1, guide.columns)
        const shown = grid.contentY - (grid.originY - grid.topMargin) - grid.topMargin
        const firstRow = Math.max(0, Math.floor((shown + guide.spacing) / grid.cellHeight))
        const lastRow = Math.max(firstRow, Math.floor((shown + grid.height - 1) / grid.cellHeight))
        const first = Math.min(grid.count - 1, firstRow * cols)
        const last = Math.min(grid.count - 1, (lastRow + 1) * cols - 1)
        cardsInViewInterest.showRows(home.channelModel, first, last)
    }
    function reportFocusedCard() {
        const i = home.focusedIndex
        if (grid.activeFocus && i >= 0 && i < grid.count)
            focusedCardInterest.showRows(home.channelModel, i, i)
        else
            focusedCardInterest.clear()
    }
    onHoveredIndexChanged: {
        if (hoveredIndex >= 0 && hoveredIndex < grid.count)
            hoveredCardInterest.showRows(home.channelModel, hoveredIndex, hoveredIndex)
        else
            hoveredCardInterest.clear()
    }

    Connections {
        target: guide.home
        function onFocusedIndexChanged() { guide.reportFocusedCard() }
        // Qt 6.4 describes Qt.callLater to qmllint as a property, not a method.
        function onFilteredCountChanged() { Qt.callLater(guide.reportCardsInView) } // qmllint disable type
    }
    Connections {
        target: guide.home.channelModel
        function onDataChanged() { Qt.callLater(guide.reportCardsInView); Qt.callLater(guide.reportFocusedCard) } // qmllint disable type
        function onModelReset() { Qt.callLater(guide.reportCardsInView); Qt.callLater(guide.reportFocusedCard) } // qmllint disable type
    }
    Connections {
        target: guide.grid
        function onActiveFocusChanged() { guide.reportFocusedCard() }
        function onContentYChanged() { guide.reportCardsInView() }
        function onHeightChanged() { Qt.callLater(guide.reportCardsInView) } // qmllint disable type
        function onCellHeightChanged() { Qt.callLater(guide.reportCardsInView) } // qmllint disable type
        function onVisibleChanged() { Qt.callLater(guide.reportCardsInView) } // qmllint disable type
    }
}
