// The channel switcher over a real stream supervisor and a fake media
// player: the channel position, zapping, guide choices, the opening rules and
// replaced arguments, on the manual clock.
#include "core/platform/log.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "support/log_guard.h"
#include "support/player_log_lines.h"
#include "support/player_parts.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvo;
using namespace orvo::test;

namespace {

// Channels "1".."count", the switcher set up on `index` and the first
// channel opened, as the screen's start does it.
struct Rig {
    // With a negative index nothing is opened, so a test can connect its spies first and then call
    // begin with its own arguments; runFirstLoad false leaves the first load queued on the manual
    // clock until the test runs the scheduler itself.
    explicit Rig(int index = 0, int count = 5, bool runFirstLoad = true)
    {
        list = TestScope::channels(count);
        // list.value gives a default channel for an index outside the list instead of failing, but
        // the guard keeps -1 for the unopened case.
        if (index >= 0)
            begin(TestScope::args(list.value(index), list).value<PlaybackArgs>(), runFirstLoad);
    }
    void begin(const PlaybackArgs &args, bool runFirstLoad = true) { parts.openFirstChannel(args, runFirstLoad); }
    FakeMediaPlayer &player() { return *scope.player(); }
    void advance(qint64 ms) { scope.scheduler.advance(ms); }
    // The address comes from the channel's streamId through the scope, the same way the switcher
    // builds it, so the two compare equal.
    QString url(int index) { return scope.url(list.value(index).streamId); }

    // Members are built in declaration order: scope comes first so parts can take it, and the
    // references after parts bind to parts' own members.
    TestScope scope{kTestServer};
    PlayerParts parts{scope};
    MountedContext &mounted = parts.mounted;
    StreamSupervisor &supervisor = parts.supervisor;
    ChannelSwitcher &switcher = parts.switcher;
    LiveStreamList list;
};

// Counts whole-line matches, for checks that a log line appears an exact number of times.
int countOf(const QStringList &lines, const QString &line) { return int(lines.count(line)); }

} // namespace

class TestChannelSwitcher : public QObject
{
    Q_OBJECT

    PasswordFreeLog m_log{TestScope::kPassword};
    // Only the lines logged since this test's init, as m_log is started and finished around each
    // test.
    QStringList lines() const { return m_log->lines(); }

private slots:
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // --- Channel position ----------------------------------------------------

