import QtQuick
import Orvo

// A playlist address of the provider API's own form: ORVO offers to add the
// portal account it names instead (its guide and catch-up then come from
// the portal), or to go on with the playlist.
Column {
    id: offer
    readonly property Item asPortalButton: asPortal
    readonly property Item asPlaylistButton: asPlaylist
    signal keyPressed(var event, Item control)
    signal accepted()
    signal declined()

    topPadding: 16
    spacing: 8
    Text {
        objectName: "portalOfferText"
        width: parent.width
        text: "Esta dirección es la de un portal. Como cuenta de portal, su guía y sus grabaciones vienen del portal."
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: "white"
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        TextAction {
            id: asPortal
            objectName: "asPortalButton"
            text: "Añadir como portal"
            Keys.onPressed: (event) => offer.keyPressed(event, asPortal)
            onClicked: offer.accepted()
        }
        TextAction {
            id: asPlaylist
            objectName: "asPlaylistButton"
            text: "Añadir como lista"
            Keys.onPressed: (event) => offer.keyPressed(event, asPlaylist)
            onClicked: offer.declined()
        }
    }
}
