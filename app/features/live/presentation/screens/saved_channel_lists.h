#pragma once
// The home screen's lists of the account's own channels: "Favoritos" and
// "Recientes", shown as the first entries of the category column whenever
// they hold a channel, and what the user does to them from a card: add or
// remove a favourite, move a favourite one place, remove a recent channel or
// all of them. Their channels are shown as the kept lists hold them at once;
// once every channel of the portal is known, as the portal lists them now,
// the ones it no longer lists marked gone ("No disponible").
#include "portal/catalogue/live_entities.h"

#include <QObject>
#include <QSet>

namespace orvo {

class AllChannelsCatalogue;
class Favourites;
class HomeScreenContext;
class RecentChannels;
class SavedChannels;

class SavedChannelLists : public QObject
{
    Q_OBJECT
public:
    // The entries' identifiers: a portal's are its own texts, these start
    // with a character none of them is seen to use.
    static const QString kFavouritesId;
    static const QString kRecentId;
    static bool isListId(const QString &categoryId);

    explicit SavedChannelLists(HomeScreenContext &context, QObject *parent = nullptr);

    // The category column: the lists that hold a channel, then `portal`.
    LiveCategoryList withLists(const LiveCategoryList &portal) const;

    // The channels of list `id`, in its order, and those of them that are
    // gone. Asks for every channel of the portal when not known yet (once a
    // session); listChanged() follows when it arrives.
    LiveStreamList channelsOf(const QString &id);
    const QSet<QString> &gone() const { return m_gone; }

    bool isFavourite(const QString &streamId) const;
    // Adds or removes the favourite; a short message says which.
    void toggleFavourite(const LiveStream &channel);
    // Moves favourite `streamId` one place (step -1 or 1); false at an end.
    bool moveFavourite(const QString &streamId, int step);
    // Takes `streamId` out of list `id` (a favourite or a recent channel).
    bool remove(const QString &id, const QString &streamId);
    // "Borrar recientes".
    void clearRecent();

signals:
    // A list changed (its channels, their order, or which are gone).
    void listChanged();
    // The favourites changed (the cards' stars).
    void favouritesChanged();

private:
    SavedChannels *listOf(const QString &id) const;
    Favourites &favourites() const;
    RecentChannels &recent() const;
    AllChannelsCatalogue &everyChannel() const;
    void watch();

    HomeScreenContext &m_context;
    QSet<QString> m_gone;
    bool m_watching = false;
    bool m_fetchAsked = false;
};

} // namespace orvo
