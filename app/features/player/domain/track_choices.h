#pragma once
// What the user chose under "Audio y subtítulos", per account (server
// address and user name) and channel, kept in the preferences store so that
// the choice is back whenever that channel opens again, after a restart too.
//
// A choice names a track by language and title rather than by position, so
// it survives a stream that lists its tracks in another order. Only the
// most recent choices are kept (kMaxChannels channels over all accounts).
#include "features/player/domain/media_track.h"

#include <QString>
#include <optional>

namespace orvo {

class PreferencesStore;

struct TrackPick {
    // "Sin subtítulos" (subtitles only).
    bool none = false;
    QString language;
    QString title;
    QString id;

    static TrackPick of(const MediaTrack &track);
    // The track of that kind in `tracks` that this pick names: the same
    // language and title, else the same language, else (for a pick without
    // a language) the same id. None for a "none" pick or without a match.
    std::optional<MediaTrack> find(const QList<MediaTrack> &tracks, MediaTrack::Kind kind) const;
    bool operator==(const TrackPick &) const = default;
};

struct ChannelTracks {
    std::optional<TrackPick> audio;
    std::optional<TrackPick> subtitle;
};

class TrackChoices
{
public:
    // Member of the preferences file: a list of
    // {"server","user","channel","audio"?,"subtitle"?}, the most recent last.
    static constexpr const char *kKey = "orvo_track_choices";
    static constexpr int kMaxChannels = 500;

    struct Account {
        QString server;
        QString user;
        bool isEmpty() const { return server.isEmpty(); }
    };

    explicit TrackChoices(PreferencesStore &prefs) : m_prefs(prefs) {}

    // The account of the stored session; empty without one.
    Account account() const;
    // What was chosen on that channel; nothing for entries that cannot be
    // read (they are left as they are until a new choice replaces them).
    ChannelTracks forChannel(const Account &account, const QString &streamId) const;
    // Remembers `pick` as the channel's audio or subtitle choice (the other
    // one is kept). Written as the store writes every change.
    void remember(const Account &account, const QString &streamId, MediaTrack::Kind kind, const TrackPick &pick);

private:
    PreferencesStore &m_prefs;
};

} // namespace orvo
