#include "features/player/data/mpv_player.h"

#include "core/platform/log.h"
#include "core/platform/platform_services.h"
#include "features/player/data/media_library.h"
#include "features/player/data/mpv_names.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThreadPool>

#include <mpv/client.h>

#include <algorithm>
#include <cstdio>

namespace orvo {

bool initializeMediaEngine()
{
    static const bool usable = [] {
        if (!mediaLibraryLoaded())
            return false;
        const unsigned long version = mpv_client_api_version();
        if ((version >> 16) != (MPV_CLIENT_API_VERSION >> 16)) {
            std::fprintf(stderr, "libmpv: client API %lu.%lu found, %lu.x needed\n", version >> 16,
                         version & 0xffff, static_cast<unsigned long>(MPV_CLIENT_API_VERSION >> 16));
            return false;
        }
        // mpv_create refuses to run under a non-C numeric locale and says so
        // on stderr itself.
        mpv_handle *probe = mpv_create();
        if (!probe) {
            std::fprintf(stderr, "libmpv: cannot create an instance (out of memory or LC_NUMERIC is not \"C\")\n");
            return false;
        }
        for (const mpv::Setting &option : mpv::kProbeOptions)
            mpv_set_option_string(probe, option.name, option.value);
        const int rc = mpv_initialize(probe);
        // Taking an instance down waits for its threads: not on start-up's
        // path. The pool finishes its work before the application ends.
        QThreadPool::globalInstance()->start([probe] { mpv_terminate_destroy(probe); });
        if (rc < 0) {
            std::fprintf(stderr, "libmpv: initialisation failed: %s\n", mpv_error_string(rc));
            return false;
        }
        return true;
    }();
    return usable;
}

// ---------------------------------------------------------------------------
// MpvPlayer

namespace {

bool platformCanDrawGl()
{
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QVariant nodeToVariant(const mpv_node &node)
{
    switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return bool(node.u.flag);
    case MPV_FORMAT_INT64:
        return qlonglong(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node.u.list->num; ++i)
            list.append(nodeToVariant(node.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node.u.list->num; ++i)
            map.insert(QString::fromUtf8(node.u.list->keys[i]), nodeToVariant(node.u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

bool isErrorLevel(int level) { return level <= MPV_LOG_LEVEL_ERROR; }

// Hardware-decoder probing reports through the same components as the
// network side; its lines are diagnostics, never a failure of the stream.
bool isHardwareProbe(const QString &text)
{
    static const QRegularExpression hw(
        QStringLiteral("cuda|vaapi|vdpau|AVHWDeviceContext|hwdec|hwaccel|nvdec|cuvid|vulkan|libva|opencl|\\bdrm\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return text.contains(hw);
}

bool isNetworkOrDemuxer(const QString &prefix)
{
    return prefix == QLatin1String("stream") || prefix.startsWith(QLatin1String("stream/"))
        || prefix == QLatin1String("demux") || prefix.startsWith(QLatin1String("demux/"))
        || prefix == QLatin1String("lavf") || prefix == QLatin1String("file") || prefix == QLatin1String("ffmpeg")
        || prefix == QLatin1String("ffmpeg/demuxer");
}

bool isAudioOutput(const QString &prefix) { return prefix == QLatin1String("ao") || prefix.startsWith(QLatin1String("ao/")); }

} // namespace

MpvPlayer::MpvPlayer(QObject *parent) : MediaPlayer(parent), m_videoOutput(platformCanDrawGl())
{
    m_memoryReturn.setSingleShot(true);
    m_memoryReturn.setInterval(5000);
    connect(&m_memoryReturn, &QTimer::timeout, this, [] { returnFreedMemoryToTheSystem(); });
    m_mpv = mpv_create();
    if (!m_mpv) {
        log(QStringLiteral("❌ mpv: no se pudo crear la instancia"));
        m_bridge = std::make_shared<MpvRenderBridge>(nullptr);
        return;
    }
    // Options that must be in place before initialisation; the tuning of
    // the stream itself comes later through setNativeProperty().
    for (const mpv::Setting &option : mpv::kInstanceOptions)
        mpv_set_option_string(m_mpv, option.name, option.value);
    mpv_set_option_string(m_mpv, mpv::kVideoOutput, m_videoOutput ? mpv::kVideoOutputRender : mpv::kVideoOutputNone);
    mpv_request_log_messages(m_mpv, mpv::kLogWarnings);
    if (const int rc = mpv_initialize(m_mpv); rc < 0) {
        log(QStringLiteral("❌ mpv: error al inicializar: %1").arg(QString::fromUtf8(mpv_error_string(rc))));
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        m_bridge = std::make_shared<MpvRenderBridge>(nullptr);
        return;
    }
    mpv_observe_property(m_mpv, 0, mpv::kPausedForCache, MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, 0, mpv::kTrackList, MPV_FORMAT_NODE);

    m_bridge = std::make_shared<MpvRenderBridge>(m_mpv);
    // Called on the render thread while the bridge is locked; the bridge
    // clears it in release() before this object can go away.
    m_bridge->setAttachedCallback([this] {
        QMetaObject::invokeMethod(this, [this] { flushPendingOpen(); }, Qt::QueuedConnection);
    });
    // Called from libmpv's threads with its lock held: only schedule. The
    // callback is cleared in release(), before this object can go away.
    mpv_set_wakeup_callback(
        m_mpv,
        [](void *ctx) {
            auto *self = static_cast<MpvPlayer *>(ctx);
            if (!self->m_wakeupPending.exchange(true))
                QMetaObject::invokeMethod(self, [self] { self->drainEvents(); }, Qt::QueuedConnection);
        },
        this);
}

MpvPlayer::~MpvPlayer() { release(); }

NativePropertyResult MpvPlayer::setNativeProperty(const QString &name, const QString &value)
{
    if (m_released || !m_mpv)
        return {NativePropertyResult::Status::NoInstance, MPV_ERROR_UNINITIALIZED, {}};
    // A rejected name or value (e.g. an option this libmpv does not know)
    // changes nothing; libmpv's code goes back so the caller can say so.
    const int rc = mpv_set_property_string(m_mpv, name.toUtf8().constData(), value.toUtf8().constData());
    if (rc < 0)
        return {NativePropertyResult::Status::Rejected, rc, QString::fromUtf8(mpv_error_string(rc))};
    return {NativePropertyResult::Status::Applied, rc, {}};
}

QString MpvPlayer::headerFieldsOption(const QMap<QString, QString> &headers)
{
    QStringList fields;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        QString field = it.key() + QStringLiteral(": ") + it.value();
        field.replace(QLatin1Char(','), QStringLiteral("\\,"));
        fields.append(field);
    }
    return fields.join(QLatin1Char(','));
}

void MpvPlayer::open(const QString &url, const QMap<QString, QString> &headers, bool play)
{
    openMedia(PendingOpen{url, headers}, play);
}

void MpvPlayer::openAt(const QString &url, const QMap<QString, QString> &headers, double startSeconds)
{
    openMedia(PendingOpen{url, headers, std::max(0.0, startSeconds)}, true);
}

void MpvPlayer::seekTo(double seconds)
{
    if (m_released || !m_mpv || !m_fileActive)
        return;
    const QByteArray target = QByteArray::number(std::max(0.0, seconds), 'f', 3);
    const char *command[] = {mpv::kSeek, target.constData(), mpv::kSeekAbsolute, nullptr};
    // Asynchronous: a seek on a network stream waits for the server.
    const int rc = mpv_command_async(m_mpv, 0, command);
    if (rc < 0)
        log(QStringLiteral("⚠️ seek rechazado: ") + QString::fromUtf8(mpv_error_string(rc)));
}

double MpvPlayer::positionSeconds() const
{
    if (m_released || !m_mpv || !m_playbackStarted)
        return -1;
    char *text = mpv_get_property_string(m_mpv, mpv::kTimePos);
    if (!text)
        return -1;
    bool ok = false;
    const double seconds = QByteArray(text).toDouble(&ok);
    mpv_free(text);
    return ok ? seconds : -1;
}

void MpvPlayer::openMedia(const PendingOpen &media, bool play)
{
    if (m_released || !m_mpv)
        return;
    const QString &url = media.url;
    m_lastOpen = media;
    m_lastOpen.startSeconds = 0; // playing an ended programme again starts it over
    m_pendingEnd.reset();
    m_playlist = QStringList{url};
    m_currentEntry = -1;
    m_followRedirect = false;
    m_startSeen = false;
    m_fileActive = true;
    m_playbackStarted = false;
    m_pausedForCache = false;
    m_audioErrorReported = false;
    m_lastStreamError.clear();
    m_lastOtherError.clear();
    m_paused = !play;
    mpv_set_property_string(m_mpv, mpv::kPause, play ? "no" : "yes");
    setCompleted(false);
    updateFlags();
    setTracks({});
    scheduleFlush();

    m_pending = media;
    if (m_videoOutput && !m_bridge->hasContext()) {
        // Without a render context libmpv would fail the file; it goes out
        // when the video item's renderer attaches. Nothing old keeps playing.
        const char *stop[] = {mpv::kStop, nullptr};
        mpv_command_async(m_mpv, 0, stop);
        return;
    }
    flushPendingOpen();
}

void MpvPlayer::flushPendingOpen()
{
    if (!m_pending || m_released || !m_mpv)
        return;
    if (m_videoOutput && !m_bridge->hasContext())
        return;
    const PendingOpen open = *m_pending;
    m_pending.reset();
    issueLoad(open);
}

void MpvPlayer::issueLoad(const PendingOpen &open)
{
    const QByteArray url = open.url.toUtf8();
    const QByteArray fields = headerFieldsOption(open.headers).toUtf8();

    const QByteArray start = QByteArray::number(open.startSeconds, 'f', 3);
    char *keys[2];
    mpv_node optionValues[2];
    int options = 0;
    if (!open.headers.isEmpty()) {
        keys[options] = const_cast<char *>(mpv::kHttpHeaderFields);
        optionValues[options].format = MPV_FORMAT_STRING;
        optionValues[options].u.string = const_cast<char *>(fields.constData());
        ++options;
    }
    if (open.startSeconds > 0) {
        keys[options] = const_cast<char *>(mpv::kStart);
        optionValues[options].format = MPV_FORMAT_STRING;
        optionValues[options].u.string = const_cast<char *>(start.constData());
        ++options;
    }
    mpv_node_list optionList{options, optionValues, keys};

    mpv_node args[4];
    args[0].format = MPV_FORMAT_STRING;
    args[0].u.string = const_cast<char *>(mpv::kLoadFile);
    args[1].format = MPV_FORMAT_STRING;
    args[1].u.string = const_cast<char *>(url.constData());
    args[2].format = MPV_FORMAT_STRING;
    args[2].u.string = const_cast<char *>(mpv::kReplace);
    args[3].format = MPV_FORMAT_NODE_MAP;
    args[3].u.list = &optionList;
    mpv_node_list argList{4, args, nullptr};
    mpv_node command;
    command.format = MPV_FORMAT_NODE_ARRAY;
    command.u.list = &argList;

    mpv_node result;
    const int rc = mpv_command_node(m_mpv, &command, &result);
    if (rc < 0) {
        m_fileActive = false;
        updateFlags();
        reportError(PlayerError::Kind::Network,
                    QStringLiteral("loadfile %1: %2").arg(open.url, QString::fromUtf8(mpv_error_string(rc))));
        setCompleted(true);
        scheduleFlush();
        return;
    }
    m_currentEntry = -1;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            if (qstrcmp(result.u.list->keys[i], mpv::kPlaylistEntryId) == 0
                && result.u.list->values[i].format == MPV_FORMAT_INT64)
                m_currentEntry = result.u.list->values[i].u.int64;
        }
    }
    mpv_free_node_contents(&result);
    // A libmpv that does not name the entry: take the next one it starts.
    m_followRedirect = m_currentEntry < 0;
}

void MpvPlayer::play()
{
    if (m_released || !m_mpv)
        return;
    if (!m_fileActive && !m_playlist.isEmpty()) {
        // The media ended: playing it again means loading it again.
        const PendingOpen last = m_lastOpen;
        open(last.url, last.headers, true);
        return;
    }
    mpv_set_property_string(m_mpv, mpv::kPause, "no");
    m_paused = false;
    updateFlags();
    scheduleFlush();
}

void MpvPlayer::pause()
{
    if (m_released || !m_mpv)
        return;
    mpv_set_property_string(m_mpv, mpv::kPause, "yes");
    m_paused = true;
    updateFlags();
    scheduleFlush();
}

void MpvPlayer::stop()
{
    if (m_released || !m_mpv)
        return;
    m_pending.reset();
    const char *stop[] = {mpv::kStop, nullptr};
    mpv_command(m_mpv, stop);
    m_currentEntry = -1;
    m_followRedirect = false;
    m_pendingEnd.reset();
    m_fileActive = false;
    m_playlist.clear();
    updateFlags();
    scheduleFlush();
}

void MpvPlayer::setVolume(int volume0to100)
{
    if (m_released || !m_mpv)
        return;
    double volume = qBound(0, volume0to100, 100);
    mpv_set_property(m_mpv, mpv::kVolume, MPV_FORMAT_DOUBLE, &volume);
}

void MpvPlayer::selectAudioTrack(const QString &id)
{
    if (m_released || !m_mpv)
        return;
    mpv_set_property_string(m_mpv, mpv::kAudioTrack, id.toUtf8().constData());
}

void MpvPlayer::selectSubtitleTrack(const QString &id)
{
    if (m_released || !m_mpv)
        return;
    mpv_set_property_string(m_mpv, mpv::kSubtitleTrack, id.toUtf8().constData());
}

void MpvPlayer::setVideoOutputEnabled(bool enabled)
{
    if (m_released || !m_mpv || enabled == m_videoOutput)
        return;
    m_videoOutput = enabled;
    mpv_set_property_string(m_mpv, mpv::kVideoOutput, enabled ? mpv::kVideoOutputRender : mpv::kVideoOutputNone);
    flushPendingOpen();
}

void MpvPlayer::release()
{
    if (m_released)
        return;
    m_released = true;
    m_pending.reset();
    m_pendingEnd.reset();
    m_outgoing.clear();
    if (m_mpv) {
        // Silence first: no wakeups, no log lines, no sound.
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_request_log_messages(m_mpv, mpv::kLogNothing);
        const char *stop[] = {mpv::kStop, nullptr};
        mpv_command(m_mpv, stop);
        m_mpv = nullptr;
    }
    // Destroys the instance now, or once the render thread has freed the
    // render context that still uses it.
    if (m_bridge && !m_bridge->release())
        m_bridge->requestDetachOnRenderThread();
    m_playing = false;
    m_buffering = false;
    m_fileActive = false;
    m_playlist.clear();
}

bool MpvPlayer::isReleased() const { return m_released; }
bool MpvPlayer::isPlaying() const { return m_playing; }
QStringList MpvPlayer::playlist() const { return m_playlist; }

// ---------------------------------------------------------------------------
// Events

void MpvPlayer::drainEvents()
{
    m_wakeupPending = false;
    // libmpv hands out log messages only once its other events are out, so
    // an end of file comes before the lines that explain it: the end is
    // settled when the queue is empty. A long queue is taken in batches.
    int budget = 500;
    while (m_mpv && !m_released) {
        const mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
        // Listeners may open, stop or release from here; the next event is
        // judged against that new state.
        flushOutgoing();
        if (--budget == 0) {
            if (!m_wakeupPending.exchange(true))
                QMetaObject::invokeMethod(this, [this] { drainEvents(); }, Qt::QueuedConnection);
            break;
        }
    }
    if (m_pendingEnd && !m_released) {
        finishEndFile();
        flushOutgoing();
    }
}

void MpvPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_LOG_MESSAGE:
        handleLogMessage(event);
        break;
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event.data);
        if (m_followRedirect && m_fileActive) {
            m_currentEntry = start->playlist_entry_id;
            m_followRedirect = false;
        }
        if (start->playlist_entry_id == m_currentEntry && m_fileActive) {
            m_startSeen = true;
            m_lastStreamError.clear();
            m_lastOtherError.clear();
        }
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        // A replaced entry's restart comes before the current START_FILE.
        if (m_startSeen && m_fileActive && !m_pendingEnd) {
            m_playbackStarted = true;
            updateFlags();
        }
        break;
    case MPV_EVENT_END_FILE:
        if (!m_memoryReturn.isActive())
            m_memoryReturn.start();
        handleEndFile(event);
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        const QByteArray name(property->name);
        if (m_pendingEnd) {
            // The media is ending: what it unloads is no news.
        } else if (name == mpv::kPausedForCache) {
            m_pausedForCache = property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data);
            updateFlags();
        } else if (name == mpv::kTrackList) {
            // Lists that arrive before the current entry started describe
            // the media it replaced.
            if (m_startSeen && m_fileActive && property->format == MPV_FORMAT_NODE)
                setTracks(nodeToVariant(*static_cast<mpv_node *>(property->data)).toList());
        }
        break;
    }
    default:
        break;
    }
}

