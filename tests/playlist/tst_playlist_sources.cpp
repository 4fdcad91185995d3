// Playlist accounts' sources over real HTTP against the local portal: the
// portal's own playlist (get.php) and guide (xmltv.php, gzip on the wire),
// the static quirks playlist with its gzip guide file, local files, the
// guide's cache and its refreshes, and failures that give empty results.
#include "core/platform/log.h"
#include "features/player/data/mpv_player.h"
#include "core/platform/scheduler.h"
#include "playlist/catalogue/playlist_repository.h"
#include "playlist/guide/xmltv_guide.h"
#include "playlist/guide/xmltv_guide_repository.h"
#include "playlist/playlist_address.h"
#include "support/repository_fixture.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <clocale>

using namespace orvo;

namespace {

template <typename T>
T waitFor(const std::function<void(QObject *, std::function<void(T)>)> &call)
{
    QObject context;
    std::optional<T> out;
    call(&context, [&out](T value) { out = std::move(value); });
    test::waitUntil([&] { return out.has_value(); }, 30000);
    return out.value_or(T());
}

LiveCategoryList categories(PlaylistRepository &repo)
{
    return waitFor<LoadResult<LiveCategoryList>>([&](QObject *c, auto done) { repo.getLiveCategories(c, done); }).value;
}

LiveStreamList streams(PlaylistRepository &repo, const QString &category)
{
    return waitFor<LoadResult<LiveStreamList>>([&](QObject *c, auto done) { repo.getLiveStreams(category, c, done); }).value;
}

PlaylistLoad load(PlaylistRepository &repo)
{
    return waitFor<PlaylistLoad>([&](QObject *c, auto done) { repo.load(c, done); });
}

// The first channel of that name.
QString idOf(const Playlist &p, const QString &name)
{
    for (const LiveStreamList &list : p.channels) {
        for (const LiveStream &s : list) {
            if (s.name == name)
                return s.streamId;
        }
    }
    return {};
}

int requestsTo(const test::FakePortal &portal, const QString &path)
{
    int n = 0;
    for (const QString &line : portal.requestLog())
        n += line.contains(QStringLiteral("\"path\":\"%1\"").arg(path));
    return n;
}

} // namespace

class TstPlaylistSources : public QObject, public test::RepositoryFixture
{
    Q_OBJECT

private:
    QString getPhp(const QString &password = QStringLiteral("demo")) const
    {
        return portal->baseUrl() + QStringLiteral("/get.php?username=demo&password=%1&type=m3u_plus&output=ts").arg(password);
    }

private slots:
    void init()
    {
        setUp();
        QVERIFY(portal->isRunning());
    }
    void cleanup() { tearDown(); }

    // The portal's catalogue as a playlist: the same categories and channels.
    void portalPlaylist()
    {
        PlaylistRepository repo(*http, {getPhp(), {}});
        QStringList names;
        for (const LiveCategory &c : categories(repo))
            names << c.categoryName;
        QCOMPARE(names, (QStringList{"Noticias", "Deportes", "Cine"}));
        const LiveStreamList sport = streams(repo, QStringLiteral("Deportes"));
        QCOMPARE(sport.size(), 4);
        QCOMPARE(sport[0].name, QStringLiteral("Canal 2 Deportes"));
        QCOMPARE(sport[0].streamUrl, portal->baseUrl() + QStringLiteral("/live/demo/demo/2.ts"));
        QCOMPARE(sport[0].epgChannelId, QStringLiteral("canal2.es"));
        QCOMPARE(sport[0].categoryId, QStringLiteral("Deportes"));
        QCOMPARE(sport[0].streamIcon, std::optional<QString>(portal->baseUrl() + QStringLiteral("/logos/2.png")));
        const LiveStreamList cinema = streams(repo, QStringLiteral("Cine"));
        QCOMPARE(cinema[0].name, QStringLiteral("Canal 3 Cine"));
        QCOMPARE(cinema[0].streamIcon, std::nullopt); // "" in the catalogue
        QCOMPARE(repo.guideAddresses(), QStringList{portal->baseUrl() + QStringLiteral("/xmltv.php?username=demo&password=demo")});
        QCOMPARE(portal->lastRequest().value("user_agent").toString(), QStringLiteral("IPTVSmartersPro"));
        QCOMPARE(requestsTo(*portal, "/get.php"), 1); // the channels came from the playlist kept
        // The same address is the portal account it stands for.
        QCOMPARE(portalAccountFromPlaylistAddress(getPhp()),
                 std::optional<PortalAccountAddress>({portal->baseUrl(), "demo", "demo"}));
    }

