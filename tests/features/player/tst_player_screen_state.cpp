// The player screen's state driven without a window: a fake media player
// whose events the test emits, the manual scheduler for every delay, a fake
// window service and a fake Cast sender.
#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "support/player_fakes.h"
#include "support/test_support.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace orvo;
using namespace orvo::test;

namespace {

const QString kUrlLine = QStringLiteral("🍏 URL FINAL ENVIADA AL PLAYER: ");
const QString kRetryLine = QStringLiteral("⚠️ Error de red. Esperando 2s antes de reintentar (%1/3)...");
const QString kFastError = QStringLiteral("⏭️ Ignorando error de inicio rápido para evitar bucle.");
const QString kFastCompleted =
    QStringLiteral("⏭️ Ignorando evento completed de inicio rápido (ajuste de resolución/buffering).");
const QString kCut = QStringLiteral("⚠️ Stream cortado. Esperando para reconectar sin destruir el player...");
const QString kSameChannel = QStringLiteral("🔄 Reconectando el mismo canal sin destruir el player...");
const QString kRetryReopen = QStringLiteral("🔄 Reconectando stream sin destruir el player...");
const QString kDisposed = QStringLiteral("💀 PLAYER DISPOSED");


// One player screen over five channels ("1".."5"), started on `index`.
struct Screen {
    explicit Screen(int index = 0, int count = 5, bool runFirstLoad = true)
    {
        list = PlayerTestScope::channels(count);
        state = std::make_unique<PlayerScreenState>();
        QObject::connect(state.get(), &PlayerScreenState::focusRequested,
                         [this](const QString &t) { focus.append(t); });
        if (index >= 0)
            begin(PlayerTestScope::args(list.value(index), list), runFirstLoad);
    }
    void begin(const QVariant &args, bool runFirstLoad = true)
    {
        state->start(args);
        if (runFirstLoad)
            scope.scheduler.runPending();
    }
    FakeMediaPlayer &player() { return *scope.player(); }
    void advance(qint64 ms) { scope.scheduler.advance(ms); }
    QString url(int index) { return scope.url(list.value(index).streamId); }

    PlayerTestScope scope;
    LiveStreamList list;
    std::unique_ptr<PlayerScreenState> state;
    QStringList focus;
};

int countOf(const QStringList &lines, const QString &line) { return int(lines.count(line)); }

} // namespace

class PlayerScreenStateTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LogCapture> m_log;
    QStringList lines() const { return m_log->lines(); }
    QStringList linesAfter(const QString &marker) const
    {
        const QStringList all = lines();
        const int at = int(all.lastIndexOf(marker));
        return at < 0 ? QStringList() : all.mid(at + 1);
    }

