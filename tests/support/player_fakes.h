#pragma once
// Fakes for driving the player without libmpv, a window or a Cast receiver.
// TestScope (test_scope.h) installs them.
#include "core/platform/guarded.h"
#include "core/platform/window_manager.h"
#include "features/player/domain/cast_sender.h"
#include "features/player/domain/media_player.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace orvo::test {

// A media player whose events the test emits. The state (playing flag,
// playlist) is updated before the matching event goes out, as the real one.
class FakeMediaPlayer : public MediaPlayer
{
    Q_OBJECT
public:
    struct Open {
        QString url;
        QMap<QString, QString> headers;
        bool play = true;
    };

    using MediaPlayer::MediaPlayer;

    NativePropertyResult setNativeProperty(const QString &name, const QString &value) override;
    void open(const QString &url, const QMap<QString, QString> &headers, bool play = true) override;
    void play() override;
    void pause() override;
    void stop() override;
    void setVolume(int volume0to100) override;
    void selectAudioTrack(const QString &id) override;
    void selectSubtitleTrack(const QString &id) override;
    void release() override;
    bool isReleased() const override { return m_released; }
    bool isPlaying() const override { return m_playing; }
    QStringList playlist() const override { return m_playlist; }

    // Driving the events (nothing is emitted after release).
    void startPlayback();                   // playing true
    void setPlaying(bool playing);          // change only
    void setCompleted(bool completed);      // change only
    void setBuffering(bool buffering);      // change only
    void cut();                             // playing false, then completed true
    // An error of the given kind (a network failure unless said otherwise).
    void fail(const QString &message, PlayerError::Kind kind = PlayerError::Kind::Network);
    void emitTracks(const QVariantList &tracks = {QVariantMap{{QStringLiteral("type"), QStringLiteral("video")}}});

    // What was asked of it.
    QList<QPair<QString, QString>> properties; // every setNativeProperty, in order
    QList<Open> opens;
    QStringList calls; // "open URL", "play", "pause", "stop", "volume N", "audio ID", "subtitle ID", "release"
    int releaseCount = 0;
    bool completed() const { return m_completed; }
    bool bufferingFlag() const { return m_buffering; }
    QStringList openedUrls() const;

    // Called for every property before it is recorded as applied; return
    // false to make the call fail (no instance). May re-enter the screen (a
    // "wait"). Names in `rejects` are refused as libmpv refuses an unknown
    // property: the call goes through, nothing is applied.
    std::function<bool(const QString &name, const QString &value)> propertyHook;
    QStringList rejects;

private:
    bool m_released = false;
    bool m_playing = false;
    bool m_completed = false;
    bool m_buffering = false;
    QStringList m_playlist;
};

// Window service that records each call ("isFullScreen", "setFullScreen(true)",
// "restoreFromMaximized", "setSize(1280x720)", "center") and can fail one.
class FakeWindowManager : public WindowManager
{
    Q_OBJECT
public:
    using WindowManager::WindowManager;

    bool isFullScreen() const override;
    void setFullScreen(bool on) override;
    bool isMaximized() const override;
    void restoreFromMaximized() override;
    bool isMinimized() const override { return false; }
    void restore() override {}
    void setSize(QSize logical) override;
    void setMinimumSize(QSize) override {}
    void setTitle(const QString &) override {}
    void center() override;
    void showAndFocus() override {}

    bool fullScreen = false;
    bool maximized = false;
    QSize size{1280, 720};
    mutable QStringList calls;
    // The call (as recorded) that throws WindowManagerError; empty: none.
    QString failOn;

private:
    void record(const QString &call) const;
};

// Cast sender that the test drives. The device list, the session and the
// media status are pushed by the test (each push is reported to listeners).
// A session start succeeds, fails with `startError` or never answers, as
// `startAnswer` says; a successful one reports a connected session first.
// Loads are recorded and answered with `loadError` (empty: success; a text:
// a refusal with that message), at once or, with `deferLoads`, when the test
// calls completeLoads(). Play, pause and the media stop answer `commandError`
// the same way; ending a session succeeds and reports it disconnected, unless
// `endAnswers` is false (it then never answers and nothing is reported).
// `calls` lists what was asked, in order.
class FakeCastSender : public CastSender
{
    Q_OBJECT
public:
    enum class Answer { Succeed, Fail, Never };
    using CastSender::CastSender;

    void startDiscovery() override { ++discoveryStarts; calls.append(QStringLiteral("startDiscovery")); }
    void stopDiscovery() override { ++discoveryStops; calls.append(QStringLiteral("stopDiscovery")); }
    QList<CastDevice> devices() const override { return deviceList; }
    std::optional<CastSession> currentSession() const override { return session; }
    std::optional<CastMediaStatus> mediaStatus() const override { return status; }

    void startSession(const CastDevice &device, QObject *context, CastDone done) override;
    void endSession(QObject *context, CastDone done) override;
    void endSessionAndStopCasting(QObject *context, CastDone done) override;
    void loadMedia(const CastMediaInfo &info, QObject *context, CastDone done) override;
    void play(QObject *context, CastDone done) override;
    void pause(QObject *context, CastDone done) override;
    void stopMedia(QObject *context, CastDone done) override;

    void setDevices(const QList<CastDevice> &devices);
    void setSession(std::optional<CastSession> s);
    void setConnected(bool connected);
    void setMediaStatus(std::optional<CastMediaStatus> s);
    void setPlayerState(CastPlayerState state, const QString &idleReason = {});
    void completeLoads();
    // Answers the session start that was left waiting (Answer::Never) now,
    // with `error` (empty: success, then a connected session).
    void answerStart(const QString &error = {});

    QList<CastDevice> deviceList;
    std::optional<CastSession> session;
    std::optional<CastMediaStatus> status;
    QList<CastMediaInfo> loads;
    QString loadError;
    bool deferLoads = false;
    Answer startAnswer = Answer::Fail;
    QString startError = QStringLiteral("sin receptor (prueba)");
    QString commandError;
    bool endAnswers = true;
    // Loads, play, pause and the media stop that succeed move the media
    // status as a receiver would (playing, paused, idle "CANCELLED").
    bool reportsCommands = false;
    QStringList calls;
    int discoveryStarts = 0;
    int discoveryStops = 0;

private:
    // Done for an empty text, else a refusal that says `error`.
    static CastResult resultOf(const QString &error);
    void endReported(QObject *context, CastDone done);
    void report(const QString &error, CastPlayerState state, const QString &idleReason = {});
    QList<Guarded<const CastResult &>> m_pending;
    Guarded<const CastResult &> m_pendingStart;
    CastDevice m_startDevice;
};

// The player screen's libmpv configuration, name and value in order, written
// out here as the tests' own reference.
const QList<QPair<QString, QString>> &expectedEngineProperties();

} // namespace orvo::test
