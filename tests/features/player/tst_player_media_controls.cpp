// The player screen as the desktop's media controls and the keyboard's
// media keys drive it, and "Audio y subtítulos": the list, a choice, its
// memory per channel and account, and video-only mode winning over it. A
// fake player and the manual clock; the same on real libmpv and a real bus
// is in tst_player_tracks and tst_mpris_player.
#include "core/platform/log.h"
#include "core/platform/mpris_service.h"
#include "core/providers/platform_providers.h"
#include "features/player/domain/track_choices.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/player_media_session.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "features/player/presentation/screens/player_screen/track_list_model.h"
#include "support/log_guard.h"
#include "support/player_parts.h"
#include "support/test_scope.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvo;
using namespace orvo::test;

Q_DECLARE_METATYPE(MediaSession::Status)

namespace {

using Status = MediaSession::Status;

QVariantMap entry(int id, const char *type, const char *lang = nullptr, bool selected = false)
{
    QVariantMap m{{"id", id}, {"type", type}, {"selected", selected}};
    if (lang)
        m.insert("lang", lang);
    return m;
}

// Spanish and English sound, Spanish subtitles; `audio` plays, `subtitle`
// shows (0: none).
QVariantList multiTrack(int audio = 1, int subtitle = 0)
{
    return {entry(1, "video", nullptr, true), entry(1, "audio", "spa", audio == 1), entry(2, "audio", "eng", audio == 2),
            entry(1, "sub", "spa", subtitle == 1)};
}

// One player screen over five channels ("1".."5", channel 2 with a logo),
// playing `index` on a fake player (or only opening it).
struct Screen {
    explicit Screen(TestScope &scope, int index = 1, bool plays = true) : scope(scope)
    {
        list = TestScope::channels(5);
        list[1].streamIcon = QStringLiteral("http://127.0.0.1:9/logos/2.png");
        state = std::make_unique<PlayerScreenState>();
        scope.install(*state);
        state->start(TestScope::args(list.value(index), list));
        scope.scheduler.runPending();
        player = scope.player();
        if (plays)
            player->startPlayback();
    }
    PlayerMediaSession &session() { return state->mediaSession(); }
    TrackListModel &tracks() { return *static_cast<TrackListModel *>(state->tracks()); }
    QString url(int index) { return scope.url(list.value(index).streamId); }
    // The row of `tracks()` showing `label` (among the subtitles when asked).
    int row(const QString &label, bool subtitle = false)
    {
        for (int i = 0; i < tracks().count(); ++i) {
            const TrackListModel::Row *r = tracks().row(i);
            if (r->label == label && (r->track.kind == MediaTrack::Kind::Subtitle) == subtitle)
                return i;
        }
        return -1;
    }
    QStringList trackCalls() const
    {
        QStringList out;
        for (const QString &c : player->calls) {
            if (c.startsWith("audio ") || c.startsWith("subtitle "))
                out << c;
        }
        return out;
    }

    TestScope &scope;
    LiveStreamList list;
    std::unique_ptr<PlayerScreenState> state;
    FakeMediaPlayer *player = nullptr;
};

} // namespace

class PlayerMediaControlsTest : public QObject
{
    Q_OBJECT

private:
    PasswordFreeLog m_log{TestScope::kPassword};

private slots:
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // --- What the desktop's controls show ------------------------------------

    void theControlsShowTheScreenWhileItIsShown()
    {
        TestScope scope(kTestServer);
        MprisService &controls = scope.read(mprisServiceProvider);
        auto s = std::make_unique<Screen>(scope);
        QCOMPARE(controls.session(), &s->session());
        QSignalSpy changed(&s->session(), &MediaSession::changed);
        QCOMPARE(s->session().status(), Status::Playing);
        MediaSession::NowPlaying now = s->session().nowPlaying();
        QCOMPARE(now.id, QStringLiteral("2"));
        QCOMPARE(now.title, QStringLiteral("Canal 2"));
        QCOMPARE(now.artUrl, QStringLiteral("http://127.0.0.1:9/logos/2.png"));
        QVERIFY(now.programme.isEmpty());
        QVERIFY(s->session().canGoNext() && s->session().canGoPrevious() && s->session().canPlay());

        // The guide answers: what is on now is the programme.
        const qint64 t = scope.wallClockMs();
        QVERIFY(scope.guides.answer("2", {programme("Telediario", t - 60000, t + 60000)}));
        QCOMPARE(s->session().nowPlaying().programme, QStringLiteral("Telediario"));
        QVERIFY(!changed.isEmpty());

        s.reset();
        QCOMPARE(controls.session(), nullptr);
    }

