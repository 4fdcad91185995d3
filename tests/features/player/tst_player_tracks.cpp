// "Audio y subtítulos" with the real pieces: libmpv playing the local
// portal's multi-track channel (Spanish and English sound, Spanish DVB
// subtitles), the preferences file on disk. What libmpv plays is read from
// libmpv itself. Offscreen: frames are decoded and dropped.
#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "features/player/data/mpv_names.h"
#include "features/player/data/mpv_player.h"
#include "features/player/domain/track_choices.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "features/player/presentation/screens/player_screen/track_list_model.h"
#include "support/log_guard.h"
#include "support/mpv_probe.h"
#include "support/test_scope.h"

#include <QtTest>

#include <clocale>
#include <memory>

using namespace orvo;
using namespace orvo::test;

namespace {

const QString kMultiTrack = QStringLiteral("2"); // the portal's multi-track channel

// A player screen on `streamId` of the portal's channels "1".."4", with real
// libmpv players (silent, or with an audio device that cannot be opened).
struct LiveScreen {
    LiveScreen(const QString &server, const QString &streamId, const QString &prefsFolder = {},
               bool failingAudio = false)
        : scope(server, TestScope::Clock::Real, prefsFolder)
    {
        scope.makePlayer = [failingAudio] {
            auto *player = new MpvPlayer;
            if (failingAudio) {
                player->setNativeProperty(QStringLiteral("ao"), QStringLiteral("alsa"));
                player->setNativeProperty(QStringLiteral("audio-device"), QStringLiteral("alsa/orvo-no-such-device"));
            } else {
                player->setNativeProperty(QStringLiteral("ao"), QStringLiteral("null"));
            }
            return player;
        };
        list = TestScope::channels(4);
        state = std::make_unique<PlayerScreenState>();
        scope.install(*state);
        state->start(TestScope::args(TestScope::channel(streamId), list));
    }
    MpvPlayer &player() const { return *qobject_cast<MpvPlayer *>(scope.created.value(0).data()); }
    TrackListModel &tracks() const { return *static_cast<TrackListModel *>(state->tracks()); }
    QString mpv(const char *name) const { return mpvProperty(player(), name); }
    bool playing() const { return !scope.created.isEmpty() && player().isPlaying(); }
    QStringList labels() const
    {
        QStringList out;
        for (int i = 0; i < tracks().count(); ++i)
            out << tracks().row(i)->label;
        return out;
    }

    TestScope scope;
    LiveStreamList list;
    std::unique_ptr<PlayerScreenState> state;
};

} // namespace

class PlayerTracksTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortal> m_portal;
    PasswordFreeLog m_log{TestScope::kPassword};

    int count(const QString &line) const { return int(m_log->lines().count(line)); }

