/*
 * Remembers the audio and subtitle track a user last chose on each channel, as a JSON array under
 * one preferences key whose entries are keyed by server, user and channel. remember rewrites the
 * whole array, moving the updated entry to the end and dropping the oldest beyond kMaxChannels.
 * forChannel scans from the end, so the newest match wins. TrackPick::find maps a stored pick back
 * onto the tracks of the stream now playing.
 */
#include "features/player/domain/track_choices.h"

#include "core/platform/preferences_store.h"
#include "portal/session/stored_session.h"

#include <exception>

namespace orvo {

namespace {

using nlohmann::json;

// Any kind but Audio maps to "subtitle"; both callers pass only Audio or Subtitle.
const char *kindKey(MediaTrack::Kind kind) { return kind == MediaTrack::Kind::Audio ? "audio" : "subtitle"; }

QString textOf(const json &object, const char *key)
{
    const auto it = object.find(key);
    // A missing or non-string value reads as an empty string.
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool matches(const json &entry, const TrackChoices::Account &account, const QString &streamId)
{
    return entry.is_object() && textOf(entry, "server") == account.server && textOf(entry, "user") == account.user
        && textOf(entry, "channel") == streamId;
}

std::optional<TrackPick> pickOf(const json &entry, MediaTrack::Kind kind)
{
    const auto it = entry.find(kindKey(kind));
    if (it == entry.end() || !it->is_object())
        return std::nullopt;
    TrackPick pick;
    const auto none = it->find("none");
    // The none flag is honoured only for subtitles; for audio it is always false.
    pick.none = kind == MediaTrack::Kind::Subtitle && none != it->end() && none->is_boolean() && none->get<bool>();
    pick.language = textOf(*it, "lang");
    pick.title = textOf(*it, "title");
    pick.id = textOf(*it, "id");
    // A pick with a title alone is treated as no stored choice.
    if (!pick.none && pick.language.isEmpty() && pick.id.isEmpty())
        return std::nullopt; // names no track
    return pick;
}

json toJson(const TrackPick &pick)
{
    // A none pick stores only the flag, not language, title or id.
    if (pick.none)
        return json{{"none", true}};
    return json{{"lang", pick.language.toStdString()}, {"title", pick.title.toStdString()}, {"id", pick.id.toStdString()}};
}

} // namespace

TrackPick TrackPick::of(const MediaTrack &track) { return TrackPick{false, track.language, track.title, track.id}; }

std::optional<MediaTrack> TrackPick::find(const QList<MediaTrack> &tracks, MediaTrack::Kind kind) const
{
    // A none pick never yields a track.
    if (none)
        return std::nullopt;
    const auto first = [&](auto wanted) -> std::optional<MediaTrack> {
        for (const MediaTrack &t : tracks) {
            if (t.kind == kind && wanted(t))
                return t;
        }
        return std::nullopt;
    };
    // Without a language, only a track with the same id and no language matches, e.g. id "2"
    // matches track "2" only when it names no language.
    if (language.isEmpty())
        return first([this](const MediaTrack &t) { return t.id == id && t.language.isEmpty(); });
    // Language and title together are tried first: a pick spa/"Director" takes that track over an
    // untitled spa one, and falls back to the first spa track when no title matches.
    if (auto exact = first([this](const MediaTrack &t) { return t.language == language && t.title == title; }))
        return exact;
    return first([this](const MediaTrack &t) { return t.language == language; });
}

TrackChoices::Account TrackChoices::account() const
{
    // The stored session values can throw when they hold another type.
    try {
        return Account{stored_session::baseUrl(m_prefs), stored_session::username(m_prefs)};
    } catch (const std::exception &) {
        return {}; // a session value of another kind: no account to speak of
    }
}

ChannelTracks TrackChoices::forChannel(const Account &account, const QString &streamId) const
{
    const json *list = m_prefs.raw(QLatin1String(kKey));
    // No account, no stored value, or a value that is not an array: no choices.
    if (account.isEmpty() || !list || !list->is_array())
        return {};
    // The most recent entry for the channel wins.
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        // Each entry gets both picks at once; either may be empty on its own.
        if (matches(*it, account, streamId))
            return ChannelTracks{pickOf(*it, MediaTrack::Kind::Audio), pickOf(*it, MediaTrack::Kind::Subtitle)};
    }
    return {};
}

void TrackChoices::remember(const Account &account, const QString &streamId, MediaTrack::Kind kind,
                            const TrackPick &pick)
{
    // Nothing is stored without an account or channel, or for video and other kinds.
    if (account.isEmpty() || streamId.isEmpty()
        || (kind != MediaTrack::Kind::Audio && kind != MediaTrack::Kind::Subtitle))
        return;
    const json *stored = m_prefs.raw(QLatin1String(kKey));
    json list = json::array();
    json entry = json{{"server", account.server.toStdString()},
                      {"user", account.user.toStdString()},
                      {"channel", streamId.toStdString()}};
    if (stored && stored->is_array()) {
        for (const json &e : *stored) {
            // Matching entries are never copied into the new list, so any duplicates collapse into
            // one, the last match.
            if (matches(e, account, streamId))
                entry = e; // keeps the other kind's choice; moves to the end
            else
                list.push_back(e);
        }
    }
    // Overwrites only this kind's pick; the other kind's pick stays as it was.
    entry[kindKey(kind)] = toJson(pick);
    list.push_back(std::move(entry));
    // The updated entry is last, so the trim only removes the oldest entries at the front, e.g.
    // two of them when the list is two over kMaxChannels.
    if (list.size() > size_t(kMaxChannels))
        list.erase(list.begin(), list.begin() + std::ptrdiff_t(list.size() - size_t(kMaxChannels)));
    // The whole array is written back in place of the old one.
    m_prefs.setRaw(QLatin1String(kKey), std::move(list));
}

} // namespace orvo