    void theEndsOfTheListAndTheErrorViewStopTheActions()
    {
        TestScope scope(kTestServer);
        Screen last(scope, 4);
        QVERIFY(!last.session().canGoNext());
        QVERIFY(last.session().canGoPrevious());
        const qsizetype opens = last.player->opens.size();
        QVERIFY(last.state->handleHardwareKeyEvent(Qt::Key_MediaNext));
        scope.scheduler.advance(1000);
        QCOMPARE(last.player->opens.size(), opens);

        TestScope other(kTestServer);
        Screen first(other, 0, false);
        QVERIFY(!first.session().canGoPrevious());
        // A channel that fails for good: nothing plays, nothing can be asked.
        QVERIFY(failEveryOpen(other, *first.player, 0, [&] { return first.state->hasError(); }) >= 0);
        QCOMPARE(first.session().status(), Status::Stopped);
        QVERIFY(!first.session().canPlay() && !first.session().canGoNext());
        const QStringList calls = first.player->calls;
        first.state->handleHardwareKeyEvent(Qt::Key_MediaPlay);
        first.session().next();
        other.scheduler.advance(1000);
        QCOMPARE(first.player->calls, calls);
    }

    // --- Keys and controls on the local player --------------------------------

    void mediaKeysDriveThePlayer_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<Status>("status");
        using K = QList<int>;
        QTest::newRow("play/pause pauses") << K{Qt::Key_MediaPlay} << QStringList{"pause"} << Status::Paused;
        QTest::newRow("twice plays again") << K{Qt::Key_MediaTogglePlayPause, Qt::Key_MediaPlay}
                                           << QStringList{"pause", "play"} << Status::Playing;
        QTest::newRow("pause") << K{Qt::Key_MediaPause} << QStringList{"pause"} << Status::Paused;
        QTest::newRow("pause twice") << K{Qt::Key_MediaPause, Qt::Key_MediaPause} << QStringList{"pause", "pause"}
                                     << Status::Paused;
        QTest::newRow("stop") << K{Qt::Key_MediaStop} << QStringList{"stop"} << Status::Stopped;
        QTest::newRow("play after stop opens again") << K{Qt::Key_MediaStop, Qt::Key_MediaPlay}
                                                     << QStringList{"stop", "open URL"} << Status::Playing;
        QTest::newRow("pause after stop does nothing") << K{Qt::Key_MediaStop, Qt::Key_MediaPause}
                                                       << QStringList{"stop"} << Status::Stopped;
    }
    void mediaKeysDriveThePlayer()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, calls);
        QFETCH(Status, status);
        TestScope scope(kTestServer);
        Screen s(scope);
        const qsizetype before = s.player->calls.size();
        for (int key : keys)
            QVERIFY(s.state->handleHardwareKeyEvent(key));
        QStringList made = s.player->calls.mid(before);
        made.replaceInStrings(s.url(1), QStringLiteral("URL"));
        QCOMPARE(made, calls);
        QCOMPARE(s.session().status(), status);
        // Repeats of a held key do nothing.
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_MediaStop, true));
    }

    // Next and Previous zap as Right and Left: the same switch pause.
    void nextAndPreviousZap_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("index");
        QTest::newRow("next") << int(Qt::Key_MediaNext) << 2;
        QTest::newRow("previous") << int(Qt::Key_MediaPrevious) << 0;
    }
    void nextAndPreviousZap()
    {
        QFETCH(int, key);
        QFETCH(int, index);
        TestScope scope(kTestServer);
        Screen s(scope);
        s.player->calls.clear();
        s.state->handleHardwareKeyEvent(Qt::Key_MediaPause); // a new channel plays again
        QVERIFY(s.state->handleHardwareKeyEvent(key));
        QCOMPARE(s.state->currentIndex(), index);
        QCOMPARE(s.session().status(), Status::Playing);
        QCOMPARE(s.session().nowPlaying().id, QString::number(index + 1));
        scope.scheduler.advance(499);
        QVERIFY(!s.player->openedUrls().contains(s.url(index)));
        scope.scheduler.advance(1);
        QCOMPARE(s.player->openedUrls().last(), s.url(index));
        QVERIFY(s.state->showControls());
    }

    // --- While casting ----------------------------------------------------------

    void whileCastingTheReceiverIsDriven()
    {
        TestScope scope(kTestServer);
        Screen s(scope);
        scope.cast.reportsCommands = true;
        scope.cast.setConnected(true);
        QVERIFY(s.state->isCasting());
        scope.cast.setPlayerState(CastPlayerState::Playing);
        QCOMPARE(s.session().status(), Status::Playing);
        const QStringList localCalls = s.player->calls;

        s.session().playPause();
        QCOMPARE(scope.cast.calls.last(), QStringLiteral("pause"));
        QCOMPARE(s.session().status(), Status::Paused);
        s.session().pause(); // already paused: nothing is sent
        QCOMPARE(scope.cast.calls.last(), QStringLiteral("pause"));
        QVERIFY(s.state->handleHardwareKeyEvent(Qt::Key_MediaPlay));
        QCOMPARE(scope.cast.calls.last(), QStringLiteral("play"));
        QCOMPARE(s.session().status(), Status::Playing);

        // Next sends the next channel to the receiver.
        const qsizetype loads = scope.cast.loads.size();
        s.session().next();
        QCOMPARE(scope.cast.loads.size(), loads + 1);
        QVERIFY(scope.cast.loads.last().contentId.endsWith(QStringLiteral("/3.m3u8")));
        QCOMPARE(s.session().nowPlaying().title, QStringLiteral("Canal 3"));

        // Stop is the panel's stop: the receiver's media, then the session.
        s.session().stop();
        QCOMPARE(scope.cast.calls.last(), QStringLiteral("stopMedia"));
        QCOMPARE(s.player->calls, localCalls);
    }

    // --- Audio and subtitles ------------------------------------------------------

    void theListFollowsTheStreamsTracks()
    {
        TestScope scope(kTestServer);
        Screen s(scope);
        QSignalSpy button(s.state.get(), &PlayerScreenState::showTracksButtonChanged);
        QVERIFY(!s.state->showTracksButton());
        s.player->emitTracks(multiTrack());
        QVERIFY(s.state->showTracksButton());
        QCOMPARE(s.tracks().count(), 4); // two audio, "Sin subtítulos", one subtitle
        QCOMPARE(s.tracks().row(0)->label, QStringLiteral("Español"));
        QVERIFY(s.tracks().row(0)->track.selected);
        QVERIFY(s.tracks().row(2)->track.selected); // "Sin subtítulos"
        QSignalSpy requested(s.state.get(), &PlayerScreenState::trackPickerRequested);
        s.state->showTracks();
        QCOMPARE(requested.size(), 1);
        // The receiver plays what it plays: no button while casting.
        scope.cast.setConnected(true);
        QVERIFY(!s.state->showTracksButton());
        s.state->showTracks();
        QCOMPARE(requested.size(), 1);
        QCOMPARE(button.size(), 2);
    }

    // The choice plays at once, is kept per channel and account, and comes
    // back when the channel opens again on another screen (and after a
    // restart: the same file, see tst_player_tracks).
    void aChoicePlaysAndComesBack()
    {
        TestScope scope(kTestServer);
        {
            Screen s(scope);
            s.player->emitTracks(multiTrack());
            s.state->chooseTrack(s.row("English"));
            s.state->chooseTrack(s.row("Español", true));
            QCOMPARE(s.trackCalls(), (QStringList{"audio 2", "subtitle 1"}));
            QVERIFY(m_log->lines().contains(QStringLiteral("🎧 Pista de audio elegida: English")));
            QVERIFY(m_log->lines().contains(QStringLiteral("💬 Subtítulos elegidos: Español")));
            // The player's next list confirms it; nothing more is sent.
            s.player->emitTracks(multiTrack(2, 1));
            QCOMPARE(s.trackCalls().size(), 2);
        }
        Screen again(scope);
        again.player->emitTracks({entry(1, "video", nullptr, true)}); // the sound is not known yet
        QVERIFY(again.trackCalls().isEmpty());
        again.player->emitTracks(multiTrack());
        QCOMPARE(again.trackCalls(), (QStringList{"audio 2", "subtitle 1"}));
        QVERIFY(m_log->lines().contains(QStringLiteral("🎧 Pista de audio recordada: English")));
        QCOMPARE(again.tracks().row(again.tracks().firstSelectedRow())->label, QStringLiteral("English"));

        // A reconnect opens the stream again: the choice applies to it too.
        again.player->emitTracks({});
        again.player->emitTracks(multiTrack());
        QCOMPARE(again.trackCalls().size(), 4);
        // Other channels, and other accounts, keep libmpv's own choice.
        again.state->switcher().zapToNext();
        scope.scheduler.advance(500);
        again.player->emitTracks({});
        again.player->emitTracks(multiTrack());
        QCOMPARE(again.trackCalls().size(), 4);
    }

    void anotherAccountHasItsOwnChoice()
    {
        TestScope scope(kTestServer);
        {
            Screen s(scope);
            s.player->emitTracks(multiTrack());
            s.state->chooseTrack(s.row("English"));
        }
        scope.prefs->setString(QStringLiteral("orvo_auth_username"), QStringLiteral("otra"));
        Screen other(scope);
        other.player->emitTracks(multiTrack());
        QVERIFY(other.trackCalls().isEmpty());
    }

    void rememberedNoSubtitlesTurnsShownOnesOff()
    {
        TestScope scope(kTestServer);
        {
            Screen s(scope);
            s.player->emitTracks(multiTrack(1, 1));
            s.state->chooseTrack(s.row("Sin subtítulos", true));
            QCOMPARE(s.trackCalls(), QStringList{"subtitle no"});
        }
        Screen again(scope);
        again.player->emitTracks(multiTrack(1, 1)); // the stream shows them by default
        QCOMPARE(again.trackCalls(), QStringList{"subtitle no"});
    }

    // While a zap waits for its open, the player still holds the old channel:
    // a choice then switches the track but is filed under neither channel.
    void aChoiceDuringAZapIsNotFiled()
    {
        TestScope scope(kTestServer);
        Screen s(scope);
        s.player->emitTracks(multiTrack());
        s.state->switcher().zapToNext();
        s.state->chooseTrack(s.row("English"));
        QCOMPARE(s.trackCalls(), QStringList{"audio 2"});
        QVERIFY(!scope.prefs->contains(QLatin1String(TrackChoices::kKey)));
    }

    // After an audio failure the sound stays off: neither the remembered nor
    // a new choice turns it on until the channel opens anew.
    void videoOnlyWinsOverTheChoice()
    {
        TestScope scope(kTestServer);
        {
            Screen s(scope);
            s.player->emitTracks(multiTrack());
            s.state->chooseTrack(s.row("English"));
        }
        Screen s(scope);
        s.player->fail(QStringLiteral("[ao] audio device lost"), PlayerError::Kind::Audio);
        QVERIFY(s.state->supervisor().audioDisabled());
        s.player->emitTracks(multiTrack());
        // The sound goes off as the failure comes, and stays off when the
        // tracks arrive: whatever is sent, nothing turns it on.
        const auto soundCalls = [&s] {
            QStringList calls = s.trackCalls();
            calls.removeDuplicates();
            return calls;
        };
        QCOMPARE(soundCalls(), QStringList{"audio no"});
        s.state->chooseTrack(s.row("Español"));
        QCOMPARE(soundCalls(), QStringList{"audio no"});
        QVERIFY(m_log->lines().contains(QStringLiteral(
            "🔇 Audio desactivado por inestabilidad (solo video): la pista elegida sonará al volver a abrir el canal.")));
        // ...but the choice is kept for the next open.
        TrackChoices choices(*scope.prefs);
        QCOMPARE(choices.forChannel(choices.account(), "2").audio->language, QStringLiteral("spa"));
    }
};

QTEST_MAIN(PlayerMediaControlsTest)
#include "tst_player_media_controls.moc"
