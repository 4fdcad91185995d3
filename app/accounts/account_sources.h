#pragma once
// Where the account in use gets its channels and its programme guide: a
// portal's come from the provider API (read from the session, as ever); a
// playlist account's from its playlist (the playlist layer's repository,
// made when the account comes into use, its addresses opened on a worker)
// and from its XMLTV guide (the playlist's own, or the one the user gave),
// which follows each load of the playlist.
//
// useAccountSources() makes the catalogue and the guide that the screens
// read (liveRepositoryProvider, guideRepositoryProvider) follow the account
// in use; start-up calls it for the run's scope.
#include "core/providers/provider_scope.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace orvo {

class AccountStore;
class GuideRepository;
class HttpClient;
class LiveRepository;
class PlaylistRepository;
class PreferencesStore;
class Scheduler;
class SecretProtection;
class XmltvGuide;
class XmltvGuideRepository;

class AccountSources : public QObject
{
    Q_OBJECT
public:
    AccountSources(AccountStore &accounts, HttpClient &http, PreferencesStore &prefs, SecretProtection &secrets,
                   Scheduler &scheduler, std::function<qint64()> wallClockMs, QString guideCacheFolder,
                   QObject *parent = nullptr);
    ~AccountSources() override;

    LiveRepository &portalCatalogue() { return *m_portalCatalogue; }
    GuideRepository &portalGuide() { return *m_portalGuide; }

    // Whether the account in use is a playlist account.
    bool playlistInUse() const;
    // Runs `fn` with the playlist account's sources once they exist (at once
    // when they do); dropped when `context` is gone first.
    using PlaylistUse = std::function<void(PlaylistRepository &, XmltvGuideRepository &)>;
    void withPlaylist(QObject *context, PlaylistUse fn);

    // The playlist sources in use, or null (tests, the guide's refresh).
    PlaylistRepository *playlistRepository() const;
    XmltvGuide *playlistGuide() const;

private:
    struct Playlist;
    void dropPlaylist();

    AccountStore &m_accounts;
    HttpClient &m_http;
    Scheduler &m_scheduler;
    std::function<qint64()> m_wallClockMs;
    QString m_guideCacheFolder;
    std::unique_ptr<LiveRepository> m_portalCatalogue;
    std::unique_ptr<GuideRepository> m_portalGuide;
    std::unique_ptr<Playlist> m_playlist;
};

extern const Provider<AccountSources> accountSourcesProvider;

// The catalogue and the guide of the scope follow the account in use.
void useAccountSources(ProviderScope &scope);

} // namespace orvo
