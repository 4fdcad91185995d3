#pragma once
// A list of channels kept per account in the preferences store (favourites,
// recently watched): read on first use for the signed-in account, written
// back on every change as the store writes (off the UI thread, atomically,
// readable by the user alone), in the form of saved_channel_text.h. Each channel is kept with what it takes to
// show it and play it (identifier, name, logo, category, number), so one the
// portal no longer lists still shows, marked gone, until the user removes
// it. Logging out keeps the lists; logging in to another account shows its
// own.
#include "portal/catalogue/live_entities.h"

#include <QObject>
#include <QSet>

namespace orvo {

class AllChannels;
class PreferencesStore;

// A kept channel: the portal's current entry when it still lists it, else
// the kept copy with `gone` set.
struct SavedChannel {
    LiveStream channel;
    bool gone = false;
};

class SavedChannels : public QObject
{
    Q_OBJECT
public:
    ~SavedChannels() override;

    // The signed-in account's channels, in the list's order; none without a
    // stored session.
    LiveStreamList channels() const;
    int count() const;
    bool contains(const QString &streamId) const;
    // False when it was not in the list.
    bool remove(const QString &streamId);
    void clear();

    // The list against every channel of the portal: each channel as the
    // portal lists it now (current name and logo), or the kept copy marked
    // gone when `all` lacks it. Without `all` (not fetched yet), or with an
    // empty one (the fetch failed), nothing is known to be gone.
    QList<SavedChannel> resolve(const AllChannels *all) const;

signals:
    // The list was changed through this object.
    void changed();

protected:
    // `keyPrefix`: the preference key of the list before the account's key;
    // `logName`: the list's name in log lines.
    SavedChannels(PreferencesStore &prefs, const char *keyPrefix, const QString &logName, QObject *parent);

    // The signed-in account's list, read when the account changed; null
    // without a stored session (changes are then refused).
    LiveStreamList *list() const;
    // Writes the list back and tells the views; call after every change of
    // the list, with the identifiers updated (noteAdded, noteRemoved).
    void save();
    void noteAdded(const QString &streamId) { m_ids.insert(streamId); }
    void noteRemoved(const QString &streamId) { m_ids.remove(streamId); }
    qsizetype position(const QString &streamId) const;

private:
    void load(const QString &account) const;

    PreferencesStore &m_prefs;
    const QString m_keyPrefix;
    const QString m_logName;
    // The account whose list is held (its server and user as stored, and
    // its key), and that list with its identifiers; looked at again only
    // when the store changed since (a card's star asks for each card).
    mutable bool m_known = false;
    mutable quint64 m_checkedRevision = 0;
    mutable QString m_server;
    mutable QString m_user;
    mutable QString m_account;
    mutable LiveStreamList m_list;
    mutable QSet<QString> m_ids;
};

} // namespace orvo
