// MpvPlayer against real libmpv playing the local portal's MPEG-TS streams.
// Runs offscreen: video output is off (vo=null), so frames are decoded and
// dropped; tst_mpv_video_gl covers drawing them.
#include "features/player/data/mpv_player.h"
#include "features/player/data/mpv_video_item.h"
#include "support/mpv_probe.h"
#include "support/player_fakes.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <mpv/client.h>

#include <clocale>
#include <functional>
#include <memory>

using orvo::MpvPlayer;
using orvo::test::FakePortal;
using orvo::test::LogCapture;
using orvo::test::mpvProperty;

namespace {

// The portal accepts this password and url() puts it in every stream address, so
// failedOpenReportsErrorAndCompletion can search events and log lines for it to prove it is
// masked.
const QString kPassword = QStringLiteral("pw-s3cr3t");
// Default request headers for each open; one field with no comma, so headerFieldsOption turns it
// into the single line "User-Agent: IPTVSmartersPro".
const QMap<QString, QString> kHeaders{{QStringLiteral("User-Agent"), QStringLiteral("IPTVSmartersPro")}};


// Every event of a player in order, as "kind:value".
struct Recorder
{
    // Events in arrival order, such as "buffering:true", "tracks:2" or "error:network:<message>";
    // tests compare positions in this list to check ordering, and clear it to look only at what
    // comes next.
    QStringList events;
    // Runs inside the completedChanged handler, right after the event is recorded, so a test can
    // read the player's state at the moment completion is reported rather than later.
    std::function<void(bool)> onCompleted;
    // Receives only the message, after the event is recorded, so a test can sample player state
    // while the error is being reported.
    std::function<void(const QString &)> onError;

    // The lambdas are connected without a receiver object, so each one runs as the signal is
    // emitted and captures this; the Recorder has to stay alive while the player can still emit.
    explicit Recorder(MpvPlayer &player)
    {
        QObject::connect(&player, &MpvPlayer::playingChanged, [this](bool v) { add("playing", v); });
        QObject::connect(&player, &MpvPlayer::bufferingChanged, [this](bool v) { add("buffering", v); });
        QObject::connect(&player, &MpvPlayer::completedChanged, [this](bool v) {
            add("completed", v);
            if (onCompleted)
                onCompleted(v);
        });
        // Track lists are recorded by count only; the whole list is kept in lastTracks so
        // channelPlays can check each entry's "type".
        QObject::connect(&player, &MpvPlayer::tracksChanged, [this](const QVariantList &tracks) {
            events.append(QStringLiteral("tracks:%1").arg(tracks.size()));
            lastTracks = tracks;
        });
        QObject::connect(&player, &MpvPlayer::error, [this](const orvo::PlayerError &error) {
            // Kind and message are joined with colons, so a failed open becomes
            // "error:network:Failed to open ...", which errors(false) and the startsWith checks
            // match.
            events.append(QStringLiteral("error:%1:%2").arg(kindName(error.kind), error.message));
            if (onError)
                onError(error.message);
        });
    }
    // Turns a boolean signal into text, for example add("playing", true) gives "playing:true".
    void add(const char *kind, bool value)
    {
        events.append(QStringLiteral("%1:%2").arg(QLatin1String(kind), value ? QStringLiteral("true") : QStringLiteral("false")));
    }
    bool has(const QString &event) const { return events.contains(event); }
    // Other breaks out of the switch and shares the "other" fallback with any value the cases do
    // not list.
    static QString kindName(orvo::PlayerError::Kind kind)
    {
        switch (kind) {
        case orvo::PlayerError::Kind::Network: return QStringLiteral("network");
        case orvo::PlayerError::Kind::Audio: return QStringLiteral("audio");
        case orvo::PlayerError::Kind::Other: break;
        }
        return QStringLiteral("other");
    }
    // Errors of the audio kind, or of any other kind.
    QStringList errors(bool audio) const
    {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(QLatin1String("error:")) && e.startsWith(QLatin1String("error:audio:")) == audio)
                out.append(e);
        return out;
    }
    // Replaced on each tracksChanged, so it holds the latest list; it stays empty until the first
    // such signal.
    QVariantList lastTracks;
};

} // namespace

