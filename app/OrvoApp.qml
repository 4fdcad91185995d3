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
        "PlayerScreen": "qrc:/Orvo/features/player/presentation/screens/player_screen/PlayerScreen.qml"
    })
    // Screens pushed with a waiter: { item, token }.
    property var waiting: []
    // The screen replacing the splash, until it has come in (start-up trace).
    property string arrivingFirstScreen: ""
    property bool firstScreenRequested: false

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
        anchors.fill: parent
        focus: true
        initialItem: screens["SplashScreen"]
        onDepthChanged: Qt.callLater(window.notifyClosedScreens)
        onBusyChanged: window.reportFirstScreen()
    }

    Connections {
        target: App.navigator
        function onReplaceRequested(screen, args) {
            stack.replace(stack.currentItem, screens[screen], args)
            if (!window.firstScreenRequested) {
                window.firstScreenRequested = true
                window.arrivingFirstScreen = screen
                window.reportFirstScreen()
            }
            Qt.callLater(window.notifyClosedScreens)
        }
        function onPushRequested(screen, args, token, routeName) {
            var item = stack.push(screens[screen], args)
            if (item)
                window.waiting = window.waiting.concat([{ item: item, token: token }])
        }
        function onReplaceAllRequested(screen, args) {
            stack.clear(StackView.Immediate)
            stack.push(screens[screen], args, StackView.Immediate)
            window.waiting = []
        }
        function onPopRequested() {
            if (stack.depth > 1)
                stack.pop()
        }
        function onMessageRequested(text, durationMs, centered) {
            messageBar.show(text, durationMs, centered)
        }
        function onActionMessageRequested(text, durationMs, persistent, actionLabel, token) {
            messageBar.showAction(text, durationMs, persistent, actionLabel, token)
        }
    }

    MessageBar {
        id: messageBar
        onActionTriggered: (token) => App.navigator.triggerMessageAction(token)
        anchors.fill: parent
        z: 1000
    }
}
