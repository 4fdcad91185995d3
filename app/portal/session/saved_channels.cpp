#include "portal/session/saved_channels.h"

#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "portal/catalogue/all_channels.h"
#include "portal/session/stored_session.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

QString textAt(const nlohmann::json &entry, const char *key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string &>())
                                                : QString();
}

} // namespace

SavedChannels::SavedChannels(PreferencesStore &prefs, const char *keyPrefix, const QString &logName, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_keyPrefix(QLatin1String(keyPrefix)), m_logName(logName)
{
}

SavedChannels::~SavedChannels() = default;

nlohmann::json SavedChannels::toJson(const LiveStream &channel)
{
    nlohmann::json entry = {{"stream_id", utf8(channel.streamId)}, {"name", utf8(channel.name)}};
    if (channel.streamIcon)
        entry["stream_icon"] = utf8(*channel.streamIcon);
    if (!channel.categoryId.isEmpty())
        entry["category_id"] = utf8(channel.categoryId);
    if (channel.num)
        entry["num"] = *channel.num;
    return entry;
}

std::optional<LiveStream> SavedChannels::fromJson(const nlohmann::json &entry)
{
    if (!entry.is_object())
        return std::nullopt;
    LiveStream s;
    s.streamId = textAt(entry, "stream_id");
    if (s.streamId.isEmpty())
        return std::nullopt;
    s.name = textAt(entry, "name");
    if (const auto icon = entry.find("stream_icon"); icon != entry.end() && icon->is_string())
        s.streamIcon = QString::fromStdString(icon->get_ref<const std::string &>());
    s.categoryId = textAt(entry, "category_id");
    if (const auto num = entry.find("num"); num != entry.end() && num->is_number_integer()) {
        const qint64 n = num->get<qint64>();
        if (n > 0 && n <= std::numeric_limits<int>::max())
            s.num = int(n);
    }
    return s;
}

LiveStreamList *SavedChannels::list() const
{
    QString server;
    QString user;
    try {
        server = stored_session::baseUrl(m_prefs);
        user = stored_session::username(m_prefs);
    } catch (const PreferencesTypeError &) {
        server.clear(); // no usable session
    }
    if (!m_known || server != m_server || user != m_user) {
        m_known = true;
        m_server = server;
        m_user = user;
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
    if (!stored || !stored->is_array())
        return;
    m_list.reserve(qsizetype(stored->size()));
    qsizetype unreadable = 0;
    for (const nlohmann::json &entry : *stored) {
        std::optional<LiveStream> channel = fromJson(entry);
        if (!channel) {
            ++unreadable;
            continue;
        }
        if (m_ids.contains(channel->streamId))
            continue; // a repeat of a hand-edited file: the first place counts
        m_ids.insert(channel->streamId);
        m_list.append(std::move(*channel));
    }
    if (unreadable > 0)
        log(QStringLiteral("⚠️ %1: %2 entradas ilegibles descartadas.").arg(m_logName).arg(unreadable));
}

void SavedChannels::save()
{
    const QString key = m_keyPrefix + m_account;
    if (m_list.isEmpty()) {
        if (m_prefs.contains(key))
            m_prefs.remove(key);
    } else {
        nlohmann::json entries = nlohmann::json::array();
        entries.get_ref<nlohmann::json::array_t &>().reserve(std::size_t(m_list.size()));
        for (const LiveStream &channel : std::as_const(m_list))
            entries.push_back(toJson(channel));
        m_prefs.setRaw(key, std::move(entries));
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
    return list() && m_ids.contains(streamId);
}

qsizetype SavedChannels::position(const QString &streamId) const
{
    const LiveStreamList *l = list();
    if (!l || !m_ids.contains(streamId))
        return -1;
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
        if (listed)
            out.append({*listed, false});
        else
            out.append({kept, known});
    }
    return out;
}

} // namespace orvo