class TestMpvPlayer : public QObject
{
    Q_OBJECT

private:
    // One portal serves every test function: started in initTestCase and stopped in
    // cleanupTestCase. Tests that inject a fault on a stream clear it with kind "none".
    std::unique_ptr<FakePortal> m_portal;

    // A player configured as the player screen does it; no sound device is
    // assumed, so audio goes to the null output unless a test says otherwise.
    std::unique_ptr<MpvPlayer> makePlayer(bool nullAudio = true)
    {
        auto player = std::make_unique<MpvPlayer>();
        // Applied in the order given, so a later entry overrides an earlier one, as
        // screenPropertiesAreAppliedOrIgnored checks.
        for (const auto &[name, value] : orvo::test::expectedEngineProperties())
            player->setNativeProperty(name, value);
        // Set after the screen's list, so it overrides any audio output chosen there;
        // audioOutputFailureIsAnAudioError passes false to choose its own output.
        if (nullAudio)
            player->setNativeProperty(QStringLiteral("ao"), QStringLiteral("null"));
        return player;
    }
    QString url(const QString &id) const { return m_portal->streamUrl(id, QStringLiteral("demo"), kPassword); }
    // Sends a fault request through the portal's control path; for example fault("3", "cut", "3")
    // requests "/__control/fault?stream=3&kind=cut&arg=3", and kind "none" clears the fault. Tests
    // check the result when setting a fault but not when clearing it.
    bool fault(const QString &id, const QString &kind, const QString &arg = {})
    {
        return m_portal->control(QStringLiteral("/__control/fault?stream=%1&kind=%2&arg=%3").arg(id, kind, arg));
    }

private slots:
    void initTestCase()
    {
        // libmpv requires the C numeric locale, and the decimal points in values read back, such
        // as "2.000000", depend on it too.
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY(orvo::initializeMediaEngine());
        // A repeated call also returns true, so initialising more than once is harmless.
        QVERIFY(orvo::initializeMediaEngine()); // the second call answers the same
        // The portal is started with kPassword, the same password url() puts into every stream
        // address.
        m_portal = std::make_unique<FakePortal>(QStringList{QStringLiteral("--password"), kPassword});
        QVERIFY(m_portal->isRunning());
    }

    void offscreenPlayersDecodeWithoutVideoOutput()
    {
        // Default-constructed, with no properties applied, so the values checked below are the
        // player's own defaults.
        MpvPlayer player;
        QVERIFY(!player.isVideoOutputEnabled());
        QCOMPARE(mpvProperty(player, "vo"), QStringLiteral("null"));
        QCOMPARE(mpvProperty(player, "ytdl"), QStringLiteral("no"));
    }

    void screenPropertiesAreAppliedOrIgnored()
    {
        auto player = makePlayer();
        // Later values win; the profile's own settings stay where nothing
        // after it overrides them.
        QCOMPARE(mpvProperty(*player, "stream-buffer-size"), QStringLiteral("10485760"));
        QCOMPARE(mpvProperty(*player, "cache-pause"), QStringLiteral("no"));
        QCOMPARE(mpvProperty(*player, "video-latency-hacks"), QStringLiteral("yes"));
        QCOMPARE(mpvProperty(*player, "vd-lavc-threads"), QStringLiteral("2")); // set after the profile's 1
        QCOMPARE(mpvProperty(*player, "cache-secs"), QStringLiteral("2.000000"));
        QCOMPARE(mpvProperty(*player, "demuxer-max-bytes"), QStringLiteral("16777216"));
        QCOMPARE(mpvProperty(*player, "demuxer-max-back-bytes"), QStringLiteral("1048576"));
        QCOMPARE(mpvProperty(*player, "network-timeout"), QStringLiteral("30.000000"));
        QCOMPARE(mpvProperty(*player, "hwdec"), QStringLiteral("auto-safe"));
        QCOMPARE(mpvProperty(*player, "tls-verify"), QStringLiteral("yes"));
        // Only the prefix is compared, so the rest of the user-agent string can vary.
        QVERIFY(mpvProperty(*player, "user-agent").startsWith(QLatin1String("Mozilla/5.0 (iPhone;")));

        // Rejected names and values change nothing and say so with libmpv's
        // code, without failing the call.
        using Status = orvo::NativePropertyResult::Status;
        const orvo::NativePropertyResult unknown =
            player->setNativeProperty(QStringLiteral("buffer-size"), QStringLiteral("10M"));
        // Rejected is a status, not a failure: failed() stays false, while code and error carry
        // libmpv's number and the text mpv_error_string gives for it.
        QCOMPARE(unknown.status, Status::Rejected);
        QCOMPARE(unknown.code, int(MPV_ERROR_PROPERTY_NOT_FOUND));
        QCOMPARE(unknown.error, QString::fromUtf8(mpv_error_string(MPV_ERROR_PROPERTY_NOT_FOUND)));
        QVERIFY(!unknown.failed());
        // A value libmpv cannot parse leaves the earlier one in place: cache-secs still reads
        // 2.000000.
        QCOMPARE(player->setNativeProperty(QStringLiteral("cache-secs"), QStringLiteral("soon")).status, Status::Rejected);
        QCOMPARE(mpvProperty(*player, "cache-secs"), QStringLiteral("2.000000"));
        QCOMPARE(player->setNativeProperty(QStringLiteral("profile"), QStringLiteral("no-such-profile")).status,
                 Status::Rejected);
        QCOMPARE(player->setNativeProperty(QStringLiteral("cache"), QStringLiteral("yes")).status, Status::Applied);

        // Only a released player fails.
        player->release();
        // Once released, even a valid name and value fail, unlike the Rejected cases above.
        QVERIFY(player->setNativeProperty(QStringLiteral("cache"), QStringLiteral("yes")).failed());
    }

