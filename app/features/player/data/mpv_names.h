#pragma once
// libmpv's names as the player uses them, in one place: the options set on
// every instance, the player screen's tuning tables, and the properties,
// commands and event fields read or written elsewhere. The names and values
// are libmpv's own; a table is applied in its order.
//
// Plain constants, without libmpv's headers: the player screen applies the
// tuning tables through the MediaPlayer interface, one step at a time.

namespace orvo::mpv {

struct Setting {
    const char *name;
    const char *value;
};

// Before initialisation, on every instance: nothing of libmpv's own runs
// (configuration files, scripts, key bindings, the on-screen controller),
// the youtube-dl hook included (it costs time on every open and has nothing
// to resolve here). The video output ("vo") comes on its own: it depends on
// whether the platform can draw with OpenGL.
inline constexpr Setting kInstanceOptions[] = {
    {"terminal", "no"},
    {"config", "no"},
    {"ytdl", "no"},
    {"load-scripts", "no"},
    {"idle", "yes"},
    {"keep-open", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"osc", "no"},
    {"video-timing-offset", "0"},
    {"keepaspect", "yes"},
    {"background", "#000000"},
    {"sub-color", "#FFFFFFFF"},
    {"sub-font-size", "32"},
    {"sub-back-color", "#99000000"},
    {"sub-align-x", "center"},
    {"sub-align-y", "bottom"},
    {"audio-client-name", "ORVO"},
};

// The one-off check that libmpv can be used: an instance that decodes
// nothing and plays no sound.
inline constexpr Setting kProbeOptions[] = {
    {"terminal", "no"},
    {"config", "no"},
    {"vo", "null"},
    {"ao", "null"},
    {"load-scripts", "no"},
    {"ytdl", "no"},
    {"input-default-bindings", "no"},
};

// The player screen's low-latency live playback: set once per player, in
// this order.
inline constexpr Setting kPlayerSetup[] = {
    {"hwdec", "auto-safe"},
    {"autosync", "30"},
    {"video-sync", "audio"},
    {"framedrop", "vo"},
    {"profile", "low-latency"},
    {"cache", "yes"},
    {"cache-secs", "2"},
    {"stream-buffer-size", "4m"},
    {"vd-lavc-threads", "2"},
};

// Network buffering; applied after the profile so that these values win.
// "buffer-size" is no libmpv property: libmpv rejects it and keeps going.
inline constexpr Setting kEngineBuffer[] = {
    {"network-timeout", "30"},
    {"stream-buffer-size", "10MiB"},
    {"cache", "yes"},
    {"demuxer-max-bytes", "16777216"},
    {"demuxer-max-back-bytes", "1048576"},
    {"demuxer-readahead-secs", "10"},
    {"tls-verify", "yes"},
    {"user-agent",
     "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.4 Mobile/15E148 Safari/604.1"},
    {"buffer-size", "10M"},
};

// Properties.
inline constexpr const char *kVideoOutput = "vo"; // "libmpv" (the render API) or "null"
inline constexpr const char *kVideoOutputRender = "libmpv";
inline constexpr const char *kVideoOutputNone = "null";
inline constexpr const char *kPause = "pause";
inline constexpr const char *kVolume = "volume";
inline constexpr const char *kPausedForCache = "paused-for-cache";
// The tracks of the loaded media: a list of maps (see MediaTrack).
inline constexpr const char *kTrackList = "track-list";
// The audio and subtitle tracks that play: a track's id, or kNoTrack.
inline constexpr const char *kAudioTrack = "aid";
inline constexpr const char *kSubtitleTrack = "sid";
inline constexpr const char *kNoTrack = "no";
// The language of the audio track that plays (read by tests).
inline constexpr const char *kCurrentAudioLanguage = "current-tracks/audio/lang";
inline constexpr const char *kVideoMarginRatios[] = {"video-margin-ratio-left", "video-margin-ratio-top",
                                                     "video-margin-ratio-right", "video-margin-ratio-bottom"};

// Commands, and what goes with them.
inline constexpr const char *kLoadFile = "loadfile";
inline constexpr const char *kReplace = "replace";                // loadfile's mode
inline constexpr const char *kHttpHeaderFields = "http-header-fields"; // loadfile's per-file option
inline constexpr const char *kPlaylistEntryId = "playlist_entry_id";   // in loadfile's result
inline constexpr const char *kStop = "stop";

// Log levels asked for: warnings carry the network diagnostics ("http:
// Stream ends prematurely"); "no" silences an instance being released.
inline constexpr const char *kLogWarnings = "warn";
inline constexpr const char *kLogNothing = "no";

} // namespace orvo::mpv