void MpvPlayer::handleLogMessage(const mpv_event &event)
{
    const auto *message = static_cast<const mpv_event_log_message *>(event.data);
    const QString prefix = QString::fromUtf8(message->prefix);
    const QString text = clipForLog(QString::fromUtf8(message->text).trimmed());
    const QString line = QStringLiteral("[%1] %2").arg(prefix, text);
    log(QStringLiteral("[mpv] ") + line);
    if (!isErrorLevel(message->log_level) || !m_fileActive)
        return;
    if (isHardwareProbe(text) || !m_startSeen)
        return; // a diagnostic, or about the media this open replaced
    if (isAudioOutput(prefix)) {
        // While the device is being chosen each driver that fails says so;
        // only the final verdict counts then. Once playing, a failure of
        // the device is news.
        if (m_playbackStarted)
            reportAudioError(QStringLiteral("Audio output failed: ") + line);
        return;
    }
    if (prefix == QLatin1String("cplayer") && text.contains(QLatin1String("audio"), Qt::CaseInsensitive)) {
        reportAudioError(line);
        return;
    }
    if (isNetworkOrDemuxer(prefix))
        m_lastStreamError = line;
    else if (!prefix.startsWith(QLatin1String("ffmpeg/")) && prefix != QLatin1String("vd") && prefix != QLatin1String("ad"))
        m_lastOtherError = line; // decoding glitches of single frames are no failure
}