    void headerFieldsKeepCommasInsideValues()
    {
        QCOMPARE(MpvPlayer::headerFieldsOption(kHeaders), QStringLiteral("User-Agent: IPTVSmartersPro"));
        // A comma inside a value is escaped with a backslash and fields are joined by bare commas;
        // QMap orders keys, so Accept comes before User-Agent: "Accept: a\, b,User-Agent: X".
        QCOMPARE(MpvPlayer::headerFieldsOption({{QStringLiteral("Accept"), QStringLiteral("a, b")},
                                                {QStringLiteral("User-Agent"), QStringLiteral("X")}}),
                 QStringLiteral("Accept: a\\, b,User-Agent: X"));
    }

    void channelPlays()
    {
        auto player = makePlayer();
        Recorder rec(*player);
        // A comma inside a header value reaches the portal whole.
        const QString agent = QStringLiteral("IPTVSmartersPro (test, 1)");
        const QString address = url(QStringLiteral("1"));
        // The agent contains a comma; later the portal's request log must show it whole, which
        // proves the escaping survives libmpv's parsing.
        player->open(address, {{QStringLiteral("User-Agent"), agent}});
        // The playlist shows the address at once, while playing stays false until libmpv actually
        // starts.
        QCOMPARE(player->playlist(), QStringList{address});
        QVERIFY(!player->isPlaying());

        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY(rec.has(QStringLiteral("playing:true")));
        QTRY_VERIFY(rec.has(QStringLiteral("buffering:false")));
        // Opening reports buffering before anything else, and buffering:false must follow it.
        QCOMPARE(rec.events.first(), QStringLiteral("buffering:true"));
        QVERIFY(rec.events.indexOf(QStringLiteral("buffering:false")) > rec.events.indexOf(QStringLiteral("buffering:true")));
        QVERIFY(rec.errors(false).isEmpty());
        QVERIFY(!rec.has(QStringLiteral("completed:true")));

        // Tracks arrive asynchronously; each entry is a map whose "type" is read below.
        QTRY_VERIFY(!rec.lastTracks.isEmpty());
        QStringList types;
        for (const QVariant &t : rec.lastTracks)
            types.append(t.toMap().value(QStringLiteral("type")).toString());
        QVERIFY2(types.contains(QStringLiteral("video")) && types.contains(QStringLiteral("audio")), qPrintable(types.join(',')));

        bool sawAgent = false;
        // Only "/live/" requests count, so requests to other paths cannot satisfy the check; on
        // failure the whole log is printed.
        for (const QString &line : m_portal->requestLog())
            if (line.contains(QLatin1String("/live/")) && line.contains(QLatin1String("\"user_agent\":\"IPTVSmartersPro (test, 1)\"")))
                sawAgent = true;
        QVERIFY2(sawAgent, qPrintable(m_portal->requestLog().join('\n')));

        // Pause and play report through the playing flag.
        player->pause();
        // isPlaying changes as soon as pause() returns, while the signal is waited for with QTRY.
        QVERIFY(!player->isPlaying());
        QTRY_COMPARE(rec.events.last(), QStringLiteral("playing:false"));
        player->play();
        QVERIFY(player->isPlaying());
        QTRY_COMPARE(rec.events.last(), QStringLiteral("playing:true"));
        // Stopping is neither an end of the stream nor an error.
        player->stop();
        QVERIFY(!player->isPlaying());
        QVERIFY(player->playlist().isEmpty());
        // Gives any late completion or error event time to arrive before asserting that none came.
        QTest::qWait(300);
        QVERIFY(!rec.has(QStringLiteral("completed:true")));
        QVERIFY(rec.errors(false).isEmpty());
    }