    // Channels asked for before the categories wait for the one fetch; a
    // refresh of the categories fetches anew.
    void oneFetchAtATime()
    {
        PlaylistRepository repo(*http, {getPhp(), {}});
        QObject context;
        int answers = 0;
        repo.getLiveStreams(QStringLiteral("Cine"), &context, [&](LoadResult<LiveStreamList> r) { answers += r.value.size() == 4; });
        repo.getLiveCategories(&context, [&](LoadResult<LiveCategoryList> r) { answers += r.value.size() == 3; });
        QVERIFY(test::waitUntil([&] { return answers == 2; }));
        QCOMPARE(requestsTo(*portal, "/get.php"), 1);
        QCOMPARE(categories(repo).size(), 3);
        QCOMPARE(requestsTo(*portal, "/get.php"), 2);
    }

    // Failures give empty lists, a kind, and a log line without the password.
    void failures()
    {
        test::LogCapture log;
        PlaylistRepository wrong(*http, {getPhp(QStringLiteral("mala-clave")), {}});
        QVERIFY(categories(wrong).isEmpty());
        const PlaylistLoad refused = load(wrong);
        QCOMPARE(refused.outcome, PlaylistLoad::Outcome::Failed);
        QCOMPARE(refused.status, 401);
        PlaylistRepository json(*http, {portal->baseUrl() + QStringLiteral("/player_api.php?username=demo&password=demo"), {}});
        QCOMPARE(load(json).outcome, PlaylistLoad::Outcome::NotPlaylist);
        PlaylistRepository missing(*http, {home->path() + QStringLiteral("/no-existe.m3u"), {}});
        QCOMPARE(load(missing).outcome, PlaylistLoad::Outcome::Failed);
        PlaylistRepository refusedPort(*http, {QStringLiteral("http://127.0.0.1:1/tv.m3u"), {}});
        QCOMPARE(load(refusedPort).outcome, PlaylistLoad::Outcome::Failed);
        QVERIFY(!log.lines().join('\n').contains(QStringLiteral("mala-clave")));
        QVERIFY(log.contains(QStringLiteral("❌ Lista M3U no disponible: ") + maskSecrets(getPhp(QStringLiteral("mala-clave")))));
        QVERIFY(log.contains(QStringLiteral("❌ No es una lista M3U: ")));
    }

