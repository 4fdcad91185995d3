/*
 * Routes the catalogue and programme guide that the screens read to the account in use. A portal's
 * requests go straight to the portal repositories made at construction. A playlist account's
 * requests wait on a Playlist entry built on first use. withPlaylist makes that entry and has the
 * account store open the stored addresses. When the addresses arrive, it builds the playlist
 * repository, its XMLTV guide and the guide repository, then runs the queued requests. The entry
 * is dropped when the account in use or its stored addresses change, so the next request builds a
 * fresh one.
 */
#include "accounts/account_sources.h"

#include "accounts/account_providers.h"
#include "accounts/account_store.h"
#include "core/platform/guarded.h"
#include "core/platform/log.h"
#include "core/providers/platform_providers.h"
#include "playlist/catalogue/playlist_repository.h"
#include "playlist/guide/xmltv_guide.h"
#include "playlist/guide/xmltv_guide_repository.h"
#include "portal/catalogue/live_repository.h"
#include "portal/guide/guide_repository.h"
#include "portal/portal_providers.h"

#include <QDateTime>
#include <vector>

namespace orvo {

struct AccountSources::Playlist {
    QString accountId;
    QString storedAddress;
    QString storedGuide;
    // Stays true from creation until the opened addresses arrive. While it is true, requests join
    // `waiting` instead of running.
    bool opening = true;
    std::unique_ptr<PlaylistRepository> repository;
    std::unique_ptr<XmltvGuide> guide;
    std::unique_ptr<XmltvGuideRepository> guideRepository;
    std::vector<Guarded<PlaylistRepository &, XmltvGuideRepository &>> waiting;
    // The context of the addresses' opening: gone with this entry.
    std::unique_ptr<QObject> lifetime = std::make_unique<QObject>();
};

AccountSources::AccountSources(AccountStore &accounts, HttpClient &http, PreferencesStore &prefs,
                               SecretProtection &secrets, Scheduler &scheduler, std::function<qint64()> wallClockMs,
                               QString guideCacheFolder, QObject *parent)
    : QObject(parent), m_accounts(accounts), m_http(http), m_scheduler(scheduler),
      m_wallClockMs(std::move(wallClockMs)), m_guideCacheFolder(std::move(guideCacheFolder)),
      m_portalCatalogue(makeLiveRepository(http, prefs, secrets)),
      m_portalGuide(makeGuideRepository(http, prefs, secrets))
{
    // Another account in use: its playlist is made when first asked for.
    connect(&m_accounts, &AccountStore::currentChanged, this, [this] {
        const std::optional<Account> current = m_accounts.current();
        // An edit of the same playlist's addresses also drops the entry, because editPlaylist
        // emits currentChanged too. A switch to a portal drops it as well.
        if (m_playlist && (!current || current->id != m_playlist->accountId
                           || current->storedAddress != m_playlist->storedAddress
                           || current->storedGuideAddress != m_playlist->storedGuide))
            dropPlaylist();
    });
}

AccountSources::~AccountSources() = default;

bool AccountSources::playlistInUse() const
{
    const std::optional<Account> current = m_accounts.current();
    return current && current->isPlaylist();
}

PlaylistRepository *AccountSources::playlistRepository() const
{
    return m_playlist ? m_playlist->repository.get() : nullptr;
}

XmltvGuide *AccountSources::playlistGuide() const { return m_playlist ? m_playlist->guide.get() : nullptr; }

void AccountSources::dropPlaylist()
{
    // A large playlist is let go of on a worker by its repository's own
    // rules; here only the objects go, after the calls under way returned.
    if (m_playlist) {
        // release() empties m_playlist at once, so a request made before the queued delete runs
        // builds a new entry instead of reaching the old one.
        Playlist *old = m_playlist.release();
        QMetaObject::invokeMethod(this, [old] { delete old; }, Qt::QueuedConnection);
    }
}

void AccountSources::withPlaylist(QObject *context, PlaylistUse fn)
{
    const std::optional<Account> current = m_accounts.current();
    if (!current || !current->isPlaylist())
        return;
    // There are three cases. Ready sources run `fn` now, an opening under way queues it, and no
    // entry yet starts one with `fn` as its first waiting request.
    if (m_playlist && !m_playlist->opening) {
        fn(*m_playlist->repository, *m_playlist->guideRepository);
        return;
    }
    if (m_playlist) {
        m_playlist->waiting.emplace_back(context, std::move(fn));
        return;
    }
    m_playlist = std::make_unique<Playlist>();
    // The stored addresses are recorded so the currentChanged handler can tell an edit of this
    // account from no change.
    m_playlist->accountId = current->id;
    m_playlist->storedAddress = current->storedAddress;
    m_playlist->storedGuide = current->storedGuideAddress;
    m_playlist->waiting.emplace_back(context, std::move(fn));
    Playlist *entry = m_playlist.get();
    // The entry's own `lifetime` object is passed as the opening's context, and the callback
    // reaches the entry through the raw pointer.
    m_accounts.openPlaylist(*current, entry->lifetime.get(), [this, entry](const QString &address, const QString &guide) {
        entry->repository = std::make_unique<PlaylistRepository>(m_http, PlaylistSource{address, guide});
        entry->guide = std::make_unique<XmltvGuide>(m_http, m_scheduler, m_wallClockMs, m_guideCacheFolder);
        entry->guide->followPlaylist(*entry->repository);
        entry->guideRepository = std::make_unique<XmltvGuideRepository>(*entry->guide, m_wallClockMs);
        entry->opening = false;
        std::vector<Guarded<PlaylistRepository &, XmltvGuideRepository &>> waiting;
        // The queue is swapped out before it runs, so each waiting request runs once. A request
        // made from inside one runs at once, since `opening` is already false.
        waiting.swap(entry->waiting);
        for (const auto &w : waiting)
            w(*entry->repository, *entry->guideRepository);
    });
}

namespace {

// The catalogue the screens read: the account in use's.
class CurrentCatalogue final : public LiveRepository
{
public:
    explicit CurrentCatalogue(AccountSources &sources) : m_sources(sources) {}

    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override
    {
        // playlistInUse() is asked at every call, so a switch of account takes effect from the
        // next request on.
        if (!m_sources.playlistInUse()) {
            m_sources.portalCatalogue().getLiveCategories(context, std::move(done));
            return;
        }
        m_sources.withPlaylist(context, [context, done = std::move(done)](PlaylistRepository &playlist, XmltvGuideRepository &) {
            playlist.getLiveCategories(context, done);
        });
    }
    void getLiveStreams(const QString &categoryId, QObject *context,
                        std::function<void(LoadResult<LiveStreamList>)> done) override
    {
        if (!m_sources.playlistInUse()) {
            m_sources.portalCatalogue().getLiveStreams(categoryId, context, std::move(done));
            return;
        }
        m_sources.withPlaylist(context, [categoryId, context, done = std::move(done)](PlaylistRepository &playlist,
                                                                                      XmltvGuideRepository &) {
            playlist.getLiveStreams(categoryId, context, done);
        });
    }

private:
    AccountSources &m_sources;
};

// The programme guide the screens read: the account in use's.
class CurrentGuide final : public GuideRepository
{
public:
    explicit CurrentGuide(AccountSources &sources) : m_sources(sources) {}

