import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvo

// The small menu of a channel card (right click, or the context-menu key on
// the cursor's card): add or remove the favourite and, in "Recientes",
// remove the channel or every one. Arrows and Enter drive it; Escape closes
// it and hands the focus back.
Menu {
    id: menu
    objectName: "cardMenu"

    required property HomeScreenState home
    // The card the menu acts on.
    property int index: -1
    property bool isFavourite: false

    // Opens for card `index` at `point` of `parentItem`.
    function openFor(cardIndex, parentItem, point) {
        menu.index = cardIndex
        menu.isFavourite = home.isFavouriteAt(cardIndex)
        menu.parent = parentItem
        menu.x = point.x
        menu.y = point.y
        menu.open()
        menu.currentIndex = 0
    }

    Material.theme: Material.Dark
    Material.accent: Theme.primary

    MenuItem {
        objectName: "menuFavourite"
        text: menu.isFavourite ? "Quitar de favoritos" : "Añadir a favoritos"
        onTriggered: menu.home.toggleFavourite(menu.index)
    }
    MenuItem {
        objectName: "menuRemoveRecent"
        visible: menu.home.showingRecent
        height: visible ? implicitHeight : 0
        text: "Quitar de recientes"
        onTriggered: menu.home.removeFromList(menu.index)
    }
    MenuItem {
        objectName: "menuClearRecent"
        visible: menu.home.showingRecent
        height: visible ? implicitHeight : 0
        text: "Borrar recientes"
        onTriggered: menu.home.clearRecent()
    }
}