private slots:
    void initTestCase()
    {
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY(initializeMediaEngine());
        m_portal = std::make_unique<FakePortal>(QStringList{
            "--user", TestScope::kUser, "--password", TestScope::kPassword, "--generate", "4"});
        QVERIFY(m_portal->isRunning());
    }
    void init() { m_log.start(); }
    void cleanup()
    {
        m_log.finish();
        QVERIFY(m_portal->control(QStringLiteral("reset")));
    }

    // Both sounds and the subtitles are listed by language; a choice
    // changes what libmpv plays.
    void bothSoundsAreListedAndAChoiceSwitchesThem()
    {
        LiveScreen s(m_portal->baseUrl(), kMultiTrack);
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(s.labels(), (QStringList{"Español", "English", "Sin subtítulos", "Español"}), 10000);
        QVERIFY(s.state->showTracksButton());
        QCOMPARE(s.mpv(mpv::kAudioTrack), QStringLiteral("1"));
        QCOMPARE(s.mpv(mpv::kCurrentAudioLanguage), QStringLiteral("spa"));
        QCOMPARE(s.tracks().firstSelectedRow(), 0);

        s.state->chooseTrack(1); // English
        QTRY_COMPARE(s.mpv(mpv::kAudioTrack), QStringLiteral("2"));
        QTRY_COMPARE(s.mpv(mpv::kCurrentAudioLanguage), QStringLiteral("eng"));
        s.state->chooseTrack(3); // Spanish subtitles
        QTRY_COMPARE(s.mpv(mpv::kSubtitleTrack), QStringLiteral("1"));
        QCOMPARE(s.mpv("current-tracks/sub/lang"), QStringLiteral("spa"));
        QCOMPARE(s.mpv("current-tracks/sub/codec"), QStringLiteral("dvb_subtitle"));
        // libmpv's own list says so too.
        QTRY_VERIFY(s.tracks().row(1)->track.selected && s.tracks().row(3)->track.selected);
        s.state->chooseTrack(2); // "Sin subtítulos"
        QTRY_COMPARE(s.mpv(mpv::kSubtitleTrack), QStringLiteral("no"));
        QVERIFY(s.playing());
        QVERIFY(!s.state->hasError());
    }

    // A new player state over the same preferences file (the next run)
    // plays the channel in the language chosen before.
    void theChoiceIsBackAfterARestart()
    {
        auto first = std::make_unique<LiveScreen>(m_portal->baseUrl(), kMultiTrack);
        QTRY_VERIFY_WITH_TIMEOUT(first->tracks().count() == 4, 15000);
        first->state->chooseTrack(1); // English
        first->state->chooseTrack(3); // Spanish subtitles
        QTRY_COMPARE(first->mpv(mpv::kCurrentAudioLanguage), QStringLiteral("eng"));
        first->state->teardown();
        QVERIFY(first->scope.prefs->flush());
        const QString folder = first->scope.prefs->folder();
        first->state.reset();

        LiveScreen again(m_portal->baseUrl(), kMultiTrack, folder);
        QTRY_VERIFY_WITH_TIMEOUT(again.playing(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(again.mpv(mpv::kCurrentAudioLanguage), QStringLiteral("eng"), 10000);
        QTRY_COMPARE(again.mpv(mpv::kSubtitleTrack), QStringLiteral("1"));
        QCOMPARE(count(QStringLiteral("🎧 Pista de audio recordada: English")), 1);
        QCOMPARE(count(QStringLiteral("💬 Subtítulos recordados: Español")), 1);
        QTRY_COMPARE(again.tracks().firstSelectedRow(), 1);
    }

    // Sound that fails turns video-only mode on: after the reconnect of a cut
    // the sound stays off although English was chosen for the channel, and a
    // new choice does not turn it on either.
    void videoOnlyModeWinsOverTheChoice()
    {
        QString folder;
        auto earlier = std::make_unique<LiveScreen>(m_portal->baseUrl(), kMultiTrack);
        TrackChoices choices(*earlier->scope.prefs);
        choices.remember(choices.account(), kMultiTrack, MediaTrack::Kind::Audio,
                         TrackPick{false, QStringLiteral("eng"), {}, QStringLiteral("2")});
        earlier->state->teardown();
        QVERIFY(earlier->scope.prefs->flush());
        folder = earlier->scope.prefs->folder();
        earlier->state.reset();

        LiveScreen s(m_portal->baseUrl(), kMultiTrack, folder, true);
        QTRY_VERIFY_WITH_TIMEOUT(s.state->supervisor().audioDisabled(), 15000);
        QVERIFY(m_log->contains(QStringLiteral("Activando modo \"Solo Video\"")));
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(), 15000);
        // A cut: the reconnect opens the stream again, in video-only mode.
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=2&kind=cut&arg=1")));
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("🔄 Reconectando el mismo canal")), 15000);
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=2&kind=none")));
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("🔇 Audio desactivado por inestabilidad (solo video).")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.mpv(mpv::kAudioTrack), QStringLiteral("no"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.tracks().count() == 4, 10000);
        s.state->chooseTrack(1); // English
        QTest::qWait(300);
        QCOMPARE(s.mpv(mpv::kAudioTrack), QStringLiteral("no"));
        QCOMPARE(count(QStringLiteral("🎧 Pista de audio recordada: English")), 1); // the first open only
        QVERIFY(!s.state->hasError());
    }
};

QTEST_MAIN(PlayerTracksTest)
#include "tst_player_tracks.moc"
