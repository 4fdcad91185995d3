// A playlist account end to end over real HTTP against the local portal:
// the catalogue and the guide the screens read follow the account in use
// (the quirks playlist's groups and its XMLTV now/next, then the portal's
// own categories after a switch, and back), and the player screen opens a
// playlist channel on its own address with the headers its playlist gives
// (the portal's request log shows them), a portal channel with the
// player's own.
#include "accounts/account_providers.h"
#include "accounts/account_sources.h"
#include "accounts/account_store.h"
#include "core/platform/platform_services.h"
#include "features/player/data/mpv_player.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "portal/catalogue/live_repository.h"
#include "portal/guide/guide_repository.h"
#include "portal/portal_providers.h"
#include "support/test_scope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <clocale>

using namespace orvo;
using namespace orvo::test;

class TestPlaylistAccount : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<TestScope> scope;
    std::unique_ptr<QObject> context;

    QString playlistAddress() const { return portal->baseUrl() + QStringLiteral("/playlists/quirks.m3u"); }

    LiveCategoryList categories()
    {
        std::optional<LoadResult<LiveCategoryList>> result;
        scope->read(liveRepositoryProvider).getLiveCategories(context.get(), [&](LoadResult<LiveCategoryList> r) {
            result = std::move(r);
        });
        waitUntil([&] { return result.has_value(); }, 20000);
        return result ? result->value : LiveCategoryList();
    }
    LiveStreamList channels(const QString &categoryId)
    {
        std::optional<LoadResult<LiveStreamList>> result;
        scope->read(liveRepositoryProvider).getLiveStreams(categoryId, context.get(), [&](LoadResult<LiveStreamList> r) {
            result = std::move(r);
        });
        waitUntil([&] { return result.has_value(); }, 20000);
        return result ? result->value : LiveStreamList();
    }
    static QStringList namesOf(const LiveCategoryList &list)
    {
        QStringList out;
        for (const LiveCategory &c : list)
            out << c.categoryName;
        return out;
    }
    QString addPlaylist()
    {
        QString id;
        scope->read(accountStoreProvider).addPlaylist(QString(), playlistAddress(), QString(), context.get(),
                                                       [&](const QString &added) { id = added; });
        waitUntil([&] { return !id.isEmpty(); });
        return id;
    }
    QString addPortal()
    {
        QString id;
        bool done = false;
        scope->read(accountStoreProvider).addPortal(portal->baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"),
                                                     context.get(), [&](bool ok, const QString &added) {
                                                         done = true;
                                                         id = ok ? added : QString();
                                                     });
        waitUntil([&] { return done; });
        return id;
    }
    // The request of the stream at `path`, as the portal logged it.
    QJsonObject streamRequest(const QString &path) const
    {
        QJsonObject found;
        waitUntil([&] {
            for (const QString &line : portal->requestLog()) {
                const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
                if (o.value("path").toString() == path)
                    found = o;
            }
            return !found.isEmpty();
        }, 20000);
        return found;
    }

private slots:
    void init()
    {
        portal = std::make_unique<FakePortal>();
        QVERIFY(portal->isRunning());
        scope = std::make_unique<TestScope>(QString(), TestScope::Clock::Real);
        // The run's choice: the catalogue and the guide of the account in use.
        useAccountSources(scope->providers);
        context = std::make_unique<QObject>();
    }
    void cleanup()
    {
        context.reset();
        scope.reset();
        portal.reset();
    }

    void catalogueAndGuideFollowTheAccountInUse()
    {
        const QString playlist = addPlaylist();
        QVERIFY(!playlist.isEmpty());
        QCOMPARE(namesOf(categories()),
                 (QStringList{"Noticias", "Deportes", "Cine", QStringLiteral("Sin categoría")}));
        const LiveStreamList news = channels(QStringLiteral("Noticias"));
        QCOMPARE(news.size(), 2);
        QCOMPARE(news[0].name, QStringLiteral("Uno, edición de noche"));

        // Now and next from the playlist's XMLTV guide, as the portal's.
        std::optional<GuideFetch> fetch;
        scope->read(guideRepositoryProvider).getShortEpg(news[0].streamId, context.get(),
                                                           [&](GuideFetch f) { fetch = std::move(f); });
        QVERIFY(waitUntil([&] { return fetch.has_value(); }, 30000));
        QCOMPARE(fetch->outcome, GuideFetch::Outcome::Listings);
        QVERIFY(fetch->listings.size() >= 2);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(fetch->listings[0].startMs <= now && now < fetch->listings[0].endMs);

        // A portal account: the provider API's categories.
        QVERIFY(!addPortal().isEmpty());
        const QStringList portalCategories = namesOf(categories());
        QVERIFY(!portalCategories.isEmpty());
        QVERIFY(!portalCategories.contains(QStringLiteral("Sin categoría")));

        // Back to the playlist.
        QVERIFY(scope->read(accountStoreProvider).switchTo(playlist));
        QCOMPARE(namesOf(categories()).first(), QStringLiteral("Noticias"));
    }

    // The player screen opens a playlist channel with the headers of its
    // "#EXTVLCOPT" lines, and a portal channel with the player's own.
    void channelHeadersReachTheStreamRequest()
    {
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY(initializeMediaEngine());
        addPlaylist();
        const LiveStreamList news = channels(QStringLiteral("Noticias"));
        QVERIFY(!news.isEmpty());
        scope->useSilentMpvPlayers();
        {
            PlayerScreenState state;
            scope->install(state);
            state.start(TestScope::args(news[0], news));
            const QJsonObject request = streamRequest(QStringLiteral("/live/demo/demo/1.ts"));
            QCOMPARE(request.value("user_agent").toString(), QStringLiteral("OrvoDemo/1.0"));
            QCOMPARE(request.value("referer").toString(), QStringLiteral("http://orvo.example/demo"));
            state.teardown();
        }
        // The same channel of the portal, without a playlist's headers.
        addPortal();
        {
            PlayerScreenState state;
            scope->install(state);
            const LiveStream portalChannel = TestScope::channel(QStringLiteral("2"));
            state.start(TestScope::args(portalChannel, {portalChannel}));
            const QJsonObject request = streamRequest(QStringLiteral("/live/demo/demo/2.ts"));
            QCOMPARE(request.value("user_agent").toString(), QStringLiteral("IPTVSmartersPro"));
            state.teardown();
        }
    }
};

QTEST_MAIN(TestPlaylistAccount)
#include "tst_playlist_account.moc"
