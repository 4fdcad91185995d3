import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Orvo
// Qt 6.4's qmllint misreads some lines here (ids in a deferred contentItem, ids seen from inline
// delegates, arrays typed as QVariantList); they are silenced where they stand.

// "Añadir cuenta" (and "Editar cuenta"): the kind, "Portal" (the login form:
// user, password, server) or "Lista M3U" (an address or a file, an optional
// guide address and a name). Usable with mouse and keyboard and with a
// remote's arrows, Select and Enter: every control shows a focus frame, Up
// and Down move between the controls in reading order, Left and Right
// between the two kinds, and a field reached by the arrows accepts typing
// only after a click, Enter or Select. On the desktop a field reached by Tab
// or a click takes typing at once, and Enter in a field being edited goes on
// to the next field (or submits from the last one), as desktop forms do.
// Opened over the home screen, "Cancelar", Escape and Back leave it.
FocusScope {
    id: root

    // The account to edit (from the switcher's "Editar"); empty to add one.
    property string accountId: ""

    LoginScreenState {
        id: loginState
        providers: App.providers
    }

    readonly property bool isTelevisionDevice: loginState.isTelevisionDevice
    readonly property bool isPlaylist: loginState.kind === LoginScreenState.PlaylistKind
    // True while the arrow keys move the focus (see LoginField.arrivedByArrow).
    property bool movingByArrow: false
    // The tab of the kind shown (the kinds' row is one stop of Up and Down).
    readonly property Item portalTab: kindRow.portalTab
    readonly property Item playlistTab: kindRow.playlistTab
    readonly property Item kindTab: isPlaylist ? playlistTab : portalTab
    // The controls in reading order (the focus handles), as shown now.
    readonly property var controls: {
        let list = loginState.isEditing ? [] : [kindTab]
        if (isPlaylist)
            list.push(playlistField, chooseFileButton, guideField, nameField)
        else
            list.push(userField, passwordField, urlField)
        if (!isPlaylist && loginState.isEditing)
            list.push(nameField)
        if (isPlaylist && loginState.portalOffer)
            list.push(portalOffer.asPortalButton, portalOffer.asPlaylistButton)
        list.push(loginButton)
        if (loginState.canCancel)
            list.push(cancelButton)
        return list
    }
    readonly property var fields: [nameField, userField, passwordField, urlField, playlistField, guideField]

    function frameOf(control) {
        if (control === portalTab || control === playlistTab)
            return kindRow
        if (control === portalOffer.asPortalButton || control === portalOffer.asPlaylistButton)
            return portalOffer
        return isField(control) ? control.parent.parent : control
    }

    function isEditing(field) {
        if (field === userField) return loginState.userEditing
        if (field === passwordField) return loginState.passwordEditing
        if (field === urlField) return loginState.urlEditing
        if (field === nameField) return loginState.nameEditing
        if (field === playlistField) return loginState.playlistEditing
        if (field === guideField) return loginState.guideEditing
        return false
    }

    function setEditing(field, on) {
        if (field === userField) loginState.userEditing = on
        else if (field === passwordField) loginState.passwordEditing = on
        else if (field === urlField) loginState.urlEditing = on
        else if (field === nameField) loginState.nameEditing = on
        else if (field === playlistField) loginState.playlistEditing = on
        else if (field === guideField) loginState.guideEditing = on
    }

    function isField(control) {
        return fields.indexOf(control) >= 0
    }

    // Up and Down: the control before or after `control` in reading order.
    function neighbour(control, step) {
        const i = controls.indexOf(control === playlistTab || control === portalTab ? kindTab : control)
        const j = i + step
        return i >= 0 && j >= 0 && j < controls.length ? controls[j] : null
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
        let next = neighbour(field, 1)
        while (next !== null && !isField(next) && next !== loginButton)
            next = neighbour(next, 1)
        if (next === null || next === loginButton) {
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
        if (!field.activeFocus || !isField(field))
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
        const controlIsField = isField(control)
        if (!root.isTelevisionDevice && controlIsField && !event.isAutoRepeat) {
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
        const isKindTab = control === portalTab || control === playlistTab
        if (isKindTab && (key === Qt.Key_Left || key === Qt.Key_Right)) {
            event.accepted = true
            if (!event.isAutoRepeat)
                chooseKind(key === Qt.Key_Left ? LoginScreenState.PortalKind : LoginScreenState.PlaylistKind)
            return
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
        if (!controlIsField && isEnter) {
            if (control.pressesOnEnter !== true)
                control.clicked()
            return
        }
        if (key === Qt.Key_Down || key === Qt.Key_Up) {
            const next = neighbour(control, key === Qt.Key_Down ? 1 : -1)
            if (next !== null)
                focusByArrow(next)
        } else if (isEnter) {
            activateField(control)
        }
    }

    // A kind tab chosen: its form shows, the tab keeps the focus.
    function chooseKind(kind) {
        loginState.kind = kind
        kindTab.forceActiveFocus()
    }

    // Focus listener: keep the focused control in view.
    function followFocus() {
        if (!loginState.mounted)
            return
        for (let i = 0; i < controls.length; ++i) {
            if (controls[i].activeFocus) {
                scrollToFocused(frameOf(controls[i]))
                return
            }
        }
    }

    function scrollToFocused(target) {
        // Not laid out yet (a screen built ahead is sized when it comes in).
        if (flick.height <= 0)
            return
        const top = target.mapToItem(flick.contentItem, 0, 0).y
        const alignment = 0.2
        let y = top - alignment * (flick.height - target.height)
        y = Math.max(0, Math.min(y, flick.contentHeight - flick.height))
        // A scroll under way may be heading for where the old size put it.
        scrollAnimation.stop()
        if (Math.abs(y - flick.contentY) < 0.5)
            return
        scrollAnimation.to = y
        scrollAnimation.start()
    }

    Connections { target: userField; function onActiveFocusChanged() { root.fieldFocusChanged(userField); root.followFocus() } }
    Connections { target: passwordField; function onActiveFocusChanged() { root.fieldFocusChanged(passwordField); root.followFocus() } }
    Connections { target: urlField; function onActiveFocusChanged() { root.fieldFocusChanged(urlField); root.followFocus() } }
    Connections { target: nameField; function onActiveFocusChanged() { root.fieldFocusChanged(nameField); root.followFocus() } }
    Connections { target: playlistField; function onActiveFocusChanged() { root.fieldFocusChanged(playlistField); root.followFocus() } }
    Connections { target: guideField; function onActiveFocusChanged() { root.fieldFocusChanged(guideField); root.followFocus() } }
    Connections { target: loginButton; function onActiveFocusChanged() { root.followFocus() } }
    Connections { target: chooseFileButton; function onActiveFocusChanged() { root.followFocus() } }
    Connections { target: cancelButton; function onActiveFocusChanged() { root.followFocus() } }

    Connections {
        target: loginState
        // After the first frame the first field of the kind takes the focus.
        function onFirstFrameShown() {
            if (loginState.mounted)
                root.firstField().forceActiveFocus()
        }
        // The portal offer shows: its first button takes the focus.
        function onPortalOfferChanged() {
            if (loginState.portalOffer)
                portalOffer.asPortalButton.forceActiveFocus()
        }
        // A kind chosen with the pointer: the focus follows it.
        function onKindChanged() {
            if (!root.kindTab.activeFocus && (portalTab.activeFocus || playlistTab.activeFocus)) // qmllint disable
                root.kindTab.forceActiveFocus()
        }
    }

    function firstField() {
        return isPlaylist ? playlistField : userField
    }

    FileDialog {
        id: fileChooser
        title: "Elegir lista M3U"
        nameFilters: ["Listas M3U (*.m3u *.m3u8)", "Todos los archivos (*)"]
        onAccepted: loginState.choosePlaylistFile(selectedFile)
        onRejected: chooseFileButton.forceActiveFocus()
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
        // A new size: the focused control in view again, and never a scroll
        // past the form's end (a form that fits does not scroll at all).
        onHeightChanged: {
            root.followFocus()
            if (!scrollAnimation.running)
                flick.returnToBounds()
        }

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
                    objectName: "formTitle"
                    text: loginState.isEditing ? "Editar cuenta" : "Añadir cuenta"
                    color: Theme.onSurfaceVariant
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                }
                Item { width: 1; height: 32 }

                // The two kinds; an edited account keeps its own.
                AccountKindTabs {
                    id: kindRow
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !loginState.isEditing
                    height: visible ? implicitHeight : 0
                    playlistShown: root.isPlaylist
                    onKeyPressed: (event, control) => root.handleKey(event, control)
                    onChosen: (kind) => root.chooseKind(kind)
                }
                Item { width: 1; height: loginState.isEditing ? 0 : 16 }


                Column {
                    id: playlistForm
                    width: parent.width
                    visible: root.isPlaylist
                    spacing: 16
                    FocusHighlight {
                        width: parent.width
                        LoginField {
                            id: playlistField
                            objectName: "playlistField"
                            anchors.fill: parent
                            label: "Dirección o archivo de la lista"
                            hint: "http://ejemplo.com/lista.m3u o /home/usuario/lista.m3u"
                            editing: loginState.playlistEditing
                            text: loginState.playlistText
                            onTextChanged: loginState.playlistText = text
                            EnterKey.type: Qt.EnterKeyNext
                            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            Keys.onPressed: (event) => root.handleKey(event, playlistField)
                            onPressed: root.tapField(playlistField)
                            onAccepted: root.fieldSubmitted(playlistField)
                        }
                    }
                    TextAction {
                        id: chooseFileButton
                        objectName: "chooseFileButton"
                        text: "Elegir archivo…"
                        glyph: "\ue2c7"
                        Keys.onPressed: (event) => root.handleKey(event, chooseFileButton)
                        onClicked: fileChooser.open()
                    }
                    FocusHighlight {
                        width: parent.width
                        LoginField {
                            id: guideField
                            objectName: "guideField"
                            anchors.fill: parent
                            label: "Guía XMLTV (opcional)"
                            hint: "La de la lista si se deja vacía"
                            editing: loginState.guideEditing
                            text: loginState.guideText
                            onTextChanged: loginState.guideText = text
                            EnterKey.type: Qt.EnterKeyNext
                            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            Keys.onPressed: (event) => root.handleKey(event, guideField)
                            onPressed: root.tapField(guideField)
                            onAccepted: root.fieldSubmitted(guideField)
                        }
                    }
                }

                FocusHighlight {
                    id: userFrame
                    width: parent.width
                    visible: !root.isPlaylist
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
                Item { width: 1; height: root.isPlaylist ? 0 : 16 }
                FocusHighlight {
                    id: passwordFrame
                    width: parent.width
                    visible: !root.isPlaylist
                    LoginField {
                        id: passwordField
                        objectName: "passwordField"
                        anchors.fill: parent
                        label: "Contraseña"
                        hint: loginState.isEditing ? "Sin cambios si se deja vacía" : "Contraseña"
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
                Item { width: 1; height: root.isPlaylist ? 0 : 16 }
                FocusHighlight {
                    id: urlFrame
                    width: parent.width
                    visible: !root.isPlaylist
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
                Item { width: 1; height: nameFrame.visible ? 16 : 0 }
                FocusHighlight {
                    id: nameFrame
                    width: parent.width
                    visible: root.isPlaylist || loginState.isEditing
                    LoginField {
                        id: nameField
                        objectName: "nameField"
                        anchors.fill: parent
                        label: "Nombre"
                        hint: "Nombre de la cuenta"
                        editing: loginState.nameEditing
                        text: loginState.nameText
                        onTextChanged: loginState.nameText = text
                        EnterKey.type: Qt.EnterKeyNext
                        Keys.onPressed: (event) => root.handleKey(event, nameField)
                        onPressed: root.tapField(nameField)
                        onAccepted: root.fieldSubmitted(nameField)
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
                // The provider API's own playlist: add it as a portal account?
                PortalOffer {
                    id: portalOffer
                    width: parent.width
                    visible: loginState.portalOffer && root.isPlaylist
                    onKeyPressed: (event, control) => root.handleKey(event, control)
                    onAccepted: loginState.acceptPortalOffer()
                    onDeclined: loginState.declinePortalOffer()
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
                                text: loginState.isEditing ? "Guardar" : (root.isPlaylist ? "Añadir" : "Entrar")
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
                Item { width: 1; height: loginState.canCancel ? 8 : 0 }
                TextAction {
                    id: cancelButton
                    objectName: "cancelButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: loginState.canCancel
                    text: "Cancelar"
                    Keys.onPressed: (event) => root.handleKey(event, cancelButton)
                    onClicked: loginState.cancel()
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
            const fields = root.fields
            for (let i = 0; i < fields.length; ++i) {
                const p = fields[i].mapFromItem(root, mouse.x, mouse.y)
                if (!fields[i].contains(p))
                    root.setEditing(fields[i], false)
            }
            mouse.accepted = false
        }
    }

    // Escape and Back leave a form opened over the home screen.
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat || !loginState.canCancel)
            return
        const textField = root.isField(root.Window.activeFocusItem)
        if (event.key === Qt.Key_Escape || App.isBackRequest(event.key, textField)) {
            loginState.cancel()
            event.accepted = true
        }
    }

    StackView.onRemoved: loginState.mounted = false
    Component.onCompleted: {
        if (root.accountId !== "")
            loginState.accountId = root.accountId
        loginState.start(root)
        // On TV devices the first field takes the focus at once.
        // Qt 6.4 describes Qt.callLater to qmllint as a property, not a method.
        Qt.callLater(function() { // qmllint disable type
            if (loginState.mounted && root.isTelevisionDevice)
                root.firstField().forceActiveFocus()
        })
    }
}