    void channelPositionAtFirstShow_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("emptyLogged");
        // Expected outcomes: an id missing from the list falls back to index 0, a repeated id
        // resolves to its first match (index 1, not 2), and an empty list still yields one channel
        // and logs the warning.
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
        // Built without a first channel so the channelsChanged spy exists before begin delivers
        // the list.
        Rig r(-1);
        QSignalSpy listChanged(&r.switcher, &ChannelSwitcher::channelsChanged);
        LiveStreamList list;
        for (const QString &id : ids)
            list.append(TestScope::channel(id));
        r.begin(PlaybackArgs(TestScope::channel(chosen), list));
        // The list is announced exactly once, even when it was empty.
        QCOMPARE(listChanged.size(), 1);
        QCOMPARE(r.switcher.currentIndex(), index);
        QCOMPARE(r.switcher.channelCount(), count);
        QCOMPARE(r.switcher.model()->rowCount(), count);
        QCOMPARE(lines().contains(QStringLiteral("⚠️ PlayerScreen: La lista de canales secundaria está vacía.")),
                 emptyLogged);
        // With an empty list the chosen channel itself is opened; otherwise the one at the
        // resolved index, so "9" absent from 1..3 opens "1".
        const QString first = emptyLogged ? chosen : ids.value(index);
        QCOMPARE(r.player().openedUrls(), QStringList{r.scope.url(first)});
        if (emptyLogged) {
            // With one channel, zapping does nothing either way.
            r.switcher.zapToNext();
            r.switcher.zapToPrevious();
            // 3000 ms is well past the 500 ms switch pause, so any open a zap had queued would
            // have happened.
            r.advance(3000);
            QCOMPARE(r.player().opens.size(), 1);
        }
    }

    void replacedArguments()
    {
        Rig r;
        QSignalSpy listChanged(&r.switcher, &ChannelSwitcher::channelsChanged);
        // Same channel by address: nothing.
        r.switcher.replaceArgs(PlaybackArgs(r.list[0], TestScope::channels(2)));
        r.advance(3000);
        QCOMPARE(r.switcher.channelCount(), 5);
        QCOMPARE(r.player().opens.size(), 1);
        QCOMPARE(listChanged.size(), 0);
        // Another channel: new list and index, loaded 500 ms later.
        LiveStreamList other{TestScope::channel("7"), TestScope::channel("8")};
        r.switcher.replaceArgs(PlaybackArgs(other[1], other));
        QCOMPARE(listChanged.size(), 1);
        QCOMPARE(r.switcher.channelCount(), 2);
        QCOMPARE(r.switcher.currentIndex(), 1);
        QVERIFY(!lines().contains(QStringLiteral("⚠️ PlayerScreen: La lista de canales secundaria está vacía.")));
        // The pause is exactly 500 ms: at 499 ms nothing has opened, one more millisecond opens
        // channel "8".
        r.advance(499);
        QCOMPARE(r.player().opens.size(), 1);
        r.advance(1);
        QCOMPARE(r.player().openedUrls().last(), r.scope.url("8"));
    }

    // --- Opening -----------------------------------------------------------------

    void openStreamRules()
    {
        Rig r;
        const QString two = r.url(1);
        // openStream also waits the 500 ms pause before the player is told to open.
        r.switcher.openStream(two);
        r.advance(499);
        QCOMPARE(r.player().opens.size(), 1);
        r.advance(1);
        QCOMPARE(r.player().openedUrls().last(), two);
        QVERIFY(r.supervisor.isOpening());
        // Same address still opening: nothing.
        r.switcher.openStream(two);
        r.advance(3000);
        QCOMPARE(r.player().opens.size(), 2);
        // Playing: nothing either; with forceReopen it opens again 500 ms later.
        r.player().startPlayback();
        QVERIFY(!r.supervisor.isOpening());
        r.switcher.openStream(two);
        r.advance(3000);
        QCOMPARE(r.player().opens.size(), 2);
        r.switcher.openStream(two, true);
        r.advance(500);
        QCOMPARE(r.player().opens.size(), 3);
        // Casting: nothing, even forced.
        r.mounted.context.setCasting(true);
        r.switcher.openStream(r.url(2), true);
        r.advance(3000);
        QCOMPARE(r.player().opens.size(), 3);
    }

    void overlappingSwitchesOpenInOrder()
    {
        Rig r;
        // Three zaps 100 ms apart each keep their own 500 ms pause, so the opens land at 500, 600
        // and 700 ms, in order, and none is dropped.
        r.switcher.zapToNext();
        r.advance(100);
        r.switcher.zapToNext();
        r.advance(100);
        r.switcher.zapToNext();
        QCOMPARE(r.player().opens.size(), 1);
        r.advance(300); // 500 ms after the first
        QCOMPARE(r.player().openedUrls().last(), r.url(1));
        r.advance(100);
        QCOMPARE(r.player().openedUrls().last(), r.url(2));
        r.advance(100);
        QCOMPARE(r.player().openedUrls(), (QStringList{r.url(0), r.url(1), r.url(2), r.url(3)}));
        QCOMPARE(r.switcher.currentIndex(), 3);
        // Every switch reuses the one player instance rather than creating another.
        QCOMPARE(r.scope.created.size(), 1);
        QCOMPARE(countOf(lines(), player_lines::kSoftZap), 3);
    }

    void aSelectionDuringTheFirstLoadWaitsForIt()
    {
        // The first load is left pending, so the hook below runs in the middle of the player's
        // set-up.
        Rig r(0, 5, false);
        bool once = false;
        // Runs on every property set during set-up; the once flag limits the nested selection to
        // the first "profile" property.
        r.player().propertyHook = [&](const QString &name, const QString &) {
            if (name == QLatin1String("profile") && !once) {
                once = true;
                // A selection whose pause ends while the set-up still waits.
                r.switcher.selectChannel(3);
                r.advance(500);
            }
            return true;
        };
        r.scope.scheduler.runPending();
        QCOMPARE(r.scope.created.size(), 1);
        QCOMPARE(r.player().properties.size(), 18);
        // The selection's open waits for the first load: channel 1 opens first, then channel 4,
        // and the lines below show the first address was logged before the soft zap.
        QCOMPARE(r.player().openedUrls(), (QStringList{r.url(0), r.url(3)}));
        QCOMPARE(r.switcher.currentIndex(), 3);
        QCOMPARE(r.supervisor.lastPlayingUrl(), r.url(3));
        const QStringList all = lines();
        QVERIFY(all.indexOf(player_lines::kUrl + maskSecrets(r.url(0))) < all.indexOf(player_lines::kSoftZap));
    }

    // --- Zapping -----------------------------------------------------------------

    void zapStopsAtBothEnds_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("next");
        // With five channels index 4 is the last, so Right has nowhere to go, just as Left does on
        // index 0.
        QTest::newRow("right on the last") << 4 << true;
        QTest::newRow("left on the first") << 0 << false;
    }
    void zapStopsAtBothEnds()
    {
        QFETCH(int, start);
        QFETCH(bool, next);
        Rig r(start);
        QSignalSpy zapped(&r.switcher, &ChannelSwitcher::zapped);
        // A zap blocked at an end must not refresh the mounted context either.
        const int refreshes = r.mounted.refreshes;
        next ? r.switcher.zapToNext() : r.switcher.zapToPrevious();
        QCOMPARE(r.mounted.refreshes, refreshes);
        r.advance(3000);
        QCOMPARE(r.switcher.currentIndex(), start);
        QCOMPARE(r.player().opens.size(), 1);
        QCOMPARE(zapped.size(), 0);
    }

    void zapOpensTheNextChannelAfterThePauseAndHoldsTheGate()
    {
        Rig r(2);
        QSignalSpy zapped(&r.switcher, &ChannelSwitcher::zapped);
        // One failed open counts a retry, so the zap below can be seen resetting it to 0.
        r.player().fail(QStringLiteral("Failed to open URL")); // a retry counted
        QCOMPARE(r.supervisor.retryCount(), 1);
        r.switcher.zapToPrevious();
        QCOMPARE(r.switcher.currentIndex(), 1);
        QCOMPARE(r.switcher.channelName(), QStringLiteral("Canal 2"));
        QCOMPARE(r.supervisor.retryCount(), 0);
        QCOMPARE(zapped.size(), 1);
        // The switching gate is held from the zap itself, before the 500 ms pause has opened
        // anything.
        QVERIFY(r.supervisor.isSwitchingChannel());
        r.advance(500);
        QCOMPARE(r.player().openedUrls().last(), r.url(1));
        // 500 + 1999 = 2499 ms after the zap the gate is still held; it drops at 2500 ms, i.e.
        // 2000 ms after the open.
        r.advance(1999);
        QVERIFY(r.supervisor.isSwitchingChannel());
        r.advance(1);
        QVERIFY(!r.supervisor.isSwitchingChannel());
    }

    void switchingSilencesErrorsAndEnds()
    {
        Rig r;
        r.player().startPlayback();
        r.switcher.zapToNext();
        // Marks where the log stood after the zap, so only lines written from then on are
        // compared.
        const int before = int(lines().size());
        // Failures, a cut and a completion inside the switching window log nothing and reopen
        // nothing; only the soft zap and the new address appear.
        r.player().fail(QStringLiteral("Failed to open URL"));
        r.player().cut();
        r.advance(500); // the open
        r.player().startPlayback();
        r.advance(1999);
        r.player().fail(QStringLiteral("Failed to open URL"));
        r.player().setCompleted(true);
        QVERIFY(r.supervisor.isSwitchingChannel());
        QCOMPARE(lines().mid(before), (QStringList{player_lines::kSoftZap, player_lines::kUrl + maskSecrets(r.url(1))}));
        r.advance(1);
        QVERIFY(!r.supervisor.isSwitchingChannel());
        // Nothing queued during the window fires later: five more seconds still show just the two
        // opens.
        r.advance(5000);
        QCOMPARE(r.player().opens.size(), 2);
        r.player().fail(QStringLiteral("Failed to open URL"));
        // Once the window is over a failure is handled again, and the retry count restarts at 1
        // because the zap reset it.
        QCOMPARE(lines().last(), player_lines::kRetry.arg(1));
    }

    void zapStartsTheNewChannelWithSound()
    {
        Rig r;
        // An audio-kind failure turns the sound off; the zap must turn it back on.
        r.player().fail(QStringLiteral("audio device"), PlayerError::Kind::Audio);
        QVERIFY(r.supervisor.audioDisabled());
        r.switcher.zapToNext();
        QVERIFY(!r.supervisor.audioDisabled());
        // The player itself is given its sound back (it keeps the track
        // choice of the last channel), before the new channel opens.
        QCOMPARE(r.player().calls.mid(r.player().calls.lastIndexOf(QStringLiteral("audio no"))),
                 (QStringList{"audio no", "audio auto"}));
        r.advance(ChannelSwitcher::kSwitchPauseMs);
        QCOMPARE(r.player().calls.last(), QStringLiteral("open ") + r.url(1));
    }

    // From the zap, the window of the switch comes first: about 5 s more.
    void deadChannelAfterAZapReachesTheErrorView()
    {
        Rig r;
        r.player().startPlayback();
        r.switcher.zapToNext();
        // failEveryOpen fails each open the player makes and returns the clock time at which
        // hasError became true, or a negative value if it never did.
        const qint64 errorAt = failEveryOpen(r.scope, r.player(), 1, [&] { return r.supervisor.hasError(); });
        QVERIFY2(errorAt >= 0, "the dead channel never reached the error view");
        QVERIFY2(errorAt < 30000, qPrintable(QString::number(errorAt)));
        // The retry limit is reached once: the third retry is logged a single time before the
        // error view.
        QCOMPARE(countOf(lines(), player_lines::kRetry.arg(3)), 1);
    }

    void zapWithoutAddressMovesTheIndexOnly()
    {
        Rig r;
        QSignalSpy zapped(&r.switcher, &ChannelSwitcher::zapped);
        // Without a session there is no address, so the zap only moves the index: nothing opens
        // and zapped is not emitted.
        r.scope.clearSession();
        r.switcher.zapToNext();
        r.advance(3000);
        QCOMPARE(r.switcher.currentIndex(), 1);
        QCOMPARE(r.player().opens.size(), 1);
        QCOMPARE(zapped.size(), 0);
    }

    void zapWhileCastingGoesToTheReceiver()
    {
        Rig r;
        QSignalSpy cast(&r.switcher, &ChannelSwitcher::castSwitchRequested);
        QSignalSpy zapped(&r.switcher, &ChannelSwitcher::zapped);
        // While casting, the zap is sent to the receiver with the address and name, lastPlayingUrl
        // follows, and zapped is still emitted.
        r.mounted.context.setCasting(true);
        r.switcher.zapToNext();
        r.advance(3000);
        QCOMPARE(r.player().opens.size(), 1); // the local player stays stopped
        QCOMPARE(r.supervisor.lastPlayingUrl(), r.url(1));
        QCOMPARE(cast.size(), 1);
        QCOMPARE(cast.first().at(0).toString(), r.url(1));
        QCOMPARE(cast.first().at(1).toString(), QStringLiteral("Canal 2"));
        QCOMPARE(zapped.size(), 1);
    }

    // --- Guide choices -------------------------------------------------------------

    void selection()
    {
        Rig r;
        QStringList events;
        // Records the order of the two signals, to show settled only comes after started and the
        // open.
        connect(&r.switcher, &ChannelSwitcher::selectionStarted, this, [&] { events << "started"; });
        connect(&r.switcher, &ChannelSwitcher::selectionSettled, this, [&] { events << "settled"; });
        // The channel already playing: logged, nothing else.
        r.switcher.selectChannel(0);
        QCOMPARE(lines().last(), QStringLiteral("El canal Canal 1 ya se está reproduciendo. Ignorando."));
        // Out of range: nothing.
        r.switcher.selectChannel(5);
        r.switcher.selectChannel(-1);
        QVERIFY(events.isEmpty());
        // Another one: opened 500 ms later, settled after the open.
        r.switcher.selectChannel(3);
        QCOMPARE(lines().last(), QStringLiteral("Modo Local: Cambiando canal a: Canal 4"));
        QCOMPARE(r.switcher.currentIndex(), 3);
        // The index and the last playing address change at once; only the player's open waits for
        // the pause.
        QCOMPARE(r.supervisor.lastPlayingUrl(), r.url(3));
        QCOMPARE(events, QStringList{"started"});
        QVERIFY(r.supervisor.isSwitchingChannel());
        r.advance(499);
        QCOMPARE(r.player().opens.size(), 1);
        r.advance(1);
        QCOMPARE(r.player().openedUrls().last(), r.url(3));
        // Settled fires with the open at 500 ms; the switching gate stays held until 2000 ms after
        // it.
        QCOMPARE(events, (QStringList{"started", "settled"}));
        r.advance(2000);
        QVERIFY(!r.supervisor.isSwitchingChannel());
        // A selection neither marks an open nor brings the sound back.
        QVERIFY(!r.supervisor.isOpening());
    }

    void selectionWhileCastingSettlesAtOnce()
    {
        Rig r;
        QSignalSpy cast(&r.switcher, &ChannelSwitcher::castSwitchRequested);
        QSignalSpy settled(&r.switcher, &ChannelSwitcher::selectionSettled);
        r.mounted.context.setCasting(true);
        // When casting, the selection is sent to the receiver and settles at once, with no pause
        // and no local open.
        r.switcher.selectChannel(2);
        QCOMPARE(lines().last(), QStringLiteral("Modo Cast: Enviando canal a TV: Canal 3"));
        QCOMPARE(cast.size(), 1);
        QCOMPARE(cast.first().at(1).toString(), QStringLiteral("Canal 3"));
        QCOMPARE(settled.size(), 1);
        r.advance(3000);
        QCOMPARE(r.player().opens.size(), 1);
    }

    void selectionPauseEndsWithTheScreen()
    {
        Rig r;
        r.switcher.selectChannel(2);
        // Unmounting before the 500 ms pause ends cancels the pending open.
        r.mounted.context.setMounted(false);
        r.advance(3000);
        QCOMPARE(r.player().opens.size(), 1);
    }
};

QTEST_MAIN(TestChannelSwitcher)
#include "tst_channel_switcher.moc"
