/*
 * Holds one account's kept channels in memory, loaded lazily from the preferences store and
 * written back as text. list() is the gate for every reader and writer: when the store's revision
 * moved, it rereads the stored server and user and reloads only if they differ. Subclasses change
 * the list through list(), keep m_ids in step with noteAdded and noteRemoved, then call save().
 */
#include "portal/session/saved_channels.h"

#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "portal/catalogue/all_channels.h"
#include "portal/session/saved_channel_text.h"
#include "portal/session/stored_session.h"

#include <nlohmann/json.hpp>

namespace orvo {

SavedChannels::SavedChannels(PreferencesStore &prefs, const char *keyPrefix, const QString &logName, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_keyPrefix(QLatin1String(keyPrefix)), m_logName(logName)
{
}

SavedChannels::~SavedChannels() = default;

LiveStreamList *SavedChannels::list() const
{
    // With an unchanged revision the held list is still right and no session is read, which keeps
    // per-card calls cheap.
    if (m_known && m_prefs.revision() == m_checkedRevision)
        return m_account.isEmpty() ? nullptr : &m_list;
    m_checkedRevision = m_prefs.revision();
    QString server;
    QString user;
    try {
        server = stored_session::baseUrl(m_prefs);
        user = stored_session::username(m_prefs);
    } catch (const PreferencesTypeError &) {
        // A stored value of the wrong type counts as no session: the list is cleared and list()
        // returns null.
        server.clear(); // no usable session
    }
    if (!m_known || server != m_server || user != m_user) {
        m_known = true;
        m_server = server;
        m_user = user;
        // The key comes from the server and user just read, so the list follows an account switch.
        load(server.isEmpty() ? QString() : stored_session::accountKey(server, user));
    }
    return m_account.isEmpty() ? nullptr : &m_list;
}

void SavedChannels::load(const QString &account) const
{
    m_account = account;
    m_list.clear();
    m_ids.clear();
    if (account.isEmpty())
        return;
    const nlohmann::json *stored = m_prefs.raw(m_keyPrefix + account);
    if (!stored || stored->is_null())
        return;
    // A value of another kind (a hand-edited file) reads as no list.
    saved_channel_text::Decoded decoded;
    if (stored->is_string())
        decoded = saved_channel_text::decode(stored->get_ref<const std::string &>());
    else
        decoded.unreadable = 1;
    m_list.reserve(decoded.channels.size());
    for (LiveStream &channel : decoded.channels) {
        if (m_ids.contains(channel.streamId))
            continue; // a repeat of a hand-edited file: the first place counts
        m_ids.insert(channel.streamId);
        m_list.append(std::move(channel));
    }
    if (decoded.unreadable > 0)
        log(QStringLiteral("⚠️ %1: %2 entradas ilegibles descartadas.").arg(m_logName).arg(decoded.unreadable));
}

void SavedChannels::save()
{
    const QString key = m_keyPrefix + m_account;
    // An empty list removes its key rather than storing a header-only text; changed is emitted
    // either way.
    if (m_list.isEmpty()) {
        if (m_prefs.contains(key))
            m_prefs.remove(key);
    } else {
        m_prefs.setRaw(key, saved_channel_text::encode(m_list));
    }
    emit changed();
}

LiveStreamList SavedChannels::channels() const
{
    const LiveStreamList *l = list();
    return l ? *l : LiveStreamList();
}

int SavedChannels::count() const
{
    const LiveStreamList *l = list();
    return l ? int(l->size()) : 0;
}

bool SavedChannels::contains(const QString &streamId) const
{
    // list() runs first so that m_ids belongs to the current account.
    return list() && m_ids.contains(streamId);
}

qsizetype SavedChannels::position(const QString &streamId) const
{
    const LiveStreamList *l = list();
    if (!l || !m_ids.contains(streamId))
        return -1;
    // The m_ids check spares the scan for channels not held.
    for (qsizetype i = 0; i < l->size(); ++i) {
        if ((*l)[i].streamId == streamId)
            return i;
    }
    return -1;
}

bool SavedChannels::remove(const QString &streamId)
{
    const qsizetype at = position(streamId);
    if (at < 0)
        return false;
    m_list.removeAt(at);
    noteRemoved(streamId);
    save();
    return true;
}

void SavedChannels::clear()
{
    // With no session or an already empty list nothing is written and changed is not emitted.
    if (!list() || m_list.isEmpty())
        return;
    m_list.clear();
    m_ids.clear();
    save();
}

QList<SavedChannel> SavedChannels::resolve(const AllChannels *all) const
{
    QList<SavedChannel> out;
    const LiveStreamList *l = list();
    if (!l)
        return out;
    out.reserve(l->size());
    // A portal that gave no channel at all (a failed fetch) tells nothing.
    const bool known = all && !all->isEmpty();
    for (const LiveStream &kept : *l) {
        const LiveStream *listed = known ? all->find(kept.streamId) : nullptr;
        // A listed channel is never gone; an unlisted one is gone only when the portal's list is
        // known.
        if (listed)
            out.append({*listed, false});
        else
            out.append({kept, known});
    }
    return out;
}

} // namespace orvo