void MpvPlayer::handleEndFile(const mpv_event &event)
{
    const auto *end = static_cast<const mpv_event_end_file *>(event.data);
    if (end->playlist_entry_id != m_currentEntry || !m_fileActive || m_pendingEnd)
        return; // the end of media that an open replaced
    if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
        // A playlist address: libmpv goes on with the entries it found.
        m_currentEntry = end->playlist_insert_id;
        m_followRedirect = end->playlist_insert_id <= 0;
        m_startSeen = false;
        return;
    }
    m_pendingEnd = EndOfFile{end->reason, end->error};
}

void MpvPlayer::finishEndFile()
{
    const EndOfFile end = *m_pendingEnd;
    m_pendingEnd.reset();
    m_fileActive = false;
    updateFlags(); // listeners of what follows read playing == false
    switch (end.reason) {
    case MPV_END_FILE_REASON_EOF:
        setCompleted(true);
        break;
    case MPV_END_FILE_REASON_ERROR:
        if (end.error == MPV_ERROR_AO_INIT_FAILED) {
            // A file that played without sound ends "with an error" of the
            // audio output; the audio failure was reported when it happened.
            reportAudioError(QStringLiteral("[cplayer] %1").arg(QString::fromUtf8(mpv_error_string(end.error))));
        } else {
            // The network side's last word decides; without one, libmpv's
            // "loading failed" is still an address that could not be opened.
            const QString reason = QString::fromUtf8(mpv_error_string(end.error));
            const bool network = !m_lastStreamError.isEmpty() || end.error == MPV_ERROR_LOADING_FAILED;
            const QString detail = !m_lastStreamError.isEmpty() ? m_lastStreamError : m_lastOtherError;
            reportError(network ? PlayerError::Kind::Network : PlayerError::Kind::Other,
                        detail.isEmpty() ? reason : QStringLiteral("%1 (%2)").arg(detail, reason));
        }
        setCompleted(true);
        break;
    default: // stopped or quit: not an end of the stream
        break;
    }
}

