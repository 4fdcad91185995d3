import QtQuick
import Orvo

// The two kinds of account of "Añadir cuenta": "Portal" and "Lista M3U".
// The form handles their keys (Left and Right choose, Up and Down leave).
Row {
    id: tabs
    property bool playlistShown: false
    readonly property Item portalTab: portal
    readonly property Item playlistTab: playlist
    signal keyPressed(var event, Item control)
    signal chosen(int kind)

    spacing: 8
    TextAction {
        id: portal
        objectName: "portalTab"
        text: "Portal"
        glyph: "\ue63e"
        selected: !tabs.playlistShown
        Keys.onPressed: (event) => tabs.keyPressed(event, portal)
        onClicked: tabs.chosen(LoginScreenState.PortalKind)
    }
    TextAction {
        id: playlist
        objectName: "playlistTab"
        text: "Lista M3U"
        glyph: "\ue896"
        selected: tabs.playlistShown
        Keys.onPressed: (event) => tabs.keyPressed(event, playlist)
        onClicked: tabs.chosen(LoginScreenState.PlaylistKind)
    }
}