    // A local file, read with the same cap; relative entries against it.
    void localFiles()
    {
        const QString path = home->path() + QStringLiteral("/listas/mia.m3u");
        QDir().mkpath(home->path() + QStringLiteral("/listas"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\n#EXTINF:-1 group-title=\"Local\",Vídeo\nvideos/a.ts\n");
        file.close();
        for (const QString &address : {path, QUrl::fromLocalFile(path).toString()}) {
            PlaylistRepository repo(*http, {address, {}});
            QCOMPARE(categories(repo).value(0).categoryName, QStringLiteral("Local"));
            QCOMPARE(streams(repo, QStringLiteral("Local")).value(0).streamUrl, home->path() + QStringLiteral("/listas/videos/a.ts"));
        }
        QFile huge(home->path() + QStringLiteral("/enorme.m3u"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(kMaxPlaylistBytes + 1)); // sparse: no disk spent
        huge.close();
        PlaylistRepository tooLarge(*http, {huge.fileName(), {}});
        QCOMPARE(load(tooLarge).outcome, PlaylistLoad::Outcome::TooLarge);
    }

    // The portal's guide for the portal's playlist: fetched (gzip on the
    // wire), cached 0600, read for the playlist's channels, consistent with
    // get_short_epg; the cache serves the next start; a refresh and the
    // 12-hour timer fetch anew; a failed fetch keeps the cached guide.
    void portalGuide()
    {
        PlaylistRepository repo(*http, {getPhp(), {}});
        QCOMPARE(load(repo).outcome, PlaylistLoad::Outcome::Loaded);
        ManualScheduler scheduler;
        const auto wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        auto guide = std::make_unique<XmltvGuide>(*http, scheduler, wallClock, XmltvGuide::defaultCacheFolder());
        XmltvGuideRepository guideRepo(*guide, wallClock);
        QVERIFY(guide->cacheFileOf(repo.guideAddresses().value(0)).startsWith(home->path()));
        // A request made while the guide is read is answered when it is.
        const auto shortGuide = [&](const QString &streamId) {
            return waitFor<GuideFetch>([&](QObject *c, auto done) { guideRepo.getShortEpg(streamId, c, done); });
        };
        QObject context;
        std::optional<GuideFetch> early;
        const QString one = idOf(*repo.playlist(), QStringLiteral("Canal 1 Noticias"));
        guide->setSource(repo.guideAddresses(), repo.playlist());
        guideRepo.getShortEpg(one, &context, [&](GuideFetch f) { early = f; });
        QVERIFY(test::waitUntil([&] { return guide->state() == XmltvGuide::State::Ready; }, 30000));
        QVERIFY(test::waitUntil([&] { return early.has_value(); }));
        QCOMPARE(early->outcome, GuideFetch::Outcome::Listings);
        QCOMPARE(guide->channelsWithListings(), 11); // channel 2 has no guide
        QCOMPARE(requestsTo(*portal, "/xmltv.php"), 1);

        // Now/next as get_short_epg tells them.
        const GuideFetch fetch = shortGuide(one);
        QVERIFY(fetch.listings.size() >= 2);
        const NowNext nn = nowNextAt(fetch.listings, QDateTime::currentMSecsSinceEpoch());
        QVERIFY(nn.now);
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(portal->baseUrl() + "/player_api.php?username=demo&password=demo&action=get_short_epg&stream_id=1")));
        QVERIFY(test::waitUntil([&] { return reply->isFinished(); }));
        const QByteArray shortEpg = reply->readAll();
        delete reply;
        QVERIFY2(shortEpg.contains(nn.now->title.toUtf8().toBase64()) || shortEpg.contains(nn.next->title.toUtf8().toBase64()),
                 shortEpg.constData());
        QVERIFY(shortGuide(idOf(*repo.playlist(), QStringLiteral("Canal 2 Deportes"))).listings.isEmpty());
        const GuideListings all = guideRepo.listings(one);
        QVERIFY(all.first().startMs <= QDateTime::currentMSecsSinceEpoch() - 47LL * 3600 * 1000);

        const QString cached = guide->cacheFileOf(repo.guideAddresses().value(0));
        QCOMPARE(QFile(cached).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile(XmltvGuide::defaultCacheFolder()).permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(!cached.contains(QLatin1String("demo")));

        // A new start reads the cache.
        guide = std::make_unique<XmltvGuide>(*http, scheduler, wallClock, XmltvGuide::defaultCacheFolder());
        guide->setSource(repo.guideAddresses(), repo.playlist()->guideKeys());
        QVERIFY(test::waitUntil([&] { return guide->state() == XmltvGuide::State::Ready; }, 30000));
        QCOMPARE(guide->channelsWithListings(), 11);
        QCOMPARE(requestsTo(*portal, "/xmltv.php"), 1);
        // "Actualizar", then the 12-hour timer.
        guide->refresh();
        QVERIFY(test::waitUntil([&] { return requestsTo(*portal, "/xmltv.php") == 2 && guide->state() == XmltvGuide::State::Ready; }, 30000));
        scheduler.advance(XmltvGuide::kRefreshMs);
        QVERIFY(test::waitUntil([&] { return requestsTo(*portal, "/xmltv.php") == 3 && guide->state() == XmltvGuide::State::Ready; }, 30000));
        // Without the portal, the guide fetched before stays.
        test::LogCapture log;
        portal.reset();
        guide->refresh();
        QVERIFY(test::waitUntil([&] { return guide->state() == XmltvGuide::State::Ready; }, 30000));
        QCOMPARE(guide->channelsWithListings(), 11);
        QVERIFY(log.contains(QStringLiteral("❌ Guía XMLTV no disponible: ")));
        QVERIFY(!log.lines().join('\n').contains(QStringLiteral("password=demo")));
    }

    // The quirks playlist: its guide is a gzip file beside it (inflated by
    // the reader, not on the wire); channels matched by id and by name.
    void quirksPlaylistAndItsGuide()
    {
        PlaylistRepository repo(*http, {portal->baseUrl() + QStringLiteral("/playlists/quirks.m3u"), {}});
        ManualScheduler scheduler;
        XmltvGuide guide(*http, scheduler, [] { return QDateTime::currentMSecsSinceEpoch(); }, XmltvGuide::defaultCacheFolder());
        guide.followPlaylist(repo);
        QCOMPARE(load(repo).outcome, PlaylistLoad::Outcome::Loaded);
        QCOMPARE(repo.guideAddresses(), QStringList{portal->baseUrl() + QStringLiteral("/playlists/guide.xml.gz")});
        const std::shared_ptr<const Playlist> p = repo.playlist();
        QCOMPARE(p->channelCount, 6);
        QVERIFY(test::waitUntil([&] { return guide.state() == XmltvGuide::State::Ready; }, 30000));
        QVERIFY(!guide.listings(idOf(*p, QStringLiteral("Uno, edición de noche"))).isEmpty()); // "uno.demo"
        QVERIFY(guide.listings(idOf(*p, QStringLiteral("Dos"))).isEmpty());  // "dos.demo": no programmes
        QVERIFY(!guide.listings(idOf(*p, QStringLiteral("Canal Espa\uFFFDa"))).isEmpty()); // by its tvg-name, "Cinco"
    }

    // A channel's headers, as the playlist gives them, go with its stream's
    // request when it is opened with them (libmpv, as the player opens it).
    void channelHeadersReachTheStream()
    {
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY(initializeMediaEngine());
        PlaylistRepository repo(*http, {portal->baseUrl() + QStringLiteral("/playlists/quirks.m3u"), {}});
        QCOMPARE(load(repo).outcome, PlaylistLoad::Outcome::Loaded);
        const LiveStream uno = repo.playlist()->channelsOf(QStringLiteral("Noticias")).value(0);
        QVERIFY(uno.options);
        MpvPlayer player;
        player.setNativeProperty(QStringLiteral("ao"), QStringLiteral("null"));
        player.open(uno.streamUrl, uno.options->headers);
        QJsonObject request;
        QVERIFY(test::waitUntil([&] {
            for (const QString &line : portal->requestLog()) {
                const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
                if (o.value("path").toString() == QLatin1String("/live/demo/demo/1.ts"))
                    request = o;
            }
            return !request.isEmpty();
        }, 20000));
        player.release();
        QCOMPARE(request.value("user_agent").toString(), QStringLiteral("OrvoDemo/1.0"));
        QCOMPARE(request.value("referer").toString(), QStringLiteral("http://orvo.example/demo"));
    }

    // The account's own guide address wins over the playlist's.
    void accountGuideAddress()
    {
        PlaylistRepository repo(*http, {portal->baseUrl() + QStringLiteral("/playlists/quirks.m3u"), QStringLiteral(" http://otra.example/guia.xml ")});
        QCOMPARE(repo.guideAddresses(), QStringList{"http://otra.example/guia.xml"});
    }
};

QTEST_MAIN(TstPlaylistSources)
#include "tst_playlist_sources.moc"
