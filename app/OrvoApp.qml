import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvo

// The root application: dark theme, the navigation stack and the message bar.
ApplicationWindow {
    id: window
    visible: false
    width: 1280
    height: 720
    title: "ORVO"
    color: "black"
    // The window is cleared to black already; a background item over it
    // would also cover the video, which is drawn under the scene.
    background: null

    Material.theme: Material.Dark
    Material.accent: Theme.primary
    Material.primary: Theme.surface
    Material.background: "black"
    Material.foreground: "white"
    font.family: Theme.fontFamily

    readonly property var screens: ({
        "SplashScreen": "qrc:/Orvo/features/auth/presentation/screens/SplashScreen.qml",
        "LoginScreen": "qrc:/Orvo/features/auth/presentation/screens/LoginScreen.qml",
        "HomeScreen": "qrc:/Orvo/features/live/presentation/screens/HomeScreen.qml",
        "PlayerScreen": "qrc:/Orvo/features/player/presentation/screens/player_screen/PlayerScreen.qml",
        "GuideScreen": "qrc:/Orvo/features/guide/presentation/screens/GuideScreen.qml"
    })
    // Screens pushed with a waiter: { item, token }.
    property var waiting: []
    // The screen replacing the splash, until it has come in (start-up trace).
    property string arrivingFirstScreen: ""
    property bool firstScreenRequested: false

    // A screen built ahead while the splash shows, out of sight beneath it,
    // so that the replace that follows shows it at once: built, and drawn
    // once already (its texts and shapes prepared), it slides in smoothly.
    // Such screens are not the stack's own: they are destroyed here once
    // they have left the stack.
    property string aheadScreen: ""
    property Item aheadItem: null
    property int aheadFramesToDraw: 0 // frames until it has been drawn once
    property bool aheadWanted: false  // a replace by it waits for that
    property var builtAhead: []

    function buildAhead(screen) {
        if (aheadScreen !== "" || !window.screens[screen])
            return
        aheadScreen = screen
        // Made in one go, as the splash comes up: its first frame draws it.
        // (The window's first frame holds up this thread until it is shown,
        // and made piecemeal, a few milliseconds per frame, the screen would
        // take longer than the splash shows.)
        const component = Qt.createComponent(window.screens[screen])
        const item = component.status === Component.Ready ? component.createObject(stack, { z: -1 }) : null
        if (!item) {
            console.warn(component.errorString())
            aheadFailed()
            return
        }
        aheadItem = item
        builtAhead = builtAhead.concat([item])
        // Drawn once the frame after next has begun.
        aheadFramesToDraw = 2
        window.update()
    }

    function aheadFailed() {
        const screen = aheadScreen
        const wanted = aheadWanted
        aheadScreen = ""
        aheadWanted = false
        if (wanted)
            replaceScreen(screen, {})
    }

    // Another screen was asked for: the one built ahead goes.
    function dropAhead() {
        const item = aheadItem
        aheadItem = null
        aheadScreen = ""
        aheadWanted = false
        aheadFramesToDraw = 0
        if (item) {
            builtAhead = builtAhead.filter(function(it) { return it !== item })
            item.destroy()
        }
    }

    function replaceWithAhead() {
        const item = aheadItem
        const screen = aheadScreen
        aheadItem = null
        aheadScreen = ""
        aheadWanted = false
        item.z = 0
        stack.replace(stack.currentItem, item)
        noteFirstScreen(screen)
    }

    function replaceScreen(screen, args) {
        stack.replace(stack.currentItem, window.screens[screen], args)
        noteFirstScreen(screen)
        Qt.callLater(window.notifyClosedScreens) // qmllint disable type
    }

    function destroyScreensThatLeft() {
        const still = []
        for (const item of builtAhead) {
            if (item === aheadItem || stack.find(function(it) { return it === item }))
                still.push(item)
            else
                item.destroy()
        }
        builtAhead = still
    }

    Connections {
        target: window
        enabled: window.aheadFramesToDraw > 0
        function onAfterAnimating() {
            if (--window.aheadFramesToDraw > 0) {
                window.update()
                return
            }
            if (window.aheadWanted)
                window.replaceWithAhead()
        }
    }

    function noteFirstScreen(screen) {
        if (firstScreenRequested)
            return
        firstScreenRequested = true
        arrivingFirstScreen = screen
        reportFirstScreen()
    }

    function reportFirstScreen() {
        if (arrivingFirstScreen === "" || stack.busy)
            return
        App.reportFirstUsableScreen(arrivingFirstScreen)
        arrivingFirstScreen = ""
    }

    function notifyClosedScreens() {
        var still = []
        for (var i = 0; i < waiting.length; ++i) {
            var w = waiting[i]
            var found = stack.find(function(it) { return it === w.item })
            if (found)
                still.push(w)
            else
                App.navigator.notifyPopped(w.token)
        }
        waiting = still
    }

    StackView {
        id: stack
        objectName: "screenStack"
        anchors.fill: parent
        focus: true
        initialItem: window.screens["SplashScreen"]
        // Qt 6.4 describes Qt.callLater to qmllint as a property, not a method.
        onDepthChanged: Qt.callLater(window.notifyClosedScreens) // qmllint disable type
        onBusyChanged: {
            window.reportFirstScreen()
            if (!busy)
                Qt.callLater(window.destroyScreensThatLeft) // qmllint disable type
        }
    }

    Connections {
        target: App.navigator
        function onPrepareRequested(screen) {
            window.buildAhead(screen)
        }
        function onReplaceRequested(screen, args) {
            if (screen === window.aheadScreen && Object.keys(args).length === 0) {
                if (window.aheadItem && window.aheadFramesToDraw === 0)
                    window.replaceWithAhead()
                else
                    window.aheadWanted = true
                return
            }
            window.dropAhead()
            window.replaceScreen(screen, args)
        }
        function onPushRequested(screen, args, token, routeName) {
            var item = stack.push(window.screens[screen], args)
            if (item)
                window.waiting = window.waiting.concat([{ item: item, token: token }])
        }
        function onReplaceAllRequested(screen, args) {
            stack.clear(StackView.Immediate)
            stack.push(window.screens[screen], args, StackView.Immediate)
            window.waiting = []
            Qt.callLater(window.destroyScreensThatLeft) // qmllint disable type
        }
        function onPopRequested() {
            if (stack.depth > 1)
                stack.pop()
        }
        function onMessageRequested(text, durationMs, centered) {
            messageBar.show(text, durationMs, centered)
        }
    }

    MessageBar {
        id: messageBar
        anchors.fill: parent
        z: 1000
    }
}