private slots:
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup()
    {
        // No line of any case may show the subscriber's password.
        for (const QString &line : m_log->lines())
            QVERIFY2(!line.contains(QLatin1String(PlayerTestScope::kPassword)), qPrintable(line));
        m_log.reset();
    }

    // --- Start and first load ---------------------------------------------

    void startOpensTheChosenChannelOnOneConfiguredPlayer()
    {
        Screen s(2, 5, false);
        // The player exists as soon as start() returns; its set-up follows.
        QCOMPARE(s.scope.created.size(), 1);
        QVERIFY(!s.state->isPlayerInitialized());
        QVERIFY(!s.state->player());
        QVERIFY(!s.state->hasOpened());
        QCOMPARE(s.focus, QStringList{QStringLiteral("video")});
        // The Cast session listener ran with no session and nothing opened yet.
        QVERIFY(lines().contains(QStringLiteral(
            "CAST: Conexión con Chromecast caída en background/sistema. Manteniendo silencio local.")));

        s.scope.scheduler.runPending();
        QCOMPARE(s.player().properties, expectedEngineProperties());
        QCOMPARE(s.player().openedUrls(), QStringList{s.url(2)});
        const QMap<QString, QString> headers{{QStringLiteral("User-Agent"), QStringLiteral("IPTVSmartersPro")}};
        QCOMPARE(s.player().opens.first().headers, headers);
        QVERIFY(s.player().opens.first().play);
        QVERIFY(s.state->isPlayerInitialized());
        QCOMPARE(s.state->player(), static_cast<QObject *>(&s.player()));
        QVERIFY(s.state->hasOpened());
        QCOMPARE(s.state->currentIndex(), 2);
        QCOMPARE(s.state->channelName(), QStringLiteral("Canal 3"));
        QCOMPARE(s.focus, (QStringList{"video", "ui"}));
        QVERIFY(lines().contains(kUrlLine + maskSecrets(s.url(2))));
        QCOMPARE(s.scope.created.size(), 1);
    }

    void channelPositionAtFirstShow_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("emptyLogged");
        QTest::newRow("in list") << "3" << QStringList{"1", "2", "3"} << 2 << 3 << false;
        QTest::newRow("not in list") << "9" << QStringList{"1", "2", "3"} << 0 << 3 << false;
        QTest::newRow("repeated id") << "2" << QStringList{"1", "2", "2"} << 1 << 3 << false;
        QTest::newRow("empty list") << "7" << QStringList{} << 0 << 1 << true;
    }
    void channelPositionAtFirstShow()
    {
        QFETCH(QString, chosen);
        QFETCH(QStringList, ids);
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(bool, emptyLogged);
        Screen s(-1);
        LiveStreamList list;
        for (const QString &id : ids)
            list.append(PlayerTestScope::channel(id));
        s.begin(PlayerTestScope::args(PlayerTestScope::channel(chosen), list));
        QCOMPARE(s.state->currentIndex(), index);
        QCOMPARE(s.state->channelCount(), count);
        QCOMPARE(lines().contains(QStringLiteral("⚠️ PlayerScreen: La lista de canales secundaria está vacía.")),
                 emptyLogged);
        const QString first = emptyLogged ? chosen : ids.value(index);
        QCOMPARE(s.player().openedUrls(), QStringList{s.scope.url(first)});
        // Carousel identities stay unique and never carry the password.
        QSet<QString> keys;
        for (const QVariant &entry : s.state->channels()) {
            const QString key = entry.toMap().value(QStringLiteral("itemKey")).toString();
            QVERIFY(key.startsWith(QLatin1String("item_")));
            QVERIFY(!key.contains(QLatin1String(PlayerTestScope::kPassword)));
            keys.insert(key);
        }
        QCOMPARE(keys.size(), count);
        if (emptyLogged) {
            // With one channel, zapping does nothing either way.
            s.state->zapNext();
            s.state->zapPrevious();
            s.advance(3000);
            QCOMPARE(s.player().opens.size(), 1);
        }
    }

    void withoutAddressThePlayerIsConfiguredButNothingOpens()
    {
        Screen s(-1);
        s.scope.clearSession();
        s.begin(PlayerTestScope::args(s.list[0], s.list));
        QCOMPARE(s.player().properties.size(), 18);
        QVERIFY(s.player().opens.isEmpty());
        QVERIFY(s.state->isPlayerInitialized());
        QVERIFY(!s.state->hasOpened()); // the loading overlay stays
        // Listeners are installed all the same.
        s.player().setBuffering(true);
        QVERIFY(lines().contains(QStringLiteral("⏳ BUFFERING: true")));
        // Identities stay unique without any address.
        QSet<QString> keys;
        for (const QVariant &entry : s.state->channels())
            keys.insert(entry.toMap().value(QStringLiteral("itemKey")).toString());
        QCOMPARE(keys.size(), 5);
    }

    void propertyFailures_data()
    {
        QTest::addColumn<int>("failingRow");
        QTest::addColumn<int>("applied");
        QTest::addColumn<bool>("initialised");
        QTest::newRow("row 3: rest of the set-up skipped") << 3 << 2 + 9 << true;
        QTest::newRow("row 12: load ends") << 12 << 11 << false;
    }
    void propertyFailures()
    {
        QFETCH(int, failingRow);
        QFETCH(int, applied);
        QFETCH(bool, initialised);
        Screen s(0, 5, false);
        int row = 0;
        s.player().propertyHook = [&](const QString &, const QString &) { return ++row != failingRow; };
        s.scope.scheduler.runPending();
        QCOMPARE(s.player().properties.size(), applied);
        QCOMPARE(s.state->isPlayerInitialized(), initialised);
        const QStringList logged = lines();
        const bool errorLogged = std::any_of(logged.begin(), logged.end(), [](const QString &l) {
            return l.startsWith(QLatin1String("Error configurando propiedades mpv: "));
        });
        QCOMPARE(errorLogged, failingRow <= 9);
        QCOMPARE(s.player().opens.size(), initialised ? 1 : 0);
        QCOMPARE(s.state->player() != nullptr, initialised);
        if (!initialised) {
            // No listeners; later loads never make a second player.
            s.player().fail(QStringLiteral("boom"));
            QVERIFY(!lines().contains(QStringLiteral("❌ ERROR EN STREAM: boom")));
            s.state->zapNext();
            s.state->onCanalSeleccionado(3);
            s.advance(3000);
            QCOMPARE(s.scope.created.size(), 1);
            QVERIFY(s.player().opens.isEmpty());
            s.state->teardown();
            QVERIFY(s.player().isReleased());
        }
    }

    // --- The first load and the screen's end -------------------------------

    void leavingBeforeTheFirstLoadRanReleasesThePlayerSilently()
    {
        Screen s(0, 5, false);
        s.state->teardown();
        s.scope.scheduler.advance(10000);
        QVERIFY(s.player().isReleased());
        QVERIFY(s.player().properties.isEmpty());
        QVERIFY(s.player().opens.isEmpty());
        QCOMPARE(lines().last(), kDisposed);
    }

    void leavingDuringTheFirstLoadEndsItSilently()
    {
        Screen s(0, 5, false);
        QSignalSpy refreshed(s.state.get(), &PlayerScreenState::refreshed);
        s.player().propertyHook = [&](const QString &name, const QString &) {
            if (name == QLatin1String("profile"))
                s.state->teardown(); // the screen goes while the set-up waits
            return true;
        };
        s.scope.scheduler.runPending();
        QVERIFY(s.player().isReleased());
        QCOMPARE(s.player().releaseCount, 1);
        QCOMPARE(s.player().properties.size(), 5); // nothing after the wait
        QVERIFY(s.player().opens.isEmpty());
        QVERIFY(!s.state->isPlayerInitialized());
        QCOMPARE(lines().last(), kDisposed);
        const int refreshesAtTeardown = int(refreshed.size());
        s.advance(10000);
        QCOMPARE(refreshed.size(), refreshesAtTeardown);
        QCOMPARE(lines().last(), kDisposed);
    }

    void aLoadDuringTheFirstLoadWaitsForIt()
    {
        Screen s(0, 5, false);
        bool once = false;
        s.player().propertyHook = [&](const QString &name, const QString &) {
            if (name == QLatin1String("profile") && !once) {
                once = true;
                // A selection whose pause ends while the set-up still waits.
                s.state->onCanalSeleccionado(3);
                s.advance(500);
            }
            return true;
        };
        s.scope.scheduler.runPending();
        QCOMPARE(s.scope.created.size(), 1);
        QCOMPARE(s.player().properties.size(), 18);
        QCOMPARE(s.player().openedUrls(), (QStringList{s.url(0), s.url(3)}));
        QCOMPARE(s.state->currentIndex(), 3);
        QCOMPARE(s.state->lastPlayingUrl(), s.url(3));
        const QStringList all = lines();
        QVERIFY(all.indexOf(kUrlLine + maskSecrets(s.url(0)))
                < all.indexOf(QStringLiteral("Soft Zapping: Abriendo nueva URL sin dispose")));
    }

    void teardownRunsInOrderAndLeavesNothingBehind()
    {
        Screen s;
        s.player().startPlayback();
        s.player().cut(); // a reconnect is pending
        QVERIFY(lines().contains(kCut));
        s.state->zapNext(); // and a switch
        QVERIFY(s.scope.providers.wakeLock().isEnabled());
        s.state->teardown();
        QCOMPARE(lines().last(), kDisposed);
        QCOMPARE(s.player().calls.last(), QStringLiteral("release"));
        QVERIFY(!s.state->isCasting());
        QVERIFY(!s.state->mounted());
        QVERIFY(!s.scope.providers.wakeLock().isEnabled());
        QCOMPARE(s.scope.scheduler.pendingCount(), 0);
        // Nothing of the screen answers any more.
        const int opens = int(s.player().opens.size());
        s.player().fail(QStringLiteral("late"));
        s.player().setBuffering(true);
        s.scope.cast.setConnected(true);
        s.scope.providers.lifecycle().setState(AppLifecycle::State::Paused);
        s.scope.providers.lifecycle().setState(AppLifecycle::State::Resumed);
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_Escape));
        s.advance(60000);
        QCOMPARE(s.player().opens.size(), opens);
        QCOMPARE(lines().last(), kDisposed);
        QCOMPARE(s.player().releaseCount, 1);
    }

    void destroyingTheStateTearsDown()
    {
        Screen s;
        FakeMediaPlayer *player = &s.player();
        QSignalSpy destroyed(player, &QObject::destroyed);
        s.state.reset();
        QCOMPARE(lines().last(), kDisposed);
        QCOMPARE(destroyed.size(), 1); // owned by the state
    }

    // --- Opening ------------------------------------------------------------

    void openStreamRules()
    {
        Screen s;
        const QString two = s.url(1);
        s.state->openStream(two);
        s.advance(499);
        QCOMPARE(s.player().opens.size(), 1);
        s.advance(1);
        QCOMPARE(s.player().openedUrls().last(), two);
        QVERIFY(s.state->isOpening());
        // Same address still opening: nothing.
        s.state->openStream(two);
        s.advance(3000);
        QCOMPARE(s.player().opens.size(), 2);
        // Playing: nothing either; with forceReopen it opens again 500 ms later.
        s.player().startPlayback();
        QVERIFY(!s.state->isOpening());
        s.state->openStream(two);
        s.advance(3000);
        QCOMPARE(s.player().opens.size(), 2);
        s.state->openStream(two, true);
        s.advance(500);
        QCOMPARE(s.player().opens.size(), 3);
        // Casting: nothing, even forced.
        s.scope.cast.setConnected(true);
        QVERIFY(s.state->isCasting());
        s.state->openStream(s.url(2), true);
        s.advance(3000);
        QCOMPARE(s.player().opens.size(), 3);
    }

    void overlappingSwitchesOpenInOrder()
    {
        Screen s;
        s.state->zapNext();
        s.advance(100);
        s.state->zapNext();
        s.advance(100);
        s.state->zapNext();
        QCOMPARE(s.player().opens.size(), 1);
        s.advance(300); // 500 ms after the first
        QCOMPARE(s.player().openedUrls().last(), s.url(1));
        s.advance(100);
        QCOMPARE(s.player().openedUrls().last(), s.url(2));
        s.advance(100);
        QCOMPARE(s.player().openedUrls(), (QStringList{s.url(0), s.url(1), s.url(2), s.url(3)}));
        QCOMPARE(s.state->currentIndex(), 3);
        QCOMPARE(s.scope.created.size(), 1);
        QCOMPARE(countOf(lines(), QStringLiteral("Soft Zapping: Abriendo nueva URL sin dispose")), 3);
    }

    // --- Supervision --------------------------------------------------------

    void firstChannelHasNoFastStartWindow()
    {
        Screen s;
        s.player().startPlayback();
        s.player().cut();
        QCOMPARE(linesAfter(kUrlLine + maskSecrets(s.url(0))), (QStringList{kCut}));
        s.advance(1999);
        QCOMPARE(s.player().opens.size(), 1);
        s.advance(1);
        QCOMPARE(s.player().opens.size(), 2);
        QCOMPARE(s.player().opens.last().headers.value(QStringLiteral("User-Agent")), QStringLiteral("IPTVSmartersPro"));
        // The reopen turns completed back to false inside the new window.
        QCOMPARE(linesAfter(kCut), (QStringList{kSameChannel, kFastCompleted}));
    }

    void completedWhilePlayingIsAFalseAlarm()
    {
        Screen s;
        s.player().startPlayback();
        s.player().setCompleted(true);
        QCOMPARE(lines().last(), QStringLiteral("⏭️ Ignorando completed: reproducción aún activa (falso positivo)."));
        s.advance(5000);
        QCOMPARE(s.player().opens.size(), 1);
    }

    void reconnectIsDroppedWhenPlaybackResumed()
    {
        Screen s;
        s.player().cut();
        s.advance(1000);
        s.player().startPlayback();
        s.advance(1000);
        QCOMPARE(s.player().opens.size(), 1);
        QVERIFY(!lines().contains(kSameChannel));
    }

    void fastStartWindowInWholeSeconds_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("4 s") << 4000 << true;
        QTest::newRow("4.999 s") << 4999 << true;
        QTest::newRow("5 s") << 5000 << false;
    }
    void fastStartWindowInWholeSeconds()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, ignored);
        Screen s;
        s.player().startPlayback();
        s.player().cut();
        s.advance(2000); // reconnect: the window starts here
        QCOMPARE(s.player().opens.size(), 2);
        s.advance(afterMs);
        s.player().fail(QStringLiteral("Failed to open ") + s.url(0));
        QCOMPARE(lines().contains(kFastError), ignored);
        QCOMPARE(lines().contains(kRetryLine.arg(1)), !ignored);
        QVERIFY(lines().contains(QStringLiteral("❌ ERROR EN STREAM: Failed to open ") + maskSecrets(s.url(0))));
        // A completed event at the same moment is judged the same way.
        const int fastCompleted = countOf(lines(), kFastCompleted);
        s.player().setCompleted(true);
        QCOMPARE(countOf(lines(), kFastCompleted), fastCompleted + (ignored ? 1 : 0));
        QCOMPARE(lines().last() == kCut, !ignored);
    }

    void fourErrorsGiveThreeRetriesThenTheErrorView()
    {
        Screen s;
        QSignalSpy errorShown(s.state.get(), &PlayerScreenState::hasErrorChanged);
        for (int i = 1; i <= 3; ++i) {
            s.player().fail(QStringLiteral("Failed to open URL"));
            QCOMPARE(lines().last(), kRetryLine.arg(i));
            QCOMPARE(s.state->retryCount(), i);
            s.advance(2000);
            QCOMPARE(s.player().opens.size(), 1 + i);
            QVERIFY(lines().contains(kRetryReopen));
            s.advance(5000); // past the retry's window
        }
        QVERIFY(!s.state->hasError());
        s.player().fail(QStringLiteral("Failed to open URL"));
        QVERIFY(s.state->hasError());
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Error de conexión"));
        QCOMPARE(errorShown.size(), 1);
        QCOMPARE(countOf(lines(), kRetryReopen), 3);
        s.advance(60000);
        QCOMPARE(s.player().opens.size(), 4);
    }

    void playbackStartResetsTheRetryCount()
    {
        Screen s;
        s.player().fail(QStringLiteral("Failed to open URL"));
        s.advance(2000);
        s.player().startPlayback();
        QCOMPARE(s.state->retryCount(), 0);
        s.player().cut();
        s.advance(5000);
        s.player().fail(QStringLiteral("Failed to open URL"));
        QCOMPARE(countOf(lines(), kRetryLine.arg(1)), 2);
        QVERIFY(!lines().contains(kRetryLine.arg(2)));
    }

    void audioErrorSwitchesToVideoOnly()
    {
        Screen s;
        s.player().startPlayback();
        s.player().fail(QStringLiteral("Could not open AUDIO DEVICE"));
        QCOMPARE(lines().last(), QStringLiteral(
            "⚠️ Error de audio detectado. Activando modo \"Solo Video\" en próxima reconexión."));
        QVERIFY(s.state->audioDisabled());
        s.advance(5000);
        QCOMPARE(s.player().opens.size(), 1); // no retry
        QCOMPARE(s.state->retryCount(), 0);
        // Every new track list turns audio off at once.
        s.player().emitTracks();
        QCOMPARE(s.player().calls.last(), QStringLiteral("audio no"));
        // A reconnect turns it off again 500 ms after the reopen.
        s.player().cut();
        s.advance(2000);
        QCOMPARE(s.player().calls.last(), QStringLiteral("open ") + s.url(0));
        s.advance(500);
        QCOMPARE(s.player().calls.last(), QStringLiteral("audio no"));
        QCOMPARE(lines().last(), QStringLiteral("🔇 Audio desactivado por inestabilidad (solo video)."));
        // So does a retry.
        s.advance(5000);
        s.player().fail(QStringLiteral("Failed to open URL"));
        s.advance(2000);
        QCOMPARE(s.player().calls.last(), QStringLiteral("open ") + s.url(0));
        s.advance(500);
        QCOMPARE(s.player().calls.last(), QStringLiteral("audio no"));
        // A new channel starts with sound again.
        s.state->zapNext();
        QVERIFY(!s.state->audioDisabled());
    }

    void switchingSilencesErrorsAndEnds()
    {
        Screen s;
        s.player().startPlayback();
        s.state->zapNext();
        const int before = int(lines().size());
        s.player().fail(QStringLiteral("Failed to open URL"));
        s.player().cut();
        s.advance(500); // the open
        s.player().startPlayback();
        s.advance(1999);
        s.player().fail(QStringLiteral("Failed to open URL"));
        s.player().setCompleted(true);
        QVERIFY(s.state->isSwitchingChannel());
        QCOMPARE(lines().mid(before), (QStringList{QStringLiteral("Soft Zapping: Abriendo nueva URL sin dispose"),
                                                   kUrlLine + maskSecrets(s.url(1))}));
        s.advance(1);
        QVERIFY(!s.state->isSwitchingChannel());
        s.advance(5000);
        QCOMPARE(s.player().opens.size(), 2);
        s.player().fail(QStringLiteral("Failed to open URL"));
        QCOMPARE(lines().last(), kRetryLine.arg(1));
    }

    void bufferingIsLoggedAndPausesDiscovery()
    {
        Screen s;
        QSignalSpy changed(s.state.get(), &PlayerScreenState::bufferingChanged);
        s.player().setBuffering(true);
        QVERIFY(s.state->buffering());
        QCOMPARE(lines().last(), QStringLiteral("⏳ BUFFERING: true"));
        QCOMPARE(s.scope.cast.discoveryStops, 1);
        s.player().setBuffering(false);
        QVERIFY(!s.state->buffering());
        QCOMPARE(lines().last(), QStringLiteral("⏳ BUFFERING: false"));
        QCOMPARE(s.scope.cast.discoveryStarts, 1);
        QCOMPARE(changed.size(), 2);
    }

    void playbackKeepsTheScreenAwake()
    {
        Screen s;
        s.scope.providers.wakeLock().disable();
        s.player().startPlayback();
        QVERIFY(s.scope.providers.wakeLock().isEnabled());
    }

    // An address that answers HTTP 500 at once: every open fails right away
    // (error and end), always inside the window of the reopen before it.
    void deadChannelReachesTheErrorViewAfterThreeRetries_data()
    {
        QTest::addColumn<bool>("firstChannel");
        QTest::newRow("first channel") << true;
        QTest::newRow("after a zap") << false;
    }
    void deadChannelReachesTheErrorViewAfterThreeRetries()
    {
        QFETCH(bool, firstChannel);
        Screen s;
        if (!firstChannel) {
            s.player().startPlayback();
            s.state->zapNext();
        }
        const qint64 t0 = s.scope.scheduler.nowMs();
        qsizetype answered = firstChannel ? 0 : 1;
        qint64 errorAt = -1;
        for (int step = 0; step < 600 && errorAt < 0; ++step) {
            while (answered < s.player().opens.size()) {
                ++answered;
                s.player().fail(QStringLiteral("Failed to open ") + s.player().opens[answered - 1].url);
                s.player().setCompleted(true);
            }
            if (s.state->hasError())
                errorAt = s.scope.scheduler.nowMs() - t0;
            else
                s.advance(50);
        }
        QVERIFY2(errorAt >= 0, "the dead channel never reached the error view");
        // From the zap the window of the switch comes first: about 5 s more.
        QVERIFY2(errorAt < (firstChannel ? 25000 : 30000), qPrintable(QString::number(errorAt)));
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Error de conexión"));
        QStringList retries;
        for (const QString &l : lines()) {
            if (l.startsWith(QStringLiteral("⚠️ Error de red.")))
                retries.append(l);
        }
        QCOMPARE(retries, (QStringList{kRetryLine.arg(1), kRetryLine.arg(2), kRetryLine.arg(3)}));
        const qsizetype opens = s.player().opens.size();
        s.advance(60000);
        QCOMPARE(s.player().opens.size(), opens);
    }

    void anEndInsideTheWindowIsLookedAtWhenItCloses()
    {
        Screen s;
        s.player().startPlayback();
        s.player().cut();
        s.advance(2000); // reconnect opens; the window starts
        s.player().cut(); // the reopened stream ends at once
        QCOMPARE(lines().last(), kFastCompleted);
        s.advance(4999);
        QCOMPARE(countOf(lines(), kCut), 1);
        s.advance(1);
        QCOMPARE(countOf(lines(), kCut), 2);
        s.advance(2000);
        QCOMPARE(s.player().opens.size(), 3);
    }

    void theLateLookStandsDownWhenPlaybackStarted()
    {
        Screen s;
        s.player().startPlayback();
        s.player().cut();
        s.advance(2000);
        s.player().fail(QStringLiteral("Failed to open URL"));
        s.player().startPlayback();
        s.player().setPlaying(false); // a pause, not an end
        s.advance(10000);
        QCOMPARE(s.player().opens.size(), 2);
        QVERIFY(!lines().contains(kRetryLine.arg(1)));
    }

    // --- Switching ------------------------------------------------------------

    void zapStopsAtBothEnds_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("next");
        QTest::newRow("right on the last") << 4 << true;
        QTest::newRow("left on the first") << 0 << false;
    }
    void zapStopsAtBothEnds()
    {
        QFETCH(int, start);
        QFETCH(bool, next);
        Screen s(start);
        QSignalSpy refreshed(s.state.get(), &PlayerScreenState::refreshed);
        next ? s.state->zapNext() : s.state->zapPrevious();
        QCOMPARE(refreshed.size(), 0);
        s.advance(3000);
        QCOMPARE(s.state->currentIndex(), start);
        QCOMPARE(s.player().opens.size(), 1);
    }

    void zapShowsTheControlsAndFocusesTheOverlay()
    {
        Screen s(2);
        s.advance(3000);
        QVERIFY(!s.state->showControls());
        s.focus.clear();
        s.state->zapPrevious();
        QVERIFY(s.state->showControls());
        QCOMPARE(s.state->currentIndex(), 1);
        s.scope.scheduler.runPending();
        QCOMPARE(s.focus, QStringList{"ui"});
        s.advance(500);
        QCOMPARE(s.player().openedUrls().last(), s.url(1));
        s.advance(2499);
        QVERIFY(s.state->showControls());
        s.advance(1);
        QVERIFY(!s.state->showControls());
    }

    void zapWithoutAddressMovesTheIndexOnly()
    {
        Screen s;
        s.scope.clearSession();
        s.state->zapNext();
        s.advance(3000);
        QCOMPARE(s.state->currentIndex(), 1);
        QCOMPARE(s.player().opens.size(), 1);
    }

    void zapWhileCastingSendsTheChannelToTheReceiver()
    {
        Screen s;
        Navigator &nav = s.scope.providers.navigator();
        QSignalSpy message(&nav, &Navigator::messageRequested);
        s.scope.cast.setConnected(true);
        const int loadsAtConnect = int(s.scope.cast.loads.size());
        s.state->zapNext();
        s.advance(3000);
        QCOMPARE(s.player().opens.size(), 1); // the local player stays stopped
        QCOMPARE(s.state->lastPlayingUrl(), s.url(1));
        QCOMPARE(s.scope.cast.loads.size(), loadsAtConnect + 1);
        const CastMediaInfo &info = s.scope.cast.loads.last();
        QCOMPARE(info.contentId, PlayerScreenState::castAddress(s.url(1)));
        QVERIFY(info.contentId.endsWith(QLatin1String("/2.m3u8")));
        QVERIFY(info.hasMetadata);
        QCOMPARE(info.title, QStringLiteral("Canal 2"));
        QCOMPARE(message.size(), 1);
        QCOMPARE(message.first().at(0).toString(), QStringLiteral("Reproduciendo Canal 2 en TV"));
        QCOMPARE(message.first().at(1).toInt(), 4000);
        // A receiver that cannot load ends casting.
        s.scope.cast.loadError = QStringLiteral("receptor ocupado");
        s.state->zapNext();
        QCOMPARE(lines().last(), QStringLiteral("CAST: Error load: receptor ocupado"));
        QVERIFY(!s.state->isCasting());
    }

    void carouselSelection()
    {
        Screen s;
        s.state->handleVideoKey(Qt::Key_Down); // guide open
        QVERIFY(s.state->showMiniGuide());
        // The channel already playing: logged, nothing else.
        s.state->onCanalSeleccionado(0);
        QCOMPARE(lines().last(), QStringLiteral("El canal Canal 1 ya se está reproduciendo. Ignorando."));
        QVERIFY(s.state->showMiniGuide());
        // Out of range: nothing.
        s.state->onCanalSeleccionado(5);
        s.state->onCanalSeleccionado(-1);
        // Another one: guide hidden, opened 500 ms later, guide back for 5 s.
        s.focus.clear();
        s.state->onCanalSeleccionado(3);
        QCOMPARE(lines().last(), QStringLiteral("Modo Local: Cambiando canal a: Canal 4"));
        QCOMPARE(s.state->currentIndex(), 3);
        QVERIFY(!s.state->showMiniGuide());
        QVERIFY(s.state->isSwitchingChannel());
        s.advance(500);
        QCOMPARE(s.player().openedUrls().last(), s.url(3));
        QVERIFY(s.state->showMiniGuide());
        QVERIFY(s.focus.isEmpty()); // the guide is shown: no overlay focus
        s.advance(2000);
        QVERIFY(!s.state->isSwitchingChannel());
        QVERIFY(s.state->showMiniGuide());
        // The controls hide 3 s after the open, and the guide with them.
        s.advance(1000);
        QVERIFY(!s.state->showControls());
        QVERIFY(!s.state->showMiniGuide());
    }

    void carouselSelectionWhileCasting()
    {
        Screen s;
        s.scope.cast.setConnected(true);
        s.focus.clear();
        s.state->onCanalSeleccionado(2);
        QCOMPARE(lines().at(lines().size() - 2), QStringLiteral("Modo Cast: Enviando canal a TV: Canal 3"));
        QCOMPARE(s.scope.cast.loads.last().title, QStringLiteral("Canal 3"));
        QVERIFY(!s.state->showMiniGuide());
        s.scope.scheduler.runPending();
        QCOMPARE(s.focus, QStringList{"overlay"});
        s.advance(3000);
        QCOMPARE(s.player().opens.size(), 1);
    }

    void selectionPauseEndsWithTheScreen()
    {
        Screen s;
        s.state->onCanalSeleccionado(2);
        s.state->teardown();
        s.advance(3000);
        QCOMPARE(s.player().opens.size(), 1);
        QCOMPARE(lines().last(), kDisposed);
    }

    void carouselInteractionRestartsTheTimers()
    {
        Screen s;
        s.state->handleVideoKey(Qt::Key_Down);
        s.advance(2000);
        s.state->onCarouselInteraction(false); // guide 5 s, controls 3 s
        s.advance(2999);
        QVERIFY(s.state->showControls());
        s.state->onCarouselInteraction(true); // guide 10 s, controls 3 s
        s.advance(2999);
        QVERIFY(s.state->showMiniGuide());
        s.advance(1);
        // Hiding the controls hides the guide with them.
        QVERIFY(!s.state->showControls());
        QVERIFY(!s.state->showMiniGuide());
    }

    void replacedArguments()
    {
        Screen s;
        // Same channel by address: nothing.
        s.state->replaceArgs(PlayerTestScope::args(s.list[0], PlayerTestScope::channels(2)));
        s.advance(3000);
        QCOMPARE(s.state->channelCount(), 5);
        QCOMPARE(s.player().opens.size(), 1);
        // Another channel: new list and index, loaded 500 ms later.
        LiveStreamList other{PlayerTestScope::channel("7"), PlayerTestScope::channel("8")};
        QSignalSpy listChanged(s.state.get(), &PlayerScreenState::channelsChanged);
        s.state->replaceArgs(PlayerTestScope::args(other[1], other));
        QCOMPARE(listChanged.size(), 1);
        QCOMPARE(s.state->channelCount(), 2);
        QCOMPARE(s.state->currentIndex(), 1);
        s.advance(500);
        QCOMPARE(s.player().openedUrls().last(), s.scope.url("8"));
    }

    // --- Timers and overlays ------------------------------------------------

    void controlsHideAfterThreeSecondsWithTheGuide()
    {
        Screen s;
        s.state->onBadgeTap(); // guide open, closes with the controls
        QVERIFY(s.state->showMiniGuide());
        s.advance(2999);
        QVERIFY(s.state->showControls());
        s.advance(1);
        QVERIFY(!s.state->showControls());
        QVERIFY(!s.state->showMiniGuide());
        // Pointer movement wakes them for another 3 s.
        s.state->wakeControls();
        QVERIFY(s.state->showControls());
        s.advance(2000);
        s.state->wakeControls();
        s.advance(2999);
        QVERIFY(s.state->showControls());
        s.advance(1);
        QVERIFY(!s.state->showControls());
    }

    void guideTimersTenAndFiveSeconds_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::newRow("10 s") << 10;
        QTest::newRow("5 s") << 5;
    }
    void guideTimersTenAndFiveSeconds()
    {
        QFETCH(int, seconds);
        Screen s;
        s.state->onScreenTap(); // controls hidden: the guide then lives alone
        s.state->iniciarTemporizadorMiniGuia(seconds);
        QVERIFY(s.state->showMiniGuide());
        s.advance(seconds * 1000 - 1);
        QVERIFY(s.state->showMiniGuide());
        s.advance(1);
        QVERIFY(!s.state->showMiniGuide());
    }

    void screenTapTogglesTheControls()
    {
        Screen s;
        s.state->handleVideoKey(Qt::Key_Down);
        s.state->onScreenTap();
        QVERIFY(!s.state->showControls());
        QVERIFY(!s.state->showMiniGuide());
        s.advance(20000);
        QVERIFY(!s.state->showControls()); // both timers went
        s.focus.clear();
        s.state->toggleVisibilidadYReiniciarTimer();
        QVERIFY(s.state->showControls());
        s.scope.scheduler.runPending();
        QCOMPARE(s.focus, QStringList{"overlay"});
        s.advance(3000);
        QVERIFY(!s.state->showControls());
    }

    void layoutConditions_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("tv");
        QTest::addColumn<bool>("compact");
        QTest::newRow("1280x720") << QSizeF(1280, 720) << true << false;
        QTest::newRow("800x500") << QSizeF(800, 500) << false << false;
        QTest::newRow("800x349") << QSizeF(800, 349) << false << true;
        QTest::newRow("800x350") << QSizeF(800, 350) << false << false;
    }
    void layoutConditions()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, tv);
        QFETCH(bool, compact);
        PlayerScreenState state;
        state.setViewSize(size.width(), size.height());
        QCOMPARE(state.isTV(), tv);
        QCOMPARE(state.isCompact(), compact);
    }

    // --- Keys -----------------------------------------------------------------

    // Root keys (the overlay group or the root has the focus).
    void rootKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("guide");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("guideAfter");
        QTest::addColumn<QStringList>("focus");
        QTest::addColumn<bool>("guideFor10s");
        QTest::newRow("right, guide hidden") << int(Qt::Key_Right) << false << true << 3 << false << QStringList{"ui"} << false;
        QTest::newRow("right, guide shown") << int(Qt::Key_Right) << true << false << 2 << true << QStringList{} << true;
        QTest::newRow("left, guide hidden") << int(Qt::Key_Left) << false << true << 1 << false << QStringList{"ui"} << false;
        QTest::newRow("left, guide shown") << int(Qt::Key_Left) << true << false << 2 << true << QStringList{} << true;
        QTest::newRow("down, guide hidden") << int(Qt::Key_Down) << false << true << 2 << true << QStringList{"down"} << true;
        QTest::newRow("down, guide shown") << int(Qt::Key_Down) << true << false << 2 << true << QStringList{} << false;
        QTest::newRow("up, guide hidden") << int(Qt::Key_Up) << false << true << 2 << false << QStringList{} << false;
        QTest::newRow("up, guide shown") << int(Qt::Key_Up) << true << true << 2 << false << QStringList{} << false;
        QTest::newRow("enter, controls shown") << int(Qt::Key_Return) << false << false << 2 << false << QStringList{} << false;
        QTest::newRow("select, guide shown") << int(Qt::Key_Select) << true << false << 2 << true << QStringList{} << false;
        QTest::newRow("other key") << int(Qt::Key_A) << false << false << 2 << false << QStringList{} << false;
    }
    void rootKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, guide);
        QFETCH(bool, handled);
        QFETCH(int, index);
        QFETCH(bool, guideAfter);
        QFETCH(QStringList, focus);
        QFETCH(bool, guideFor10s);
        Screen s(2);
        if (guide)
            s.state->abrirMiniGuiaYCentrar();
        s.focus.clear();
        QCOMPARE(s.state->handleRootKey(key), handled);
        s.scope.scheduler.runPending();
        QCOMPARE(s.state->currentIndex(), index);
        QCOMPARE(s.state->showMiniGuide(), guideAfter);
        QCOMPARE(s.focus, focus);
        QVERIFY(s.state->showControls());
        if (guideFor10s) {
            // The guide's own timer runs 10 s (pointer movement keeps the
            // controls, and with them the guide, from hiding meanwhile).
            for (int i = 0; i < 4; ++i) {
                s.advance(2499);
                s.state->wakeControls();
            }
            s.advance(3);
            QVERIFY(s.state->showMiniGuide());
            s.advance(1);
            QVERIFY(!s.state->showMiniGuide());
        }
    }

    void enterWithControlsHiddenShowsThem()
    {
        Screen s;
        s.advance(3000);
        QVERIFY(!s.state->showControls());
        QVERIFY(s.state->handleRootKey(Qt::Key_Return));
        QVERIFY(s.state->showControls());
        QVERIFY(!s.state->handleRootKey(Qt::Key_Return)); // now activates the focused control
    }

    void downTwice()
    {
        Screen s;
        s.focus.clear();
        QVERIFY(s.state->handleRootKey(Qt::Key_Down));
        QVERIFY(!s.state->handleRootKey(Qt::Key_Down));
        QCOMPARE(s.focus, QStringList{"down"});
        QVERIFY(s.state->showMiniGuide());
    }

    void videoKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("guide");
        QTest::addColumn<bool>("handled");
        QTest::newRow("down") << int(Qt::Key_Down) << false << true;
        QTest::newRow("enter") << int(Qt::Key_Return) << false << true;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << false << true;
        QTest::newRow("select") << int(Qt::Key_Select) << false << true;
        QTest::newRow("down, guide shown") << int(Qt::Key_Down) << true << false;
        QTest::newRow("right") << int(Qt::Key_Right) << false << false;
    }
    void videoKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, guide);
        QFETCH(bool, handled);
        Screen s;
        s.state->onScreenTap(); // controls hidden: the guide lives alone
        if (guide)
            s.state->abrirMiniGuiaYCentrar();
        QCOMPARE(s.state->handleVideoKey(key), handled);
        if (handled) {
            QVERIFY(s.state->showMiniGuide());
            s.advance(9999);
            QVERIFY(s.state->showMiniGuide());
            s.advance(1);
            QVERIFY(!s.state->showMiniGuide());
        }
    }

    void heldKeysAreNotActedOn()
    {
        Screen s(1);
        QVERIFY(s.state->handleRootKey(Qt::Key_Right));
        for (int i = 0; i < 10; ++i) {
            QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_Right, true));
            QVERIFY(!s.state->handleRootKey(Qt::Key_Right, true));
            QVERIFY(!s.state->handleVideoKey(Qt::Key_Down, true));
        }
        QCOMPARE(s.state->currentIndex(), 2);
        QVERIFY(!s.state->showMiniGuide());
    }

    void applicationWideHandlerRestartsTimers()
    {
        Screen s;
        s.state->abrirMiniGuiaYCentrar();
        s.advance(2500);
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_A));
        s.advance(2999);
        QVERIFY(s.state->showControls());
        QVERIFY(s.state->showMiniGuide());
        s.advance(1);
        QVERIFY(!s.state->showControls());
        // Controls hidden: a key restarts nothing.
        s.state->iniciarTemporizadorMiniGuia(10);
        s.advance(9000);
        s.state->handleHardwareKeyEvent(Qt::Key_A);
        s.advance(1000);
        QVERIFY(!s.state->showMiniGuide());
    }

    // --- Full screen ------------------------------------------------------------

    void fullScreenToggleAsksTheWindowFirst()
    {
        Screen s;
        s.state->onFullScreenButton();
        QCOMPARE(linesAfter(QStringLiteral("🔥 CLIC REGISTRADO A LA FUERZA")),
                 (QStringList{"📺 Botón presionado. Consultando estado...", "Estado actual: isFullScreen = false",
                              "⬆️ Expandiendo pantalla"}));
        QCOMPARE(s.scope.windows.calls, (QStringList{"isFullScreen", "setFullScreen(true)"}));
        QVERIFY(s.state->isFullScreen());
        s.scope.windows.calls.clear();
        s.scope.windows.size = QSize(1920, 1080);
        s.state->onVideoDoubleTap();
        QCOMPARE(lines().mid(lines().size() - 3),
                 (QStringList{"📺 Botón presionado. Consultando estado...", "Estado actual: isFullScreen = true",
                              "⬇️ Achicando pantalla"}));
        QCOMPARE(s.scope.windows.calls, (QStringList{"isFullScreen", "setFullScreen(false)", "restoreFromMaximized",
                                                     "setSize(1280x720)", "center"}));
        QVERIFY(!s.state->isFullScreen());
    }

    void fullScreenFailureKeepsTheFlag()
    {
        Screen s;
        s.scope.windows.failOn = QStringLiteral("setFullScreen(true)");
        s.state->toggleFullScreen();
        QVERIFY(lines().last().startsWith(QStringLiteral("❌ Error en el gestor de ventanas: ")));
        QVERIFY(!s.state->isFullScreen());
    }

    void escapeLeavesFullScreenOnlyAfterThePlayerToggled()
    {
        Screen s;
        // Full screen by other means: Escape is not the player's.
        s.scope.windows.fullScreen = true;
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_Escape));
        QVERIFY(s.scope.windows.calls.isEmpty());
        s.scope.windows.fullScreen = false;
        s.state->toggleFullScreen();
        // Through the application-wide filter, as a real key press arrives.
        QWindow window;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QVERIFY(!s.state->isFullScreen());
        QVERIFY(!s.scope.windows.fullScreen);
        QCOMPARE(s.scope.windows.calls.last(), QStringLiteral("center"));
        // Normal window: Escape does nothing.
        s.scope.windows.calls.clear();
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_Escape));
        QVERIFY(s.scope.windows.calls.isEmpty());
    }

    // --- Back ---------------------------------------------------------------------

    void backHidesTheOverlaysThenLeaves()
    {
        Screen s;
        QSignalSpy pops(&s.scope.providers.navigator(), &Navigator::popRequested);
        s.state->handleBack();
        QCOMPARE(lines().last(), QStringLiteral("TV: Ocultando UI (Salida bloqueada)"));
        QVERIFY(!s.state->showControls());
        QCOMPARE(pops.size(), 0);
        s.state->handleBack();
        QCOMPARE(lines().last(), QStringLiteral("TV: Saliendo del reproductor manualmente"));
        QCOMPARE(pops.size(), 1);
        s.state->leave();
        QCOMPARE(pops.size(), 1); // once per screen
    }

    void backInTheErrorStateLeavesAtOnce()
    {
        Screen s;
        QSignalSpy pops(&s.scope.providers.navigator(), &Navigator::popRequested);
        for (int i = 0; i < 4; ++i) {
            s.player().fail(QStringLiteral("Failed to open URL"));
            s.advance(7000);
        }
        QVERIFY(s.state->hasError());
        const int before = int(lines().size());
        s.state->handleBack();
        QCOMPARE(pops.size(), 1);
        QCOMPARE(lines().size(), before);
    }

    // "Reintentar": the channel shown opens again, with the three retries of
    // a first open; a channel that is still dead ends in the error view
    // again, one that came back plays on.
    void retryFromTheErrorView_data()
    {
        QTest::addColumn<bool>("zapFirst");
        QTest::addColumn<bool>("cameBack");
        QTest::newRow("still dead") << false << false;
        QTest::newRow("came back") << false << true;
        QTest::newRow("after a zap, still dead") << true << false;
    }
    void retryFromTheErrorView()
    {
        QFETCH(bool, zapFirst);
        QFETCH(bool, cameBack);
        Screen s;
        if (zapFirst) {
            s.player().startPlayback();
            s.state->zapNext();
            s.advance(7500); // the switch and its window are over
        }
        const QString url = s.url(zapFirst ? 1 : 0);
        // Nothing happens outside the error view.
        const qsizetype openedBefore = s.player().opens.size();
        s.state->retryAfterError();
        QCOMPARE(s.player().opens.size(), openedBefore);

        for (int i = 0; i < 4; ++i) {
            s.player().fail(QStringLiteral("Failed to open URL"));
            s.advance(7000);
        }
        QVERIFY(s.state->hasError());
        QVERIFY(!s.state->showControls());
        const qsizetype opened = s.player().opens.size();
        s.focus.clear();

        s.state->retryAfterError();
        QVERIFY(!s.state->hasError());
        QCOMPARE(s.state->errorMessage(), QString());
        QCOMPARE(s.state->retryCount(), 0);
        QCOMPARE(s.player().opens.size(), opened + 1);
        QCOMPARE(s.player().opens.last().url, url);
        QCOMPARE(s.player().opens.last().headers, PlayerScreenState::streamHttpHeaders());
        QCOMPARE(lines().last(), kUrlLine + maskSecrets(url));
        // As at the first show: controls up, the video's focus, then the
        // overlay group's after the next frame.
        QVERIFY(s.state->showControls());
        QCOMPARE(s.focus, QStringList{"video"});
        s.advance(0);
        QCOMPARE(s.focus, (QStringList{"video", "ui"}));
        // A second press while the channel opens again does nothing.
        s.state->retryAfterError();
        QCOMPARE(s.player().opens.size(), opened + 1);

        if (cameBack) {
            s.player().startPlayback();
            s.advance(60000);
            QVERIFY(!s.state->hasError());
            QCOMPARE(s.player().opens.size(), opened + 1);
            return;
        }
        // The same road as the first open: three retries, then the view.
        for (int i = 0; i < 4; ++i) {
            s.player().fail(QStringLiteral("Failed to open URL"));
            s.advance(7000);
        }
        QVERIFY(s.state->hasError());
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Error de conexión"));
        QCOMPARE(s.player().opens.size(), opened + 4);
        QStringList retries;
        for (const QString &l : linesAfter(QStringLiteral("🔄 Reintentar: abriendo de nuevo el canal"))) {
            if (l.startsWith(QStringLiteral("⚠️ Error de red.")))
                retries.append(l);
        }
        QCOMPARE(retries, (QStringList{kRetryLine.arg(1), kRetryLine.arg(2), kRetryLine.arg(3)}));
    }

    // The screen below learns which channel was showing as the player
    // closed, zaps included.
    void leavingHandsBackThePlayingChannel()
    {
        Screen s(1);
        Navigator &nav = s.scope.providers.navigator();
        QObject below;
        QVariant result;
        QSignalSpy pushed(&nav, &Navigator::pushRequested);
        nav.push(QStringLiteral("PlayerScreen"), {}, &below, [&](const QVariant &r) { result = r; });
        s.state->zapNext();
        s.state->zapNext();
        s.state->leave();
        nav.notifyPopped(pushed[0][2].toInt());
        const QVariantMap closing = result.toMap();
        QCOMPARE(closing.value("streamId").toString(), s.list[3].streamId);
        QCOMPARE(closing.value("index").toInt(), 3);
    }

    // --- Gestures -------------------------------------------------------------------

    void swipes()
    {
        Screen s;
        s.state->onScreenTap(); // everything hidden
        s.focus.clear();
        s.state->onTapLayerSwipe(-300); // not faster than 300
        s.state->onScreenSwipe(-150, false); // no speed reported
        QVERIFY(!s.state->showControls());
        s.state->onTapLayerSwipe(-301);
        QVERIFY(s.state->showControls());
        QVERIFY(s.state->showMiniGuide());
        s.scope.scheduler.runPending();
        QCOMPARE(s.focus, QStringList{"overlay"});
        s.state->onTapLayerSwipe(301);
        QVERIFY(!s.state->showControls());
        QVERIFY(!s.state->showMiniGuide());
        s.state->onScreenSwipe(-101);
        QVERIFY(s.state->showControls());
        QVERIFY(s.state->showMiniGuide());
        s.scope.scheduler.runPending();
        QCOMPARE(s.focus, (QStringList{"overlay", "ui"}));
        s.state->onScreenSwipe(101); // closes the guide only
        QVERIFY(s.state->showControls());
        QVERIFY(!s.state->showMiniGuide());
        // While casting a swipe up does nothing.
        s.scope.cast.setConnected(true);
        s.state->onScreenSwipe(-500);
        s.state->onTapLayerSwipe(-500);
        QVERIFY(!s.state->showMiniGuide());
    }

    // --- Lifecycle --------------------------------------------------------------------

    void lifecycleReaction()
    {
        Screen s;
        AppLifecycle &life = s.scope.providers.lifecycle();
        // Playing: going away pauses, coming back reopens at the live edge.
        s.player().startPlayback();
        life.setState(AppLifecycle::State::Paused);
        QCOMPARE(s.player().calls.last(), QStringLiteral("pause"));
        QCOMPARE(s.state->appLifecycleState(), AppLifecycle::State::Paused);
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada desde Background: Reconectando reproductor LOCAL"));
        QCOMPARE(s.player().openedUrls().last(), s.url(0));
        QCOMPARE(s.player().opens.last().headers.value(QStringLiteral("User-Agent")), QStringLiteral("IPTVSmartersPro"));
        // Still playing on return (picture-in-picture): nothing to do.
        s.player().startPlayback();
        life.setState(AppLifecycle::State::Inactive);
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada desde PiP: El video ya está corriendo, no hacer nada."));
        // A connected Cast session: ignored.
        life.setState(AppLifecycle::State::Paused);
        CastSession connected;
        connected.state = CastConnectionState::Connected;
        s.scope.cast.session = connected; // not reported to the screen
        const qsizetype opens = s.player().opens.size();
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada: Cast activo. Ignorando."));
        QCOMPARE(s.player().opens.size(), opens);
    }

    void lifecycleWithNothingOpened()
    {
        Screen s(-1);
        s.scope.clearSession();
        s.begin(PlayerTestScope::args(s.list[0], s.list));
        const int before = int(lines().size());
        s.scope.providers.lifecycle().setState(AppLifecycle::State::Paused);
        s.scope.providers.lifecycle().setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().size(), before);
        QVERIFY(s.player().opens.isEmpty());
    }

    // --- Cast ---------------------------------------------------------------------------

    void castAddressConversion_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("ts") << "http://h/live/u/p/1.ts" << "http://h/live/u/p/1.m3u8";
        QTest::newRow("upper case") << "http://h/LIVE/u/p/1.TS" << "http://h/LIVE/u/p/1.m3u8";
        QTest::newRow("query after ts") << "http://h/live/u/p/1.ts?x=1" << "http://h/live/u/p/1.ts?x=1";
        QTest::newRow("already hls") << "http://h/live/u/p/1.m3u8" << "http://h/live/u/p/1.m3u8";
    }
    void castAddressConversion()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(PlayerScreenState::castAddress(in), out);
    }

    void castSessionConnectsAndDrops()
    {
        Screen s;
        s.scope.cast.setMediaStatus(CastMediaStatus{CastPlayerState::Idle, QStringLiteral("ERROR")});
        QCOMPARE(lines().last(), QStringLiteral("CAST CAÍDO -> Razón: ERROR"));
        // Connected: the local player stops and the channel goes to the TV.
        s.scope.cast.setConnected(true);
        QVERIFY(s.state->isCasting());
        QVERIFY(s.player().calls.contains(QStringLiteral("stop")));
        QVERIFY(lines().contains(QStringLiteral("CAST: Canal conectado. Enviando a la TV forzosamente...")));
        QCOMPARE(lines().last(), QStringLiteral("CAST: Enviando URL HLS limpia: ")
                                     + maskSecrets(PlayerScreenState::castAddress(s.url(0))));
        QCOMPARE(s.scope.cast.loads.size(), 1);
        QVERIFY(!s.scope.cast.loads[0].hasMetadata);
        QCOMPARE(s.scope.cast.loads[0].contentType, QStringLiteral("application/x-mpegurl"));
        QCOMPARE(s.scope.cast.loads[0].streamType, QStringLiteral("live"));
        QCOMPARE(s.scope.cast.loads[0].contentUrl, QUrl(s.scope.cast.loads[0].contentId));
        // Errors while casting are ignored.
        s.player().fail(QStringLiteral("Failed to open URL"));
        QVERIFY(!lines().contains(QStringLiteral("❌ ERROR EN STREAM: Failed to open URL")));
        // Dropped in the foreground with the same media loaded: play again.
        s.scope.cast.setConnected(false);
        QVERIFY(!s.state->isCasting());
        QCOMPARE(lines().last(),
                 QStringLiteral("CAST: Conexión con Chromecast caída en primer plano. Reanudando en móvil..."));
        QCOMPARE(s.player().calls.mid(s.player().calls.size() - 2), (QStringList{"volume 100", "play"}));
        // Dropped while another address is loaded: reopened 500 ms later.
        s.scope.cast.setConnected(true);
        s.state->zapNext();
        s.scope.cast.setConnected(false);
        s.advance(500);
        QCOMPARE(s.player().openedUrls().last(), s.url(1));
        // In the background: the local player stays silent.
        s.scope.cast.setConnected(true);
        s.scope.providers.lifecycle().setState(AppLifecycle::State::Paused);
        const qsizetype calls = s.player().calls.size();
        s.scope.cast.setConnected(false);
        QCOMPARE(lines().last(), QStringLiteral(
            "CAST: Conexión con Chromecast caída en background/sistema. Manteniendo silencio local."));
        QCOMPARE(s.player().calls.size(), calls);
    }

    void castFailuresEndCasting()
    {
        Screen s;
        s.scope.cast.loadError = QStringLiteral("sin respuesta");
        s.scope.cast.setConnected(true);
        QCOMPARE(lines().last(), QStringLiteral("CAST ERROR: sin respuesta"));
        QVERIFY(!s.state->isCasting());
        QCOMPARE(s.player().calls.count(QStringLiteral("play")), 0); // not restarted
        // Nothing to cast.
        s.scope.clearSession();
        s.state->iniciarCast(QString());
        QCOMPARE(lines().last(), QStringLiteral("CAST ERROR: La URL del canal está vacía"));
    }

    void castStopRequestSwallowsOneConnectedReport()
    {
        Screen s;
        PlayerScreenState::setCastStopRequested(true);
        s.scope.cast.setConnected(true);
        QVERIFY(!s.state->isCasting());
        QVERIFY(!PlayerScreenState::castStopRequested());
        s.scope.cast.setConnected(true);
        QVERIFY(s.state->isCasting());
        s.state->teardown();
        QVERIFY(!s.state->isCasting());
        QCOMPARE(lines().last(), kDisposed);
    }
};

QTEST_MAIN(PlayerScreenStateTest)
#include "tst_player_screen_state.moc"