    void getShortEpg(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done) override
    {
        if (!m_sources.playlistInUse()) {
            m_sources.portalGuide().getShortEpg(streamId, context, std::move(done));
            return;
        }
        // Only the guide repository is used; the playlist repository is passed but ignored.
        m_sources.withPlaylist(context, [streamId, context, done = std::move(done)](PlaylistRepository &,
                                                                                    XmltvGuideRepository &guide) {
            guide.getShortEpg(streamId, context, done);
        });
    }

private:
    AccountSources &m_sources;
};

} // namespace

// The portal repositories are built inside AccountSources from the same HTTP client, preferences
// and protection. The guide cache goes to XmltvGuide's default folder.
const Provider<AccountSources> accountSourcesProvider("accountSourcesProvider", [](ProviderScope &scope) {
    AccountStore &accounts = scope.read(accountStoreProvider);
    return std::make_unique<AccountSources>(accounts, scope.read(httpClientProvider), scope.read(sharedPreferencesProvider),
                                            scope.read(secretProtectionProvider), scope.read(schedulerProvider),
                                            [] { return QDateTime::currentMSecsSinceEpoch(); },
                                            XmltvGuide::defaultCacheFolder());
});

void useAccountSources(ProviderScope &scope)
{
    // The repositories made here keep no data of their own; each call asks the AccountSources
    // which account is in use.
    scope.overrideWith(liveRepositoryProvider, [](ProviderScope &s) -> std::unique_ptr<LiveRepository> {
        return std::make_unique<CurrentCatalogue>(s.read(accountSourcesProvider));
    });
    scope.overrideWith(guideRepositoryProvider, [](ProviderScope &s) -> std::unique_ptr<GuideRepository> {
        return std::make_unique<CurrentGuide>(s.read(accountSourcesProvider));
    });
}

} // namespace orvo
