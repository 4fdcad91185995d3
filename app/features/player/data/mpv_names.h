#pragma once
// libmpv's property names and values that the player uses for its tracks,
// in one place.
namespace orvo::mpv_names {

// The tracks of the loaded media: a list of maps (see MediaTrack).
inline constexpr const char *kTrackList = "track-list";
// The selected audio and subtitle tracks: a track's id, or kNoTrack.
inline constexpr const char *kAudioTrack = "aid";
inline constexpr const char *kSubtitleTrack = "sid";
inline constexpr const char *kNoTrack = "no";
// The language of the audio track that plays (read by tests and tools).
inline constexpr const char *kCurrentAudioLanguage = "current-tracks/audio/lang";

} // namespace orvo::mpv_names