void MpvPlayer::updateFlags()
{
    const bool playing = m_fileActive && m_playbackStarted && !m_paused;
    const bool buffering = m_fileActive && (!m_playbackStarted || m_pausedForCache);
    if (playing != m_playing) {
        m_playing = playing;
        post(Outgoing::Playing, playing);
    }
    if (buffering != m_buffering) {
        m_buffering = buffering;
        post(Outgoing::Buffering, buffering);
    }
}

void MpvPlayer::setCompleted(bool completed)
{
    if (completed == m_completed)
        return;
    m_completed = completed;
    post(Outgoing::Completed, completed);
}

void MpvPlayer::setTracks(const QVariantList &tracks)
{
    if (tracks == m_tracks)
        return;
    m_tracks = tracks;
    post(Outgoing::Tracks, tracks);
}

void MpvPlayer::reportError(PlayerError::Kind kind, const QString &message)
{
    post(Outgoing::Error, {}, PlayerError{kind, maskSecrets(message)});
}

void MpvPlayer::reportAudioError(const QString &message)
{
    if (m_audioErrorReported)
        return;
    m_audioErrorReported = true;
    reportError(PlayerError::Kind::Audio, message);
}

// State changes go out in order, after the call that caused them returned:
// a caller that opens and then records when it opened sees the events of
// that open afterwards, as it would from any asynchronous player.
void MpvPlayer::post(Outgoing::Kind kind, const QVariant &value, const PlayerError &error)
{
    if (!m_released)
        m_outgoing.append(Outgoing{kind, value, error});
}

void MpvPlayer::scheduleFlush()
{
    if (m_flushQueued || m_outgoing.isEmpty())
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, [this] { flushOutgoing(); }, Qt::QueuedConnection);
}

void MpvPlayer::flushOutgoing()
{
    m_flushQueued = false;
    while (!m_outgoing.isEmpty() && !m_released) {
        const Outgoing out = m_outgoing.takeFirst();
        switch (out.kind) {
        case Outgoing::Error:
            emit error(out.error);
            break;
        case Outgoing::Playing:
            emit playingChanged(out.value.toBool());
            break;
        case Outgoing::Completed:
            emit completedChanged(out.value.toBool());
            break;
        case Outgoing::Buffering:
            emit bufferingChanged(out.value.toBool());
            break;
        case Outgoing::Tracks:
            emit tracksChanged(out.value.toList());
            break;
        }
    }
}

} // namespace orvo
