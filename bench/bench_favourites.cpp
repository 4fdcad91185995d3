// 10,000 favourites (and 50 recent channels) in the preferences file, with
// every channel of a 212,000-channel portal:
//   1. start-up: opening the preferences file with them, beside the same
//      file without them, and reading them into the favourites' list;
//   2. a category change: marking the favourites among a category's
//      channels (1,000, and one of 50,000), card by card;
//   3. the "Favoritos" entry: every favourite against every channel;
//   4. adding or removing one favourite (the list written back).
// Every figure is CPU time on the UI thread, against one frame (16 ms).
// Run: scripts/bench (all benchmarks), or alone:
//   cmake --build BUILD --target bench_favourites && BUILD/bench/bench_favourites
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/catalogue/all_channels.h"
#include "portal/session/favourites.h"
#include "portal/session/recent_channels.h"
#include "portal/session/saved_channel_text.h"
#include "portal/session/session_keys.h"
#include "portal/session/stored_session.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace orvo;

namespace {

constexpr int kFavourites = 10000;
constexpr int kChannels = 212000;

LiveStream channel(int n)
{
    LiveStream s;
    s.streamId = QString::number(n);
    s.name = QStringLiteral("Canal %1 Entretenimiento").arg(n);
    s.streamIcon = QStringLiteral("http://logos.example.com/logos/%1.png").arg(n);
    s.categoryId = QString::number(n % 300 + 1);
    s.num = n;
    return s;
}

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Best of a few runs of `work`: the thread's CPU time, in milliseconds (it
// holds better than the wall clock while other work shares the machine).
double bestMs(const std::function<void()> &work, int runs = 5)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const qint64 start = threadCpuNs();
        work();
        best = std::min(best, (threadCpuNs() - start) / 1e6);
    }
    return best;
}

void figure(const char *what, double ms)
{
    std::printf("  %s: %.2f ms (target: at most 16 ms)\n", what, ms);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    test::TempHome home;
    const QString withFolder = home.path() + QStringLiteral("/with");
    const QString withoutFolder = home.path() + QStringLiteral("/without");

    // Two preferences files with the same session, one with the lists.
    for (const QString &folder : {withFolder, withoutFolder}) {
        auto prefs = PreferencesStore::open(folder);
        SecretProtection secrets(prefs->folder(), SecretProtection::KeyStore::FileOnly);
        test::storeSession(*prefs, secrets, QStringLiteral("http://portal.example.com:8080"),
                           QStringLiteral("usuario"), QStringLiteral("clave"));
        if (folder == withFolder) {
            const QString account = stored_session::accountKey(*prefs);
            LiveStreamList favourites;
            for (int i = 0; i < kFavourites; ++i)
                favourites.append(channel(i * 21 + 1));
            prefs->setRaw(QLatin1String(keys::kFavouritesPrefix) + account, saved_channel_text::encode(favourites));
            LiveStreamList recents;
            for (int i = 0; i < RecentChannels::kMaxCount; ++i)
                recents.append(channel(i * 7 + 3));
            prefs->setRaw(QLatin1String(keys::kRecentChannelsPrefix) + account, saved_channel_text::encode(recents));
        }
        prefs->flush();
    }

    std::printf("%d favourites, %d recent channels, %d channels\n", kFavourites, RecentChannels::kMaxCount, kChannels);
    // 1. Start-up.
    const double openWithout = bestMs([&] { PreferencesStore::open(withoutFolder); });
    const double openWith = bestMs([&] { PreferencesStore::open(withFolder); });
    std::printf("  preferences file opened: %.2f ms with the lists, %.2f ms without them\n", openWith, openWithout);
    figure("start-up cost of the lists (file read and parsed)", openWith - openWithout);
    auto prefs = PreferencesStore::open(withFolder);
    const double firstRead = bestMs([&] {
        Favourites favourites(*prefs);
        RecentChannels recents(*prefs);
        if (favourites.count() != kFavourites || recents.count() != RecentChannels::kMaxCount)
            std::printf("  (lists not read back)\n");
    });
    figure("favourites and recents read into their lists", firstRead);

    // 2. A category change: the star of each card.
    Favourites favourites(*prefs);
    (void)favourites.count();
    for (const int size : {1000, 50000}) {
        LiveStreamList category;
        for (int i = 0; i < size; ++i)
            category.append(channel(i * 3 + 1));
        int marked = 0;
        const double ms = bestMs([&] {
            marked = 0;
            for (const LiveStream &s : category)
                marked += favourites.contains(s.streamId);
        });
        std::printf("  a category of %d channels, %d of them favourites, marked: %.2f ms (target: at most 16 ms)\n",
                    size, marked, ms);
    }

    // 3. The "Favoritos" entry against every channel.
    LiveStreamList everything;
    everything.reserve(kChannels);
    for (int i = 1; i <= kChannels; ++i) {
        if (i % 1000 != 1) // some favourites are gone
            everything.append(channel(i));
    }
    QElapsedTimer t;
    t.start();
    const AllChannels all(std::move(everything), {});
    std::printf("  every channel indexed (on a worker, once per session): %.1f ms\n", t.nsecsElapsed() / 1e6);
    int gone = 0;
    const double resolve = bestMs([&] {
        gone = 0;
        for (const SavedChannel &c : favourites.resolve(&all))
            gone += c.gone;
    });
    std::printf("  favourites against every channel (%d gone): %.2f ms (target: at most 16 ms)\n", gone, resolve);

    // 4. One favourite added and removed: the list written back.
    const LiveStream extra = channel(kChannels + 1);
    const double toggle = bestMs([&] {
        favourites.add(extra);
        favourites.remove(extra.streamId);
    }) / 2;
    figure("one favourite added or removed with 10,000 kept (UI thread)", toggle);
    prefs->flush();
    return 0;
}