    void failedOpenReportsErrorAndCompletion_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("http 500") << QStringLiteral("500");
        QTest::newRow("http 404") << QStringLiteral("404");
        QTest::newRow("refused") << QStringLiteral("refuse");
        // An empty kind means no fault at all: the address points at a portal that has already
        // stopped.
        QTest::newRow("nobody listening") << QString();
    }
    void failedOpenReportsErrorAndCompletion()
    {
        QFETCH(QString, kind);
        QString address = url(QStringLiteral("2"));
        if (kind.isEmpty()) {
            // The port of a portal that has gone away.
            FakePortal gone;
            // gone is destroyed at the end of this block, before open() runs, so nothing is
            // listening on its port.
            address = gone.streamUrl(QStringLiteral("2"), QStringLiteral("demo"), kPassword);
        } else {
            QVERIFY(fault(QStringLiteral("2"), kind));
        }
        // Created before the player, so it catches every log line from the whole open and failure.
        LogCapture log;
        auto player = makePlayer();
        Recorder rec(*player);
        // Starts as true, so the check below fails if onError never runs.
        bool playingAtError = true;
        rec.onError = [&](const QString &) { playingAtError = player->isPlaying(); };
        player->open(address, kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(rec.has(QStringLiteral("completed:true")), 15000);
        // Clears the fault once the outcome is known; for the "nobody listening" row no fault was
        // set, and clearing is harmless.
        fault(QStringLiteral("2"), QStringLiteral("none"));

        const QStringList errors = rec.errors(false);
        // Exactly one non-audio error for each failed open, whichever way it failed.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QLatin1String("error:network:")), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(QLatin1String("Failed to open")), qPrintable(errors.first()));
        QVERIFY(!playingAtError);
        QVERIFY(!rec.has(QStringLiteral("playing:true")));
        QVERIFY(!player->isPlaying());
        // Errors come before the completion, and buffering ended.
        QVERIFY(rec.events.indexOf(errors.first()) < rec.events.indexOf(QStringLiteral("completed:true")));
        // Buffering reported at open must end with false even though playback never started.
        QCOMPARE(rec.events.filter(QStringLiteral("buffering:")).last(), QStringLiteral("buffering:false"));
        // The address with its password is in libmpv's message: masked in
        // the event and in every log line.
        QVERIFY(!errors.first().contains(kPassword));
        QVERIFY(errors.first().contains(QLatin1String("/live/demo/****/2.ts")));
        QVERIFY(log.contains(QStringLiteral("Failed to open")));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(kPassword), qPrintable(line));
    }

    void cutEndsPlaybackAndNextOpenResets()
    {
        // The portal cuts stream 3 (argument "3") after playback has begun, so the stream ends
        // rather than failing to open.
        QVERIFY(fault(QStringLiteral("3"), QStringLiteral("cut"), QStringLiteral("3")));
        auto player = makePlayer();
        Recorder rec(*player);
        // Starts as true, so the check fails if completion is never reported.
        bool playingInCompleted = true;
        rec.onCompleted = [&](bool completed) {
            if (completed)
                playingInCompleted = player->isPlaying();
        };
        const QString address = url(QStringLiteral("3"));
        player->open(address, kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(rec.has(QStringLiteral("completed:true")), 20000);
        QVERIFY(!playingInCompleted);
        QVERIFY(rec.events.indexOf(QStringLiteral("playing:false")) < rec.events.indexOf(QStringLiteral("completed:true")));
        QVERIFY2(rec.errors(false).isEmpty(), qPrintable(rec.errors(false).join('\n'))); // a cut is an end, not an error
        // The playlist survives the end of the stream, so the same address can be reopened.
        QCOMPARE(player->playlist(), QStringList{address});

        // Reconnecting clears the completion and plays again.
        fault(QStringLiteral("3"), QStringLiteral("none"));
        rec.events.clear();
        player->open(address, kHeaders);
        // The first event after reopening is the completion reset, ahead of any buffering or
        // playing event.
        QTRY_COMPARE(rec.events.value(0), QStringLiteral("completed:false"));
        QVERIFY(!player->isCompleted());
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QVERIFY(!rec.has(QStringLiteral("completed:true")));
    }

    void replacingAStreamIsNotItsEnd()
    {
        auto player = makePlayer();
        Recorder rec(*player);
        player->open(url(QStringLiteral("4")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY(rec.has(QStringLiteral("playing:true")));
        rec.events.clear();
        // libmpv ends the replaced file on its way to the new one.
        const QString next = url(QStringLiteral("5"));
        player->open(next, kHeaders);
        // An open immediately stops counting as playback, although the previous stream was
        // playing.
        QVERIFY(!player->isPlaying()); // an open alone is no playback
        QTRY_VERIFY_WITH_TIMEOUT(rec.has(QStringLiteral("playing:true")), 15000);
        // The replaced file ending shows up only as playing:false, never as completed:true.
        QCOMPARE(rec.events.value(0), QStringLiteral("playing:false"));
        QVERIFY(!rec.has(QStringLiteral("completed:true")));
        QVERIFY(rec.errors(false).isEmpty());
        QCOMPARE(player->playlist(), QStringList{next});

        // Open after open, before either started: only the last one plays.
        rec.events.clear();
        player->open(url(QStringLiteral("6")), kHeaders);
        // The second open replaces the first before it starts; after a 200 ms settle, exactly one
        // playing:true must have arrived.
        player->open(url(QStringLiteral("7")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTest::qWait(200);
        QCOMPARE(rec.events.count(QStringLiteral("playing:true")), 1);
        QVERIFY(!rec.has(QStringLiteral("completed:true")));
        QCOMPARE(player->playlist(), QStringList{url(QStringLiteral("7"))});
    }

    void stallReportsBuffering()
    {
        // libmpv's own cache pausing (the low-latency profile turns it off).
        QVERIFY(fault(QStringLiteral("6"), QStringLiteral("stall"), QStringLiteral("2")));
        // Built without makePlayer, so cache-pause keeps libmpv's default instead of the "no" the
        // screen's list leaves; null audio is set by hand.
        MpvPlayer player;
        player.setNativeProperty(QStringLiteral("ao"), QStringLiteral("null"));
        // Resumes after only 0.2 s of buffered data, so stall and recovery cycle quickly.
        player.setNativeProperty(QStringLiteral("cache-pause-wait"), QStringLiteral("0.2"));
        Recorder rec(player);
        player.open(url(QStringLiteral("6")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(rec.has(QStringLiteral("buffering:false")), 15000);
        // Cleared once the initial buffering has ended, so the next buffering:true can only come
        // from the stall.
        rec.events.clear();
        QTRY_COMPARE_WITH_TIMEOUT(rec.events.value(0), QStringLiteral("buffering:true"), 15000);
        QVERIFY(player.isBuffering());
        QVERIFY(player.isPlaying()); // still playing: it waits for data
        QVERIFY(!rec.has(QStringLiteral("completed:true")));
        fault(QStringLiteral("6"), QStringLiteral("none"));
    }

    void audioOutputFailureIsAnAudioError()
    {
        // Passing false keeps ao from being forced to null, so the ALSA output and the device
        // named below take effect.
        auto player = makePlayer(false);
        player->setNativeProperty(QStringLiteral("ao"), QStringLiteral("alsa"));
        player->setNativeProperty(QStringLiteral("audio-device"), QStringLiteral("alsa/orvo-no-such-device"));
        Recorder rec(*player);
        player->open(url(QStringLiteral("8")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(!rec.errors(true).isEmpty(), 15000);
        // Video goes on without sound.
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        // Exactly one audio error is reported, and no network or other error with it.
        QCOMPARE(rec.errors(true).size(), 1);
        QVERIFY(rec.errors(false).isEmpty());

        // Audio off by track: playback continues.
        player->selectAudioTrack(QStringLiteral("no"));
        QTRY_COMPARE(mpvProperty(*player, "aid"), QStringLiteral("no"));
        QVERIFY(player->isPlaying());
    }

    void releaseSilencesThePlayer()
    {
        auto player = makePlayer();
        Recorder rec(*player);
        player->open(url(QStringLiteral("9")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        // Started after playback began, so only release and the calls that follow it must stay
        // silent.
        LogCapture log;
        player->release();
        QVERIFY(player->isReleased());
        QVERIFY(!player->isPlaying());
        QVERIFY(player->playlist().isEmpty());
        // The libmpv handle is gone after release.
        QVERIFY(!player->handle());
        rec.events.clear();
        player->release(); // again: nothing happens
        player->open(url(QStringLiteral("9")), kHeaders);
        player->play();
        player->stop();
        // Every call after release is a no-op: no events and no log lines, and setNativeProperty
        // reports failure.
        QVERIFY(player->setNativeProperty(QStringLiteral("pause"), QStringLiteral("no")).failed());
        QTest::qWait(500);
        QVERIFY2(rec.events.isEmpty(), qPrintable(rec.events.join('\n')));
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
        // Destroying an already released player must produce neither events nor log lines.
        player.reset(); // the destructor after release
    }

    void releaseInsideAnEventHandler()
    {
        auto player = makePlayer();
        Recorder rec(*player);
        // The screen's teardown can run from any listener.
        QObject::connect(player.get(), &MpvPlayer::playingChanged, player.get(), [&](bool playing) {
            if (playing)
                player->release();
        });
        player->open(url(QStringLiteral("10")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(player->isReleased(), 15000);
        // Events recorded up to the release; waiting 300 ms must add none.
        const int seen = rec.events.size();
        QTest::qWait(300);
        QCOMPARE(rec.events.size(), seen);
        // Releasing from inside the handler does not emit a trailing playing:false.
        QCOMPARE(rec.events.last(), QStringLiteral("playing:true"));
    }

    void openWaitsForTheVideoSurface()
    {
        auto player = makePlayer();
        player->setVideoOutputEnabled(true);
        Recorder rec(*player);
        // Request count before the open, to prove that a waiting open sends nothing to the portal.
        const int before = m_portal->requestLog().size();
        player->open(url(QStringLiteral("11")), kHeaders);
        // Without a render context libmpv would fail the file: the open waits.
        QVERIFY(player->hasPendingOpen());
        QTest::qWait(300);
        QCOMPARE(m_portal->requestLog().size(), before);
        // While waiting, the only event reported is buffering:true.
        QCOMPARE(rec.events, QStringList{QStringLiteral("buffering:true")});
        QVERIFY(!player->isPlaying());
        // Without video output it goes out.
        player->setVideoOutputEnabled(false);
        // Turning video output off sends the waiting open at once.
        QVERIFY(!player->hasPendingOpen());
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);

        // Releasing with an open still waiting is fine too.
        auto waiting = makePlayer();
        waiting->setVideoOutputEnabled(true);
        waiting->open(url(QStringLiteral("11")), kHeaders);
        waiting->release();
        // Release drops the waiting open instead of sending it.
        QVERIFY(!waiting->hasPendingOpen());
    }

    // The player pauses as the screen pauses it for the background; the
    // video item keeps showing it.
    void pausingKeepsTheMediaLoaded()
    {
        auto player = makePlayer();
        orvo::MpvVideoItem item;
        item.setPlayer(player.get());
        player->open(url(QStringLiteral("12")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        player->pause();
        QVERIFY(!player->isPlaying());
        // The playlist still holds one entry, so the paused stream stays loaded.
        QCOMPARE(player->playlist().size(), 1); // paused, not unloaded
        QCOMPARE(mpvProperty(*player, "pause"), QStringLiteral("yes"));
        QVERIFY(!player->isReleased());
        // The item forgets a player that goes away.
        player.reset();
        // Resetting the player first, while the item is still alive, checks that the item drops
        // its pointer.
        QCOMPARE(item.player(), nullptr);
    }

    // Stops the shared portal after every test function has run.
    void cleanupTestCase() { m_portal.reset(); }
};

// Creates the application and runs the private slots in declaration order, with initTestCase first
// and cleanupTestCase last.
QTEST_MAIN(TestMpvPlayer)
#include "tst_mpv_player.moc"
