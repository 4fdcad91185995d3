import QtQuick
import QtQuick.Controls
import Orvo
// Lines marked qmllint disable: Qt 6.4's qmllint does not see through
// properties typed QObject, context properties, ids under a deferred
// contentItem or JavaScript arrays; they work at run time.

// The live player screen. Its state object takes every decision; this view
// lays out the layers, binds them to the state and forwards keys, pointer and
// swipes to it.
FocusScope {
    id: screen
    objectName: "playerScreen"

    // A PlaybackArgs, given by the home screen.
    property var args
    readonly property alias screenState: playerState
    readonly property alias videoFocus: videoItem
    readonly property alias uiFocus: uiFocus
    readonly property alias overlayFocus: overlayFocus
    readonly property alias fullScreenButton: fullScreenButton
    // The mini guide's carousel while it is shown.
    property var carousel: null

    readonly property bool showsError: playerState.hasError
    readonly property bool showsProgress: !playerState.hasError && !playerState.isPlayerInitialized
    readonly property bool showsLayers: !playerState.hasError && playerState.isPlayerInitialized
    readonly property bool overlayPresent: !playerState.isCasting
                                          && (playerState.showControls || playerState.showMiniGuide)
    // The overlay shows and takes the pointer only with the controls up and
    // room enough for it.
    readonly property bool overlayInteractive: playerState.showControls && !playerState.isCompact
    readonly property bool guidePresent: playerState.channelCount > 0 && playerState.showMiniGuide
                                         && !playerState.isCasting && !playerState.isCompact

    focus: true

    PlayerScreenState {
        id: playerState
        providers: App.providers
        onFocusRequested: (target) => screen.moveFocus(target)
    }

    property bool started: false
    Component.onCompleted: {
        playerState.setViewSize(width, height)
        screen.forceActiveFocus()
        playerState.start(screen.args)
        started = true
    }
    Component.onDestruction: playerState.teardown()
    onArgsChanged: if (started) playerState.replaceArgs(screen.args)
    onWidthChanged: playerState.setViewSize(width, height)
    onHeightChanged: playerState.setViewSize(width, height)

    // --- Focus ------------------------------------------------------------

    function focusInside(item) {
        let it = screen.Window.activeFocusItem
        while (it) {
            if (it === item)
                return true
            it = it.parent
        }
        return false
    }

    function focusOverlayGroup() {
        // The group itself, not the control it last gave the focus to.
        topBar.clearButtonFocus()
        uiFocus.focus = true
        uiFocus.forceActiveFocus()
    }

    // The first control of the overlay group that can take the focus.
    function focusFirstOverlayControl() {
        return topBar.focusFirstButton()
    }

    // One step downwards: into the mini guide when it is shown (it may be
    // built only on the next frame; it then takes the focus by itself),
    // otherwise to the full-screen button below the controls. Within the
    // guide there is nothing lower to go to.
    function focusDown() {
        if (screen.guidePresent) {
            if (screen.carousel && !screen.carousel.hasFocusInside)
                screen.carousel.focusActiveEntry()
            return
        }
        if (fullScreenButton.enabled)
            fullScreenButton.forceActiveFocus()
    }

    function moveFocus(target) {
        if (target === "video")
            videoItem.forceActiveFocus()
        else if (target === "ui")
            focusOverlayGroup()
        else if (target === "overlay")
            focusFirstOverlayControl()
        else if (target === "down")
            focusDown()
        focusCheck.restart()
    }

    // Keys must keep reaching this screen when the focused element goes away
    // (the overlay disappears with the controls): the root takes it then.
    function keepFocusInside() {
        if (screen.StackView.status !== StackView.Active && screen.StackView.view)
            return
        // An open picker holds the keys until it closes.
        if (castPicker.visible || trackPicker.visible)
            return
        if (!screen.activeFocus || screen.Window.activeFocusItem === null)
            screen.forceActiveFocus()
    }
    Timer {
        id: focusCheck
        interval: 0
        onTriggered: screen.keepFocusInside()
    }
    Connections {
        target: playerState
        function onIsCastingChanged() {
            // Back from the receiver: the video takes the keys again.
            if (!playerState.isCasting)
                videoItem.forceActiveFocus()
            focusCheck.restart()
        }
        function onCastPickerRequested() { castPicker.open() }
        function onCastPickerCloseRequested() { castPicker.close() }
        function onTrackPickerRequested() { trackPicker.open() }
        function onShowControlsChanged() { focusCheck.restart() }
        function onShowMiniGuideChanged() { focusCheck.restart() }
        function onTelevisionLayoutChanged() { focusCheck.restart() }
        function onIsCompactChanged() { focusCheck.restart() }
    }

    // --- Keys -------------------------------------------------------------

    function isEnterKey(key) {
        return key === Qt.Key_Enter || key === Qt.Key_Return || key === Qt.Key_Select
    }

    // What the toolkit does with a key nobody took: arrows move the focus,
    // Enter and Select activate the focused control.
    function defaultKeyTreatment(event) {
        const focused = screen.Window.activeFocusItem
        if (event.key === Qt.Key_Right || event.key === Qt.Key_Left) {
            const step = event.key === Qt.Key_Right ? 1 : -1
            if (screen.carousel && screen.carousel.hasFocusInside)
                return screen.carousel.moveFocus(step)
            return topBar.moveFocus(focused, step)
        }
        if (event.key === Qt.Key_Down) {
            if (screen.carousel && screen.carousel.hasFocusInside)
                return false
            screen.focusDown()
            return true
        }
        if (isEnterKey(event.key) && focused && focused !== screen && focusInside(screen)) {
            // Buttons take only Space themselves.
            if (typeof focused.clicked === "function") {
                if (focused.enabled)
                    focused.clicked()
                return true
            }
        }
        return false
    }

    function isBack(event) {
        return App.isBackRequest(event.key, false)
    }

    // The root's handler: back requests, then the root keys, then the
    // default treatment.
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat)
            return
        if (screen.isBack(event)) {
            playerState.handleBack()
            event.accepted = true
            return
        }
        if (playerState.hasError) {
            // Only the toolkit's own treatment: Enter on "Volver".
            event.accepted = screen.defaultKeyTreatment(event)
            return
        }
        if (playerState.handleRootKey(event.key, event.isAutoRepeat)) {
            event.accepted = true
            return
        }
        event.accepted = screen.defaultKeyTreatment(event)
    }

    // Black behind everything; while the video draws under the scene the
    // window below is black already and this would cover the picture.
    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: !videoItem.drawsUnderScene
    }

    // --- Failed -----------------------------------------------------------

    Loader {
        id: errorLoader
        anchors.fill: parent
        active: screen.showsError
        z: 100
        // Qt 6.4's qmllint does not see this document's ids from inside an inline
        // component (a delegate or a loaded component); they are in scope at run time.
        // qmllint disable unqualified
        sourceComponent: PlayerErrorView {
            message: playerState.errorMessage
            detail: playerState.errorDetail
            connections: playerState.errorConnections
            onBack: playerState.leave()
            onRetry: playerState.retryAfterError()
        }
        // qmllint enable unqualified
        onLoaded: (item as PlayerErrorView).backButton.forceActiveFocus()
    }

    // --- Catch-up -----------------------------------------------------------

    CatchUpBar {
        anchors.fill: parent
        z: playerState.catchUp.unavailable ? 100 : 50 // qmllint disable
        catchUp: playerState.catchUp
        onLive: playerState.goLive()
        onNext: playerState.catchUp.playNext() // qmllint disable
        onBack: playerState.leave()
    }

    // --- Loading ----------------------------------------------------------

    ProgressRing {
        objectName: "initProgress"
        anchors.centerIn: parent
        width: 40
        height: 40
        strokeWidth: 4
        color: "white"
        visible: screen.showsProgress
    }

    // --- Layers over the video -------------------------------------------

    Item {
        id: layers
        objectName: "layers"
        anchors.fill: parent
        visible: screen.showsLayers

        // 1. Video area: a 16:9 box centred on black. While casting the
        // casting panel takes its place.
        Item {
            id: videoBox
            objectName: "videoBox"
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height * 16 / 9)
            height: width * 9 / 16
            visible: !playerState.isCasting

            MpvVideoItem {
                id: videoItem
                player: playerState.player
                objectName: "videoFocus"
                anchors.fill: parent
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat || playerState.hasError)
                        return
                    if (playerState.handleVideoKey(event.key, event.isAutoRepeat))
                        event.accepted = true
                }
            }
        }

        // While casting the casting panel takes the video's place.
        Loader {
            id: castingArea
            objectName: "castingArea"
            anchors.fill: parent
            active: playerState.isCasting
            focus: active
            // Qt 6.4's qmllint does not see this document's ids from inside an inline
            // component (a delegate or a loaded component); they are in scope at run time.
            // qmllint disable unqualified
            sourceComponent: CastingPanel {
                channelName: playerState.channelName
                channelLogo: playerState.channelLogo
                receiverPlaying: playerState.receiverPlaying
                channels: playerState.channels
                channelCount: playerState.channelCount
                currentIndex: playerState.currentIndex
                onPlayPause: playerState.castPlayPause()
                onStopCasting: playerState.castStop()
                onLeaveCasting: playerState.castLeave()
                onPlayHere: playerState.castPlayHere()
                // Outside the entry's own handler: the choice replaces the
                // carousel.
                onChannelSelected: (index) => {
                    selection.index = index
                    selection.restart()
                }
                onInteraction: (settled) => playerState.onCarouselInteraction(settled)
            }
            // qmllint enable unqualified
            onLoaded: (item as CastingPanel).focusFirstControl()
        }

        // 2. Tap layer: taps toggle the controls, vertical swipes show or hide
        // everything, two quick taps on the video toggle full screen.
        MouseArea {
            id: tapLayer
            objectName: "tapLayer"
            anchors.fill: parent
            visible: !playerState.isCasting
            property point pressPos
            property bool pressedHere: false

            function overVideo(x, y) {
                const p = mapToItem(videoBox, x, y)
                return p.x >= 0 && p.y >= 0 && p.x <= videoBox.width && p.y <= videoBox.height
            }

            onPressed: (mouse) => {
                pressedHere = true
                pressPos = Qt.point(mouse.x, mouse.y)
            }
            onReleased: (mouse) => {
                const slop = Qt.styleHints.startDragDistance
                const dx = mouse.x - pressPos.x
                const dy = mouse.y - pressPos.y
                if (Math.abs(dx) > slop || Math.abs(dy) > slop) {
                    // A drag, not a tap: only a vertical one is a swipe. Its
                    // speed is the pointer's at the end (0 when none).
                    if (Math.abs(dy) > slop)
                        playerState.onTapLayerSwipe(screenSwipe.speedReported ? screenSwipe.lastSpeedY : 0)
                    return
                }
                if (!overVideo(mouse.x, mouse.y)) {
                    playerState.onScreenTap()
                    return
                }
                if (singleTapTimer.running) {
                    singleTapTimer.stop()
                    playerState.toggleFullScreen()
                    return
                }
                singleTapTimer.restart()
            }
            onCanceled: pressedHere = false

            Timer {
                id: singleTapTimer
                // Qt 6.4 describes Qt.styleHints to qmllint as a plain QObject.
                interval: Qt.styleHints.mouseDoubleClickInterval // qmllint disable type
                onTriggered: playerState.onScreenTap()
            }
        }

        // 3. Overlay: top bar, channel badge, bottom strip.
        FocusScope {
            id: overlayFocus
            objectName: "overlayFocus"
            anchors.fill: parent
            visible: screen.overlayPresent
            activeFocusOnTab: false

            FocusScope {
                id: uiFocus
                objectName: "uiFocus"
                anchors.fill: parent
                opacity: screen.overlayInteractive ? 1 : 0
                enabled: screen.overlayInteractive
                Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

                PlayerTopBar {
                    id: topBar
                    objectName: "topBar"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    channelName: playerState.channelName
                    programme: playerState.programme
                    showCastButton: playerState.showCastButton
                    showTracksButton: playerState.showTracksButton
                    isFavourite: playerState.isFavourite
                    onFavouriteToggled: playerState.toggleFavourite()
                    onBack: playerState.leave()
                    onCast: playerState.handleCastConnection()
                    onTracks: playerState.showTracks()
                }

                PlayerChannelBadge {
                    id: badge
                    objectName: "channelBadge"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 32
                    anchors.bottomMargin: 24
                    visible: playerState.hasOpened
                    logoUrl: playerState.channelLogo
                    onTapped: playerState.onBadgeTap()
                }

                Rectangle {
                    id: bottomStrip
                    objectName: "bottomStrip"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 8
                    visible: !playerState.televisionLayout && !playerState.isCompact
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "transparent" }
                        GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.8) }
                    }
                    MouseArea { anchors.fill: parent }
                }
            }
        }

        // 4. Mini guide: a new carousel whenever it is shown anew or the
        // channel changes, so it opens on the current channel.
        Repeater {
            id: guideRepeater
            model: screen.guidePresent ? [playerState.currentIndex] : []
            onItemAdded: (index, item) => { screen.carousel = item }
            onItemRemoved: (index, item) => { if (screen.carousel === item) screen.carousel = null }
            // Qt 6.4's qmllint does not see this document's ids from inside an inline
            // component (a delegate or a loaded component); they are in scope at run time.
            // qmllint disable unqualified
            delegate: ChannelCarousel {
                required property var modelData
                objectName: "carousel_" + modelData
                x: 20
                y: layers.height * 0.3
                width: layers.width - 40
                channels: playerState.channels
                activeIndex: modelData
                // Outside the entry's own handler: the choice replaces this
                // carousel.
                onChannelSelected: (index) => {
                    selection.index = index
                    selection.restart()
                }
                onInteraction: (settled) => playerState.onCarouselInteraction(settled)
            }
            // qmllint enable unqualified
        }

        // 5. Loading overlay, until an address has been handed to the player.
        Rectangle {
            id: loadingOverlay
            objectName: "loadingOverlay"
            anchors.fill: parent
            color: "black"
            visible: !playerState.isCasting && !playerState.hasOpened
            Column {
                anchors.centerIn: parent
                spacing: 16
                ProgressRing {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40
                    height: 40
                    strokeWidth: 4
                    color: Theme.primary
                    running: loadingOverlay.visible
                }
                Text {
                    text: "Cargando..."
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: playerState.onScreenTap()
            }
        }

        // 6. Buffering indicator.
        ProgressRing {
            objectName: "bufferingIndicator"
            anchors.centerIn: parent
            width: 48
            height: 48
            strokeWidth: 2
            color: Theme.primary
            visible: !playerState.isCasting && playerState.hasOpened && playerState.buffering
        }

        // 7. Full-screen button.
        FullScreenButton {
            id: fullScreenButton
            objectName: "fullScreenButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 20
            anchors.bottomMargin: 20
            shown: playerState.showControls
            // The window may be full screen without the player's doing (TV
            // mode starts so): the icon shows what a press will do.
            fullScreen: playerState.isFullScreen || (Window.window !== null && Window.window.visibility === Window.FullScreen)
            onClicked: playerState.onFullScreenButton()
        }

        // Pointer movement anywhere (hovering, no button held) wakes the
        // controls. Scene changes under a still pointer are not movement.
        HoverHandler {
            id: hover
            property bool seen: false
            property point last
            onPointChanged: {
                const p = point.scenePosition
                // The first report only says where the pointer is.
                const moved = seen && (p.x !== last.x || p.y !== last.y)
                seen = true
                last = p
                if (moved && hovered)
                    playerState.wakeControls()
            }
        }
    }

    // A channel number being typed; its keys reach the state first (its key
    // filter), so the box needs no focus.
    ChannelNumberBox {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 32
        z: 10
        text: playerState.numberEntryText
    }

    // The Cast device picker, opened by the Cast button.
    CastDevicePicker {
        id: castPicker
        devices: playerState.castDevices
        onOpened: playerState.setCastPickerOpen(true)
        onClosed: {
            playerState.setCastPickerOpen(false)
            focusCheck.restart()
        }
        onDeviceChosen: (index) => playerState.selectCastDevice(index)
    }

    // "Audio y subtítulos", opened by its button.
    TrackPicker {
        id: trackPicker
        tracks: playerState.tracks
        onOpened: playerState.setTrackPickerOpen(true)
        onClosed: {
            playerState.setTrackPickerOpen(false)
            focusCheck.restart()
        }
        onTrackChosen: (index) => playerState.chooseTrack(index)
    }

    Timer {
        id: selection
        property int index: -1
        interval: 0
        onTriggered: playerState.selectChannel(index)
    }

    // The mouse's back button is a back request too, wherever it is pressed.
    MouseArea {
        anchors.fill: parent
        z: 1000
        acceptedButtons: Qt.BackButton
        onClicked: playerState.handleBack()
    }

    // The screen-wide swipe is decided once the tap layer has seen the same
    // release.
    Timer {
        id: swipeEnd
        property real y
        interval: 0
        onTriggered: screenSwipe.finish(y)
    }

    // Screen-wide swipe handler: acts on vertical swipes that did not start on
    // the tap layer (the top bar, badge, strip, guide, loading overlay, and
    // everywhere while casting). It lies over everything so that it sees
    // every press first, and only watches: it takes no events. It also gives
    // the tap layer the pointer's speed.
    Item {
        anchors.fill: parent
        z: 999
        PointHandler {
            id: screenSwipe
            enabled: !playerState.hasError
            property point pressPos
            property real lastY: 0
            property real lastSpeedY: 0
            property bool speedReported: false
            onActiveChanged: {
                if (active) {
                    pressPos = point.scenePosition
                    lastY = pressPos.y
                    lastSpeedY = 0
                    speedReported = false
                    return
                }
                swipeEnd.y = lastY
                swipeEnd.restart()
            }
            onPointChanged: {
                if (!active)
                    return
                lastY = point.scenePosition.y
                // Dragging is not hovering: where the drag ends is no movement
                // for the hover watcher.
                hover.last = point.scenePosition
                hover.seen = true
                const v = point.velocity
                if (v.x !== 0 || v.y !== 0) {
                    lastSpeedY = v.y
                    speedReported = true
                }
            }
            function finish(y) {
                const fromTapLayer = tapLayer.pressedHere && tapLayer.visible
                tapLayer.pressedHere = false
                if (fromTapLayer)
                    return
                // Qt 6.4 describes Qt.styleHints to qmllint as a plain QObject.
                if (Math.abs(y - pressPos.y) <= Qt.styleHints.startDragDistance) // qmllint disable type
                    return
                playerState.onScreenSwipe(lastSpeedY, speedReported)
            }
        }
    }
}
