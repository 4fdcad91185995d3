// Catch-up mode of the player screen, on the manual clock with a fake media
// player: the programme's address opens instead of the live one; the keys
// pause, resume and seek within the programme; a cut reopens where playback
// was, not at the start; the end offers what follows; Back and "En directo"
// return to the live channel. Against the local portal (real HTTP): an
// address the portal answers 404 gets the other form once, then "Este
// programa ya no está disponible".
#include "features/player/presentation/screens/player_screen/catch_up_playback.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "portal/guide/full_guide.h"
#include "portal/portal_providers.h"
#include "support/log_guard.h"
#include "support/test_scope.h"

#include <QDateTime>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace orvo;
using namespace orvo::test;

namespace {
constexpr qint64 kMin = 60 * 1000;
constexpr qint64 kT0 = TestScope::kWallClockStart; // 20:00 UTC

// A 30-minute programme that ended an hour before the clock's start.
const CatchUpProgramme kProgramme{QStringLiteral("Documental"), kT0 - 90 * kMin, kT0 - 60 * kMin};
} // namespace

class CatchUpPlaybackTest : public QObject
{
    Q_OBJECT

    struct Screen {
        explicit Screen(const QString &server = kTestServer, const CatchUpProgramme &programme = kProgramme,
                        int index = 1)
            : scope(server)
        {
            // The local portal's zone, as its login answer gives it.
            scope.prefs->setRaw("orvo_auth_time_zone", nlohmann::json{{"timezone", "Europe/Madrid"}});
            list = TestScope::channels(3);
            for (LiveStream &c : list) {
                c.hasArchive = true;
                c.archiveDays = 3;
            }
            state = std::make_unique<PlayerScreenState>();
            scope.install(*state);
            PlaybackArgs args(list[index], list);
            args.catchUp = programme;
            state->catchUpPlayback().setWallClock([this] { return scope.wallClockMs(); });
            state->start(QVariant::fromValue(args));
            scope.scheduler.runPending();
        }
        FakeMediaPlayer &player() { return *scope.player(); }
        CatchUpPlayback &catchUp() { return state->catchUpPlayback(); }
        // Playback has reached `seconds`, and the screen has looked.
        void playAt(double seconds)
        {
            if (!player().isPlaying())
                player().startPlayback();
            player().position = seconds;
            scope.scheduler.advance(CatchUpPlayback::kPositionPollMs);
        }
        TestScope scope;
        LiveStreamList list;
        std::unique_ptr<PlayerScreenState> state;
    };

    PasswordFreeLog m_log{TestScope::kPassword};

private slots:
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    void opensTheProgrammeNotTheChannel()
    {
        Screen s;
        QVERIFY(s.catchUp().active());
        QCOMPARE(s.player().openedUrls().size(), 1);
        QCOMPARE(s.player().openedUrls().first(), s.catchUp().address().url);
        QVERIFY(s.catchUp().address().url.contains("/timeshift/demo/"));
        QCOMPARE(s.catchUp().title(), QString("Documental"));
        QVERIFY(s.catchUp().timelineShown());
    }

