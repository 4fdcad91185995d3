#pragma once
// Fakes for driving the player screen's state without libmpv, a window or a
// Cast receiver, and a fixture that installs them in a fresh provider scope
// with a stored session (so channel addresses can be built).
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/platform/window_manager.h"
#include "core/providers/app_providers.h"
#include "features/live/domain/live_entities.h"
#include "features/player/domain/cast_sender.h"
#include "features/player/domain/media_player.h"
#include "features/player/domain/playback_args.h"
#include "support/test_support.h"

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

    bool setNativeProperty(const QString &name, const QString &value) override;
    void open(const QString &url, const QMap<QString, QString> &headers, bool play = true) override;
    void play() override;
    void pause() override;
    void stop() override;
    void setVolume(int volume0to100) override;
    void selectAudioTrack(const QString &id) override;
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
    void fail(const QString &message);      // error
    void emitTracks(const QVariantList &tracks = {QVariantMap{{QStringLiteral("type"), QStringLiteral("video")}}});

    // What was asked of it.
    QList<QPair<QString, QString>> properties; // every setNativeProperty, in order
    QList<Open> opens;
    QStringList calls; // "open URL", "play", "pause", "stop", "volume N", "audio ID", "release"
    int releaseCount = 0;
    bool completed() const { return m_completed; }
    bool bufferingFlag() const { return m_buffering; }
    QStringList openedUrls() const;

    // Called for every property before it is recorded as applied; return
    // false to make the call fail. May re-enter the screen (a "wait").
    std::function<bool(const QString &name, const QString &value)> propertyHook;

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

// Cast sender that the test drives: sessions and media status are set by
// the test; loads are recorded and answered with `loadError` (empty: success),
// at once or, with `deferLoads`, when the test calls completeLoads().
class FakeCastSender : public CastSender
{
    Q_OBJECT
public:
    using CastSender::CastSender;

    void startDiscovery() override { ++discoveryStarts; }
    void stopDiscovery() override { ++discoveryStops; }
    QList<CastDevice> devices() const override { return deviceList; }
    std::optional<CastSession> currentSession() const override { return session; }
    std::optional<CastMediaStatus> mediaStatus() const override { return status; }

    void startSession(const CastDevice &device, QObject *context, CastDone done) override;
    void endSession(QObject *context, std::function<void(bool)> done) override;
    void endSessionAndStopCasting(QObject *context, std::function<void(bool)> done) override;
    void loadMedia(const CastMediaInfo &info, QObject *context, CastDone done) override;
    void play(QObject *context, CastDone done) override;
    void pause(QObject *context, CastDone done) override;
    void stopMedia(QObject *context, CastDone done) override;

    void setSession(std::optional<CastSession> s);
    void setConnected(bool connected);
    void setMediaStatus(std::optional<CastMediaStatus> s);
    void completeLoads();

    QList<CastDevice> deviceList;
    std::optional<CastSession> session;
    std::optional<CastMediaStatus> status;
    QList<CastMediaInfo> loads;
    QString loadError;
    bool deferLoads = false;
    int discoveryStarts = 0;
    int discoveryStops = 0;

private:
    struct Pending {
        QPointer<QObject> context;
        bool hasContext;
        CastDone done;
    };
    QList<Pending> m_pending;
};

// A provider scope for player tests: temporary HOME, a preferences store
// holding a session for `server` (user "demo"), the manual scheduler, the
// fake window manager and Cast sender, and a player factory that makes
// FakeMediaPlayers (or real players when `makePlayer` is set).
class PlayerTestScope
{
public:
    static constexpr const char *kUser = "demo";
    static constexpr const char *kPassword = "Pw9secreta";

    explicit PlayerTestScope(const QString &server = QStringLiteral("http://127.0.0.1:9"),
                             bool manualTime = true);
    ~PlayerTestScope();

    TempHome home;
    std::unique_ptr<PreferencesStore> prefs;
    AppProviders providers;
    ManualScheduler scheduler;
    FakeWindowManager windows;
    FakeCastSender cast;
    // Every media player made through the scope, in order.
    QList<QPointer<MediaPlayer>> created;
    // Overrides the player factory (for example with a real MpvPlayer).
    std::function<MediaPlayer *()> makePlayer;

    FakeMediaPlayer *player() const; // the last one made, if a fake
    QString url(const QString &streamId);
    // Forgets the stored server address (no address can be built).
    void clearSession();

    static LiveStream channel(const QString &id, const QString &name = {}, const QString &icon = {});
    // Channels "1".."n" named "Canal 1".."Canal n".
    static LiveStreamList channels(int n);
    static QVariant args(const LiveStream &channel, const LiveStreamList &channels);
};

// The player screen's libmpv configuration, name and value in order, written
// out here as the tests' own reference.
const QList<QPair<QString, QString>> &expectedEngineProperties();

} // namespace orvo::test
