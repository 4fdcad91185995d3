#pragma once
// The provider scope: one object created by start-up that creates each shared
// service on first use and keeps it for the whole run. Screens obtain
// services only from here. Two values are fixed by start-up (overrides): the
// opened preferences store and the TV-device flag.
#include <QObject>
#include <functional>
#include <memory>
#include <stdexcept>

namespace orvo {

class HttpClient;
class PreferencesStore;
class SecretProtection;
class AuthRepository;
class LiveRepository;
class LiveUrlBuilder;
class Scheduler;
class Navigator;
class WindowManager;
class WakeLock;
class Sounds;
class InputMode;
class AppLifecycle;
class Permissions;
class CastSender;
class MediaPlayer;

// Reading the store without the start-up override.
class UnimplementedError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

class AppProviders : public QObject
{
    Q_OBJECT
public:
    explicit AppProviders(QObject *parent = nullptr);
    ~AppProviders() override;

    // The scope the running application (or a test) installed.
    static AppProviders *current();
    static void setCurrent(AppProviders *scope);

    // Overrides (start-up sets both before the root is attached).
    void overrideSharedPreferences(PreferencesStore *store); // not owned
    void overrideIsAndroidTV(bool flag);

    // The six named providers.
    PreferencesStore &sharedPreferences();   // throws UnimplementedError without override
    bool isAndroidTV() const { return m_isAndroidTV; }
    HttpClient &httpClient();
    AuthRepository &authRepository();
    LiveRepository &liveRepository();
    LiveUrlBuilder &liveUrlBuilder();

    // Platform services.
    SecretProtection &secretProtection();
    Scheduler &scheduler();
    Navigator &navigator();
    WindowManager &windowManager();
    WakeLock &wakeLock();
    Sounds &sounds();
    // Keyboard or pointer: whether desktop focus highlights are drawn.
    InputMode &inputMode();
    AppLifecycle &lifecycle();
    Permissions &permissions();
    CastSender &castSender();
    // A new media player for each player screen; the caller owns it.
    MediaPlayer *createMediaPlayer();

    // Test seams: replace a service before its first use.
    void setScheduler(Scheduler *s);              // not owned
    void setWindowManager(WindowManager *w);      // not owned
    void setCastSender(CastSender *c);            // not owned
    void setMediaPlayerFactory(std::function<MediaPlayer *()> f);
    void setAuthRepository(AuthRepository *r);    // not owned
    void setLiveRepository(LiveRepository *r);    // not owned

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool m_isAndroidTV = false;
};

} // namespace orvo
