import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvo

// The home screen's category column: progress while the categories load,
// the error or "Sin categorías" when there are none, else their list. Up and
// Down move through the list in order; Right and Left from an entry are for
// the screen to carry out (the grid, the top bar).
Rectangle {
    id: column
    objectName: "categoryPanel"

    required property HomeScreenState home
    // Asked when the entry that takes the first focus is built: true while
    // nothing else on the screen holds the focus.
    property var canAutofocus: null

    signal rightPressed()
    // Left from the first entry: the previous element in traversal order.
    signal leftFromFirst()

    readonly property bool listHasFocus: categoryList.activeFocus

    // Focuses entry `i`, scrolling it into view; false when it cannot be.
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

    color: Theme.surface

    BusyIndicator {
        anchors.centerIn: parent
        visible: column.home.isLoadingCategories
        running: visible
        Material.accent: Theme.primary
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 16
        visible: !column.home.isLoadingCategories && column.home.categoryCount === 0
        spacing: 8

        Text {
            objectName: "categoryError"
            width: parent.width
            visible: column.home.errorMessage !== ""
            text: column.home.errorMessage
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
        visible: !column.home.isLoadingCategories && column.home.categoryCount > 0
        model: column.home.categoryModel
        topMargin: 8
        bottomMargin: 8
        clip: true
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        // Qt 6.4's qmllint does not see this document's ids from inside an inline
        // component's bindings, though the engine resolves them.
        // qmllint disable unqualified
        delegate: CategoryTile {
            required property int index
            required property string categoryId
            required categoryName
            objectName: "categoryTile_" + index
            width: ListView.view.width
            isSelected: categoryId === column.home.selectedCategoryId
            isFirst: index === 0
            isLast: index === categoryList.count - 1
            // A TV device starts on the first entry; the desktop on the
            // selected one (the category it was left on).
            takesInitialFocus: App.isTelevisionDevice ? isFirst : index === Math.max(0, column.home.selectedCategoryIndex)
            canAutofocus: column.canAutofocus
            onTapped: column.home.selectCategory(categoryId)
            onArrowRight: column.rightPressed()
            onArrowLeft: {
                if (index > 0)
                    column.focusCategory(index - 1)
                else
                    column.leftFromFirst()
            }
            Component.onCompleted: column.home.noteCategoryBuilt(index)
        }
        // qmllint enable unqualified

        // Up from the first entry leaves it for the top bar (the screen's
        // handler).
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
                event.accepted = column.focusCategory(current + 1)
            else if (event.key === Qt.Key_Up && current > 0)
                event.accepted = column.focusCategory(current - 1)
        }
    }

    // The desktop opens on the category the user left: its entry takes the
    // first focus, so it must be built even when it lies far down the list.
    Connections {
        target: column.home.categoryModel
        function onModelReset() {
            const i = column.home.selectedCategoryIndex
            if (!App.isTelevisionDevice && i > 0)
                Qt.callLater(function() { categoryList.positionViewAtIndex(i, ListView.Contain) })
        }
    }
}