    void keys_data()
    {
        QTest::addColumn<double>("at");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("calls"); // the player's, after the keys

        QTest::newRow("right: 10 s ahead") << 60.0 << QList<int>{Qt::Key_Right} << QStringList{"seek 70"};
        QTest::newRow("left: 10 s back") << 60.0 << QList<int>{Qt::Key_Left} << QStringList{"seek 50"};
        QTest::newRow("presses add up before playback reports")
            << 60.0 << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right} << QStringList{"seek 70", "seek 80", "seek 90"};
        QTest::newRow("up and page up: a minute ahead")
            << 60.0 << QList<int>{Qt::Key_Up, Qt::Key_PageUp} << QStringList{"seek 120", "seek 180"};
        QTest::newRow("down and page down: a minute back")
            << 150.0 << QList<int>{Qt::Key_Down, Qt::Key_PageDown} << QStringList{"seek 90", "seek 30"};
        QTest::newRow("never before the start") << 5.0 << QList<int>{Qt::Key_Left} << QStringList{"seek 0"};
        QTest::newRow("never past the end") << 1795.0 << QList<int>{Qt::Key_Up} << QStringList{"seek 1799"};
        QTest::newRow("space pauses and resumes")
            << 60.0 << QList<int>{Qt::Key_Space, Qt::Key_Space} << QStringList{"pause", "play"};
        QTest::newRow("enter pauses") << 60.0 << QList<int>{Qt::Key_Return} << QStringList{"pause"};
    }
    void keys()
    {
        QFETCH(double, at);
        QFETCH(QList<int>, keys);
        Screen s;
        s.playAt(at);
        const qsizetype before = s.player().calls.size();
        for (int key : keys)
            QVERIFY(s.state->handleHardwareKeyEvent(key));
        QTEST(s.player().calls.mid(before), "calls");
        // Nothing zapped: the programme still plays.
        QCOMPARE(s.player().opens.size(), 1);
        QCOMPARE(s.state->currentIndex(), 1);
    }

    void timelineShowsPositionAndHides()
    {
        Screen s;
        s.playAt(15 * 60);
        QCOMPARE(s.catchUp().progress(), 0.5);
        QCOMPARE(s.catchUp().positionText(), QDateTime::fromMSecsSinceEpoch(kProgramme.startMs + 15 * kMin)
                                                  .toString("HH:mm:ss"));
        s.scope.scheduler.advance(CatchUpPlayback::kHideTimelineMs);
        QVERIFY(!s.catchUp().timelineShown());
        s.state->handleHardwareKeyEvent(Qt::Key_Right);
        QVERIFY(s.catchUp().timelineShown());
        // Paused, it stays.
        s.state->handleHardwareKeyEvent(Qt::Key_Space);
        s.scope.scheduler.advance(10 * CatchUpPlayback::kHideTimelineMs);
        QVERIFY(s.catchUp().timelineShown());
    }

    // A cut is reconnected after the usual 2 s, at the position reached.
    void cutReopensAtThePositionReached()
    {
        Screen s;
        s.playAt(600);
        s.scope.scheduler.advance(6000); // out of the fast-start window
        s.player().cut();
        s.scope.scheduler.advance(StreamSupervisor::kReconnectDelayMs);
        QCOMPARE(s.player().opens.size(), 2);
        QCOMPARE(s.player().opens.last().url, s.catchUp().address().url);
        QCOMPARE(s.player().opens.last().startSeconds, 600.0);
        // A second cut before playback reported anew: still there.
        s.player().startPlayback();
        s.scope.scheduler.advance(6000);
        s.player().cut();
        s.scope.scheduler.advance(StreamSupervisor::kReconnectDelayMs);
        QCOMPARE(s.player().opens.last().startSeconds, 600.0);
    }

    // The end of the programme is not a cut: nothing reopens, what follows
    // is offered and Enter plays it from the archive.
    void endOffersTheNextProgramme()
    {
        Screen s;
        s.playAt(1795);
        s.scope.scheduler.advance(6000);
        // The guide knows what follows (asked once the stream plays).
        FullGuide &guide = s.scope.providers.read(fullGuideProvider);
        guide.setDemand(this, FullGuide::Priority::Focused, {"2"});
        s.scope.scheduler.advance(1000);
        QVERIFY(s.scope.fullGuides.answer(
            "2", GuideListings{{"Documental", "", kProgramme.startMs, kProgramme.endMs, true},
                               {"Noticias", "", kProgramme.endMs, kProgramme.endMs + 30 * kMin, true}}));
        s.player().cut();
        s.scope.scheduler.advance(StreamSupervisor::kReconnectDelayMs * 3);
        QCOMPARE(s.player().opens.size(), 1);
        QVERIFY(s.catchUp().ended());
        QCOMPARE(s.catchUp().nextTitle(), QString("Noticias"));
        QVERIFY(s.state->handleHardwareKeyEvent(Qt::Key_Return));
        QCOMPARE(s.player().opens.size(), 2);
        QCOMPARE(s.catchUp().title(), QString("Noticias"));
        QCOMPARE(s.player().opens.last().url, s.catchUp().address().url);
        QVERIFY(!s.catchUp().ended());
    }

    void backAndLiveReturnToTheChannel_data()
    {
        QTest::addColumn<bool>("viaButton");
        QTest::newRow("Back") << false;
        QTest::newRow("En directo") << true;
    }
    void backAndLiveReturnToTheChannel()
    {
        QFETCH(bool, viaButton);
        Screen s;
        s.playAt(60);
        if (viaButton)
            s.state->goLive();
        else
            s.state->handleBack();
        QVERIFY(!s.catchUp().active());
        QVERIFY(s.state->mounted());
        QCOMPARE(s.player().opens.last().url, s.scope.url("2"));
        QCOMPARE(s.player().opens.last().startSeconds, 0.0);
        // Live again: Right zaps, as ever.
        s.player().startPlayback();
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_Right));
    }

    // A programme that cannot be played from /timeshift/ (404) gets one try
    // of timeshift.php; when that fails too, the archive no longer holds it.
    void notAvailableAfterTheFallback_data()
    {
        QTest::addColumn<QStringList>("portalArgs");
        QTest::addColumn<qint64>("agoMs"); // how long ago the programme ended
        QTest::addColumn<bool>("fallbackServes");
        const QStringList account{"--password", TestScope::kPassword};
        QTest::newRow("older than the archive: both forms 404") << account << 5 * 24 * 60 * kMin << false;
        QTest::newRow("a portal of the other form: it serves")
            << account + QStringList{"--timeshift-php-only"} << 60 * kMin << true;
    }
    void notAvailableAfterTheFallback()
    {
        QFETCH(QStringList, portalArgs);
        QFETCH(qint64, agoMs);
        QFETCH(bool, fallbackServes);
        FakePortal portal(portalArgs);
        QVERIFY(portal.isRunning());
        // On the real clock: the portal judges the archive by it.
        const qint64 end = (QDateTime::currentMSecsSinceEpoch() - agoMs) / (4 * kMin) * 4 * kMin;
        const CatchUpProgramme programme{"Archivo", end - 4 * kMin, end};
        Screen s(portal.baseUrl(), programme, 0); // channel 1 keeps 3 days
        const QString first = s.catchUp().address().url;
        s.player().fail("Failed to open " + first);
        s.player().setCompleted(true);
        QTRY_COMPARE_WITH_TIMEOUT(s.player().opens.size(), 2, 15000);
        QCOMPARE(s.player().opens.last().url, s.catchUp().address().fallbackUrl);
        QVERIFY(!s.catchUp().unavailable());
        if (fallbackServes) {
            s.player().startPlayback();
            QVERIFY(!s.catchUp().unavailable());
            QVERIFY(!s.state->hasError());
        } else {
            s.player().fail("Failed to open " + s.catchUp().address().fallbackUrl);
            s.player().setCompleted(true);
            QTRY_VERIFY_WITH_TIMEOUT(s.catchUp().unavailable(), 15000);
            QCOMPARE(s.catchUp().unavailableText(), QString::fromUtf8("Este programa ya no está disponible"));
            // Nothing retries meanwhile.
            s.scope.scheduler.advance(20000);
            QCOMPARE(s.player().opens.size(), 2);
            QVERIFY(!s.state->hasError());
        }
    }
};

QTEST_MAIN(CatchUpPlaybackTest)
#include "tst_catch_up_playback.moc"
