import QtQuick
import QtQuick.Controls
import Orvo

// The login form. Usable with mouse and keyboard and with a remote's arrows,
// Select and Enter: every control shows a focus frame, the arrows move between
// the controls, and a field reached by the arrows accepts typing only after a
// click, Enter or Select. On the desktop a field reached by Tab or a click
// takes typing at once, and Enter in a field being edited goes on to the next
// field (or logs in from the last one), as desktop forms do.
FocusScope {
    id: root

    LoginScreenState {
        id: loginState
        providers: App.providers
    }

    readonly property bool isTelevisionDevice: loginState.isTelevisionDevice
    // True while the arrow keys move the focus (see LoginField.arrivedByArrow).
    property bool movingByArrow: false
    // The four controls in reading order (the focus handles).
    readonly property var controls: [userField, passwordField, urlField, loginButton]
    // Their focus frames, which are what must come into view.
    readonly property var frames: [userFrame, passwordFrame, urlFrame, buttonFrame]

    function isEditing(field) {
        if (field === userField) return loginState.userEditing
        if (field === passwordField) return loginState.passwordEditing
        if (field === urlField) return loginState.urlEditing
        return false
    }

    function setEditing(field, on) {
        if (field === userField) loginState.userEditing = on
        else if (field === passwordField) loginState.passwordEditing = on
        else if (field === urlField) loginState.urlEditing = on
    }

    // Enter or Select on a field: it becomes editable now, and takes the focus
    // and asks for the on-screen keyboard on the next turn of the event loop.
    function activateField(field) {
        setEditing(field, true)
        // Qt 6.4 describes Qt.callLater to qmllint as a property, not a method.
        Qt.callLater(function() { // qmllint disable type
            if (!loginState.mounted)
                return
            field.forceActiveFocus()
            Qt.inputMethod.show()
        })
    }

    function tapField(field) {
        setEditing(field, true)
        field.forceActiveFocus()
        // Qt 6.4 describes Qt.inputMethod to qmllint as a plain QObject.
        Qt.inputMethod.show() // qmllint disable type
    }

    // The keyboard's action key on a field (on the desktop also Enter in a
    // field being edited). On the desktop the next field takes typing at once.
    function fieldSubmitted(field) {
        setEditing(field, false)
        const next = field === userField ? passwordField : (field === passwordField ? urlField : null)
        if (next === null) {
            loginState.submit()
            return
        }
        if (!root.isTelevisionDevice)
            setEditing(next, true)
        next.forceActiveFocus()
    }

    function focusByArrow(control) {
        movingByArrow = true
        control.forceActiveFocus()
        movingByArrow = false
    }

    // A key that types a character (not a shortcut, not a control key).
    function typesText(event) {
        if (event.text.length === 0 || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)))
            return false
        const c = event.text.charCodeAt(0)
        return c >= 0x20 && c !== 0x7f
    }

    // How a field came by the focus decides what typing does there.
    function fieldFocusChanged(field) {
        if (!field.activeFocus)
            return
        field.arrivedByArrow = movingByArrow
        if (!root.isTelevisionDevice && (field.focusReason === Qt.TabFocusReason || field.focusReason === Qt.BacktabFocusReason))
            setEditing(field, true)
    }

    // Form-level key mapping; the server field's Up and the button's
    // Enter/Select are the controls' own handlers and run first.
    function handleKey(event, control) {
        const key = event.key
        const isEnter = key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Select
        const isField = control !== loginButton
        if (!root.isTelevisionDevice && isField && !event.isAutoRepeat) {
            // Typing into a focused field that the arrows did not bring the
            // focus to: it becomes editable and the character goes in.
            if (typesText(event) && !isEditing(control) && !control.arrivedByArrow) {
                setEditing(control, true)
                return
            }
            // Enter (main or keypad, not the remote's Select) in a field
            // being edited: that field's submit action.
            if ((key === Qt.Key_Return || key === Qt.Key_Enter) && isEditing(control)) {
                event.accepted = true
                fieldSubmitted(control)
                return
            }
        }
        if (key !== Qt.Key_Up && key !== Qt.Key_Down && !isEnter)
            return
        event.accepted = true
        if (event.isAutoRepeat)
            return

        if (control === loginButton && isEnter) {
            if (!loginState.isLoading)
                loginState.submit()
            return
        }
        if (control === urlField && key === Qt.Key_Up) {
            focusByArrow(passwordField)
            return
        }

        if (key === Qt.Key_Down) {
            if (control === userField) focusByArrow(passwordField)
            else if (control === passwordField) focusByArrow(urlField)
            else if (control === urlField) focusByArrow(loginButton)
        } else if (key === Qt.Key_Up) {
            if (control === passwordField) focusByArrow(userField)
            else if (control === loginButton) focusByArrow(urlField)
        } else if (isEnter) {
            activateField(control)
        }
    }

    // Focus listener: keep the focused control in view.
    function followFocus() {
        if (!loginState.mounted)
            return
        for (let i = 0; i < controls.length; ++i) {
            if (controls[i].activeFocus) {
                scrollToFocused(frames[i])
                return
            }
        }
    }

    function scrollToFocused(target) {
        const top = target.mapToItem(flick.contentItem, 0, 0).y
        const alignment = 0.2
        let y = top - alignment * (flick.height - target.height)
        y = Math.max(0, Math.min(y, flick.contentHeight - flick.height))
        if (Math.abs(y - flick.contentY) < 0.5)
            return
        scrollAnimation.stop()
        scrollAnimation.to = y
        scrollAnimation.start()
    }

    Connections { target: userField; function onActiveFocusChanged() { root.fieldFocusChanged(userField); root.followFocus() } }
    Connections { target: passwordField; function onActiveFocusChanged() { root.fieldFocusChanged(passwordField); root.followFocus() } }
    Connections { target: urlField; function onActiveFocusChanged() { root.fieldFocusChanged(urlField); root.followFocus() } }
    Connections { target: loginButton; function onActiveFocusChanged() { root.followFocus() } }

    Connections {
        target: loginState
        // After the first frame the user-name field takes the focus.
        function onFirstFrameShown() {
            if (loginState.mounted)
                userField.forceActiveFocus()
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "black" }
            GradientStop { position: 0.5; color: "#FF0D0D0D" }
            GradientStop { position: 1.0; color: "#FF1A1A1A" }
        }
    }

    // Takes the focus away from the form after a click outside the controls.
    Item { id: focusSink; objectName: "focusSink" }

    Flickable {
        id: flick
        objectName: "loginScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, form.height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        NumberAnimation {
            id: scrollAnimation
            target: flick
            property: "contentY"
            duration: 200
            easing.type: Easing.InOutQuad
        }

        MouseArea {
            width: flick.contentWidth
            height: flick.contentHeight
            onClicked: focusSink.forceActiveFocus()
        }

        FocusScope {
            id: form
            objectName: "ScopePrincipal"
            x: 24
            width: flick.width - 48
            height: column.height
            y: Math.max(0, (flick.height - height) / 2)
            focus: true

            Column {
                id: column
                width: parent.width

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "ORVO"
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: 42
                    font.weight: Font.Bold
                }
                Item { width: 1; height: 8 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Login"
                    color: Theme.onSurfaceVariant
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                }
                Item { width: 1; height: 48 }

                FocusHighlight {
                    id: userFrame
                    width: parent.width
                    LoginField {
                        id: userField
                        objectName: "userField"
                        anchors.fill: parent
                        label: "Usuario"
                        hint: "Usuario"
                        editing: loginState.userEditing
                        text: loginState.userText
                        onTextChanged: loginState.userText = text
                        EnterKey.type: Qt.EnterKeyNext
                        Keys.onPressed: (event) => root.handleKey(event, userField)
                        onPressed: root.tapField(userField)
                        onAccepted: root.fieldSubmitted(userField)
                    }
                }
                Item { width: 1; height: 16 }
                FocusHighlight {
                    id: passwordFrame
                    width: parent.width
                    LoginField {
                        id: passwordField
                        objectName: "passwordField"
                        anchors.fill: parent
                        label: "Contraseña"
                        hint: "Contraseña"
                        echoMode: TextInput.Password
                        editing: loginState.passwordEditing
                        text: loginState.passwordText
                        onTextChanged: loginState.passwordText = text
                        EnterKey.type: Qt.EnterKeyNext
                        Keys.onPressed: (event) => root.handleKey(event, passwordField)
                        onPressed: root.tapField(passwordField)
                        onAccepted: root.fieldSubmitted(passwordField)
                    }
                }
                Item { width: 1; height: 16 }
                FocusHighlight {
                    id: urlFrame
                    width: parent.width
                    LoginField {
                        id: urlField
                        objectName: "urlField"
                        anchors.fill: parent
                        label: "URL del servidor"
                        hint: "miportal.com o http://miportal.com"
                        editing: loginState.urlEditing
                        text: loginState.urlText
                        onTextChanged: loginState.urlText = text
                        EnterKey.type: Qt.EnterKeyDone
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        Keys.onPressed: (event) => root.handleKey(event, urlField)
                        onPressed: root.tapField(urlField)
                        onAccepted: root.fieldSubmitted(urlField)
                    }
                }

                Item {
                    width: parent.width
                    height: 16 + errorText.height
                    visible: loginState.errorMessage !== ""
                    Text {
                        id: errorText
                        objectName: "errorText"
                        y: 16
                        width: parent.width
                        text: loginState.errorMessage
                        textFormat: Text.PlainText
                        color: Theme.error
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }
                }
                Item { width: 1; height: 32 }

                FocusHighlight {
                    id: buttonFrame
                    width: parent.width
                    Button {
                        id: loginButton
                        objectName: "loginButton"
                        anchors.fill: parent
                        // Stays focusable while busy so the focus frame and the
                        // key handling stay on it; presses are ignored instead.
                        readonly property bool busy: loginState.isLoading
                        focusPolicy: Qt.StrongFocus
                        leftPadding: 24
                        rightPadding: 24
                        topPadding: 14
                        bottomPadding: 14
                        implicitHeight: 52
                        scale: root.isTelevisionDevice && activeFocus ? 1.05 : 1.0
                        Behavior on scale { NumberAnimation { duration: 150 } }
                        Keys.onPressed: (event) => root.handleKey(event, loginButton)
                        onClicked: {
                            if (!loginState.isLoading)
                                loginState.submit()
                        }

                        contentItem: Item {
                            implicitHeight: 24
                            Text {
                                anchors.centerIn: parent
                                visible: !loginButton.busy
                                text: "Entrar"
                                color: "black"
                                font.family: Theme.fontFamily
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                            }
                            ProgressRing {
                                objectName: "loginBusy"
                                anchors.centerIn: parent
                                visible: loginButton.busy
                                width: 24
                                height: 24
                                color: "black"
                                strokeWidth: 2
                            }
                        }
                        background: Rectangle {
                            radius: 12
                            // A disabled button's fill while a login runs.
                            color: loginButton.busy ? Qt.rgba(1, 1, 1, 0.12) : Theme.primary
                            FocusOverlay { radius: parent.radius; shown: loginButton.activeFocus }
                        }
                    }
                }
                Item { width: 1; height: 24 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Versión 1.0.0"
                    color: Theme.onSurfaceVariant
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
    }

    // A press anywhere outside a field ends that field's editing (the press
    // itself goes on to whatever lies below).
    MouseArea {
        anchors.fill: parent
        z: 1000
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => {
            const fields = [userField, passwordField, urlField]
            for (let i = 0; i < fields.length; ++i) {
                const p = fields[i].mapFromItem(root, mouse.x, mouse.y)
                if (!fields[i].contains(p))
                    root.setEditing(fields[i], false)
            }
            mouse.accepted = false
        }
    }

    StackView.onRemoved: loginState.mounted = false
    Component.onCompleted: {
        loginState.start(root)
        // On TV devices the user-name field takes the focus at once.
        // Qt 6.4 describes Qt.callLater to qmllint as a property, not a method.
        Qt.callLater(function() { // qmllint disable type
            if (loginState.mounted && root.isTelevisionDevice)
                userField.forceActiveFocus()
        })
    }
}
