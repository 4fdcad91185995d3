#pragma once
// The one fixture through which tests give screens their services, the way
// the application does: a provider scope that a state object is handed
// (install(state)) or that the screens of a QML engine use (install(engine)).
//
// It starts over a temporary HOME with a preferences store (holding a session
// for `server` when one is given), the manual clock, a fake window service, a
// fake Cast sender and a factory of fake media players; use() replaces any
// other service, for example a repository, before its first use.
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/providers/provider_scope.h"
#include "core/providers/screen_state.h"
#include "features/player/domain/playback_args.h"
#include "portal/catalogue/live_entities.h"
#include "support/fake_guide.h"
#include "support/player_fakes.h"
#include "support/recovery_fakes.h"
#include "support/test_support.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class QQmlEngine;

namespace orvo {
class AppLifecycle;
class Navigator;
class WakeLock;
} // namespace orvo

namespace orvo::test {

// A server address nobody answers on: addresses can be built, nothing plays.
inline const QString kTestServer = QStringLiteral("http://127.0.0.1:9");

class TestScope
{
public:
    enum class Clock { Manual, Real };
    static constexpr const char *kUser = "demo";
    static constexpr const char *kPassword = "Pw9secreta";

    // An empty `server` stores no session. The preferences store is opened
    // in `prefsFolder` when given (the file another scope wrote: the next
    // run), else in the temporary HOME.
    explicit TestScope(const QString &server = QString(), Clock clock = Clock::Manual,
                       const QString &prefsFolder = QString());
    ~TestScope();

    TempHome home;
    std::unique_ptr<PreferencesStore> prefs;
    ManualScheduler scheduler;
    FakeWindowManager windows;
    FakeCastSender cast;
    // What the player asks when a stream fails, and the system's word on the
    // network (see recovery_fakes.h: by default nothing is learnt).
    FakeStreamDiagnostics diagnostics;
    FakeNetworkReachability reachability;
    // The programme guide's requests; the guide itself runs on `scheduler`
    // with a wall clock that moves with it (see wallClockMs()).
    FakeGuideRepository guides;
    // Every media player made through the scope, in order.
    QList<QPointer<MediaPlayer>> created;
    // Overrides the player factory (for example with a real MpvPlayer).
    std::function<MediaPlayer *()> makePlayer;
    // Real libmpv players whose sound goes nowhere (no audio device here).
    void useSilentMpvPlayers();
    // Declared last: it goes first, before the store and the fakes it uses.
    ProviderScope providers;

    // The one way screens get their services.
    void install(ScreenState &state) { state.setProviders(&providers); }
    void install(QQmlEngine &engine) { providers.attachTo(engine); }

    template <typename T>
    void use(const Provider<T> &provider, T &value)
    {
        providers.overrideWithValue(provider, value);
    }
    template <typename T>
    T &read(const Provider<T> &provider)
    {
        return providers.read(provider);
    }
    void setTelevisionDevice(bool tv);
    Navigator &navigator();
    AppLifecycle &lifecycle();
    WakeLock &wakeLock();

    FakeMediaPlayer *player() const; // the last one made, if a fake
    // The wall clock the programme guide reads: a fixed moment when the
    // scope was made, moved on by the manual scheduler.
    qint64 wallClockMs() const;
    static constexpr qint64 kWallClockStart = 1797451200LL * 1000; // 2026-12-16 20:00 UTC
    // A channel's stream address as the player opens it.
    QString url(const QString &streamId);
    // Stores a session for `server` (user kUser, password kPassword).
    void storeSession(const QString &server);
    // Forgets the stored server address (no address can be built).
    void clearSession();

    static LiveStream channel(const QString &id, const QString &name = {}, const QString &icon = {});
    // Channels "1".."n" named "Canal 1".."Canal n".
    static LiveStreamList channels(int n);
    static QVariant args(const LiveStream &channel, const LiveStreamList &channels);

private:
    qint64 m_schedulerStart = scheduler.nowMs();
};

} // namespace orvo::test
