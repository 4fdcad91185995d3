#pragma once
// The application library's own start-up: platform service registration and
// the start-up sequence of main. The engine embedding (engine_embedding.cpp)
// runs them when it starts the engine, in that order.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QQuickWindow;

namespace orvo {

class ProviderScope;

struct PlatformServices {
    QString preferencesFolder;
};

// Installs the platform service implementations in their order; a failing
// one is reported on the log and never stops start-up.
PlatformServices registerPlatformServices();

struct StartOptions {
    QStringList qmlImportPaths; // searched before the library's own modules
    bool isTelevisionDevice = false; // the TV-device flag: --tv or ORVO_TV
    // orvo_player PLAYLIST: a path (made absolute) or an address; empty
    // without one. Its account comes into use at start.
    QString launchPlaylist;
};

// The playlist among the program's arguments: the first one that is not an
// option; a relative path is taken against the working folder.
QString launchPlaylistArgument(const QStringList &arguments);

// What main attached: the provider scope with its two overrides and the root
// application window. Destroying it takes them down in reverse order.
class RunningApp : public QObject
{
    Q_OBJECT
public:
    ~RunningApp() override;
    QQuickWindow *window() const;
    // The run's provider scope (the host binds its window to the window
    // manager through it).
    ProviderScope &providers() const;
    // The window manager reports the window ready to show: the window
    // preparation that main started runs now (once).
    void windowReadyToShow();

signals:
    void readyToShow();

private:
    friend std::unique_ptr<RunningApp> runMain(const PlatformServices &, const StartOptions &);
    RunningApp();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The start-up sequence of main. nullptr when start-up stops before the root
// is attached (the media engine or the root cannot be loaded).
std::unique_ptr<RunningApp> runMain(const PlatformServices &services, const StartOptions &options);

} // namespace orvo
