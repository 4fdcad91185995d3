import QtQuick
import Orvo

// A horizontal strip of channel entries. It opens scrolled to the active
// channel with that entry focused, reports activations and user activity to
// its host, and changes no channel itself.
//
// The host gives it a fresh instance whenever the active channel changes:
// `activeIndex` is read for the initial scroll position and focus only.
FocusScope {
    id: root

    // A ChannelListModel (roles streamId, name, streamIcon, occurrence).
    property var channels: null
    property int activeIndex: 0
    signal channelSelected(int index)
    // false while the list scrolls and when an entry gains focus, true when a
    // scroll movement ends.
    signal interaction(bool settled)

    // Hosts without their own directional traversal may let the strip move
    // the focus with Left and Right itself.
    property bool handlesArrowKeys: false
    // Whether the active entry takes the focus once the strip is shown.
    property bool takesFocusOnOpen: true

    readonly property int entryExtent: 90
    readonly property int entrySpacing: 16
    readonly property int edgePadding: 16
    readonly property int count: channels ? channels.count : 0
    // Distance scrolled from the start of the content, in logical pixels.
    readonly property real scrollOffset: list.contentX - list.originX + list.leftMargin
    readonly property real maxScrollOffset: Math.max(0, list.leftMargin + count * entryExtent + list.rightMargin - list.width)
    readonly property int focusedIndex: list.activeFocus ? list.currentIndex : -1
    readonly property bool hasFocusInside: activeFocus

    height: 150

    // The entries in view are asked about in the programme guide once the
    // strip has stopped moving.
    GuideInterest {
        id: guideInterest
        providers: App.providers
        priority: GuideInterest.Visible
        active: root.visible
    }

    function reportEntriesInView() {
        if (!ready || count === 0) {
            guideInterest.clear()
            return
        }
        const start = scrollOffset - edgePadding
        // Entry i spans [i × extent, i × extent + extent − spacing) from `start`.
        const first = Math.max(0, Math.floor((start - (entryExtent - entrySpacing)) / entryExtent) + 1)
        const last = Math.min(count - 1, Math.floor((start + width - 1) / entryExtent))
        guideInterest.showRows(channels, first, last)
    }

    // Initial offset: the active entry at the start of the visible part,
    // stopping at the end of a short list.
    function initialOffset() {
        const wanted = activeIndex > 0 ? activeIndex * entryExtent : 0
        return Math.min(wanted, maxScrollOffset)
    }

    function scrollTo(offset) {
        list.contentX = offset + list.originX - list.leftMargin
    }

    // Entries are identified by their stream address (password masked); where
    // that is empty (no stored session) or repeats (the same channel listed
    // twice), the channel identifier and the occurrence number keep
    // identities unique.
    function entryIdentity(streamId, occurrence, address) {
        const base = address !== "" ? address : "canal:" + String(streamId)
        return occurrence > 0 ? base + "#" + occurrence : base
    }

    // The entry built at `index`, or null while it is scrolled out of view.
    function entryAt(index) {
        const slot = list.itemAtIndex(index)
        // itemAtIndex() is typed Item: the delegate's own `entry` is known at
        // run time only.
        return slot ? slot.entry : null // qmllint disable type
    }

    function focusEntry(index) {
        if (index < 0 || index >= count)
            return false
        list.currentIndex = index
        list.positionViewAtIndex(index, ListView.Contain)
        list.forceActiveFocus()
        return true
    }

    function focusActiveEntry() {
        const index = list.currentIndex >= 0 ? list.currentIndex : activeIndex
        return focusEntry(Math.max(0, Math.min(index, count - 1)))
    }

    // One step of directional traversal along the strip; false at either end.
    function moveFocus(step) {
        const from = list.activeFocus ? list.currentIndex : activeIndex
        const to = from + step
        if (to < 0 || to >= count)
            return false
        return focusEntry(to)
    }

    Keys.onPressed: (event) => {
        if (!root.handlesArrowKeys || event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Right)
            event.accepted = root.moveFocus(1)
        else if (event.key === Qt.Key_Left)
            event.accepted = root.moveFocus(-1)
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.87)
        radius: 20
    }

    // Clicks between and around the entries stop here, so they never reach
    // what lies beneath the strip.
    MouseArea {
        objectName: "stripBackground"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
        onWheel: (wheel) => { wheel.accepted = true }
    }

    property bool ready: false

    ListView {
        id: list
        objectName: "carouselList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        leftMargin: root.edgePadding
        rightMargin: root.edgePadding
        clip: true
        focus: true
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: root.entryExtent * 2
        model: root.channels
        currentIndex: -1

        // Qt 6.4's qmllint does not see this document's ids from inside an inline
        // component (a delegate or a loaded component); they are in scope at run time.
        // qmllint disable unqualified
        delegate: FocusScope {
            id: slot
            required property int index
            required property string streamId
            required property string name
            required property string streamIcon
            required property int occurrence
            readonly property var channel: ({ streamId: slot.streamId, name: slot.name, streamIcon: slot.streamIcon })
            readonly property string address: CarouselSupport.maskedStreamAddress(slot.streamId)
            readonly property string identity: root.entryIdentity(slot.streamId, slot.occurrence, address)
            readonly property alias entry: item

            objectName: "item_" + identity
            width: root.entryExtent
            height: ListView.view.height

            ChannelCarouselItem {
                id: item
                objectName: slot.identity
                focus: true
                width: root.entryExtent - root.entrySpacing
                height: parent.height
                stream: slot.channel
                index: slot.index
                isCurrent: slot.index === root.activeIndex
                onSelect: root.channelSelected(slot.index)
                onFocused: {
                    list.currentIndex = slot.index
                    list.positionViewAtIndex(slot.index, ListView.Contain)
                    root.interaction(false)
                }
            }
        }
        // qmllint enable unqualified

        onContentXChanged: {
            if (!root.ready)
                return
            root.reportEntriesInView()
            root.interaction(false)
            // A scroll that nobody drags (bringing a focused entry into
            // view) ends at once.
            if (!moving)
                scrollEndTimer.restart()
        }
        onMovementEnded: root.interaction(true)
    }

    Timer {
        id: scrollEndTimer
        interval: 0
        onTriggered: root.reportScrollEnd()
    }
    Timer {
        id: firstFrameTimer
        interval: 0
        onTriggered: root.afterFirstFrame()
    }

    function reportScrollEnd() {
        if (!list.moving)
            root.interaction(true)
    }

    Component.onCompleted: {
        list.currentIndex = Math.max(0, Math.min(activeIndex, count - 1))
        scrollTo(initialOffset())
        firstFrameTimer.start()
    }
    onWidthChanged: {
        if (!ready)
            scrollTo(initialOffset())
        else
            reportEntriesInView()
    }

    function afterFirstFrame() {
        scrollTo(initialOffset())
        ready = true
        reportEntriesInView()
        if (root.takesFocusOnOpen && root.visible && count > 0 && activeIndex >= 0 && activeIndex < count) {
            list.currentIndex = activeIndex
            list.forceActiveFocus()
        }
    }
}
