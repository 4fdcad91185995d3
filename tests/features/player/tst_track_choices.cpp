// "Audio y subtítulos": how tracks are named and listed, and how a choice is
// kept per account and channel in the preferences file on disk.
#include "core/platform/preferences_store.h"
#include "features/player/domain/track_choices.h"
#include "features/player/presentation/screens/player_screen/track_list_model.h"
#include "portal/session/session_keys.h"
#include "support/test_support.h"

#include <QtTest>

#include <memory>

// Both types must be registered as metatypes before they can serve as data-driven test columns.
Q_DECLARE_METATYPE(orvo::TrackPick)
Q_DECLARE_METATYPE(QList<orvo::MediaTrack>)

using namespace orvo;
using namespace orvo::test;

namespace {

// Fields go in MediaTrack's declaration order; language and title default to empty and the track
// to not selected.
MediaTrack track(MediaTrack::Kind kind, const QString &id, const QString &lang = {}, const QString &title = {},
                 bool selected = false)
{
    return MediaTrack{kind, id, lang, title, selected};
}
MediaTrack audio(const QString &id, const QString &lang = {}, const QString &title = {}, bool selected = false)
{
    return track(MediaTrack::Kind::Audio, id, lang, title, selected);
}
MediaTrack subtitle(const QString &id, const QString &lang = {}, const QString &title = {}, bool selected = false)
{
    return track(MediaTrack::Kind::Subtitle, id, lang, title, selected);
}

// Each row reads "Section:Label", with " *" added when selected, for example "Audio:Español *".
QStringList labels(const TrackListModel &model)
{
    QStringList out;
    for (int i = 0; i < model.count(); ++i) {
        const QModelIndex index = model.index(i);
        out << QStringLiteral("%1:%2%3")
                   .arg(model.data(index, TrackListModel::SectionRole).toString(),
                        model.data(index, TrackListModel::LabelRole).toString(),
                        model.data(index, TrackListModel::SelectedRole).toBool() ? QStringLiteral(" *") : QString());
    }
    return out;
}

} // namespace

class TrackChoicesTest : public QObject
{
    Q_OBJECT

private slots:
    // Two- and three-letter codes (including the bibliographic "fre") and any letter case are
    // accepted. "und" and an empty code give an empty name, and an unknown code is returned as it
    // stands.
    void languagesAreNamedReadably_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("spa") << "spa" << "Español";
        QTest::newRow("es") << "es" << "Español";
        QTest::newRow("eng") << "eng" << "English";
        QTest::newRow("fre (bibliographic)") << "fre" << "Français";
        QTest::newRow("deu") << "deu" << "Deutsch";
        QTest::newRow("cat") << "cat" << "Català";
        QTest::newRow("upper case") << "ITA" << "Italiano";
        QTest::newRow("original version") << "qaa" << "Versión original";
        QTest::newRow("audio description") << "qad" << "Audiodescripción";
        QTest::newRow("undetermined") << "und" << "";
        QTest::newRow("unknown code") << "xyz" << "xyz";
        QTest::newRow("none") << "" << "";
    }
    void languagesAreNamedReadably()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(TrackListModel::languageName(code), name);
    }

    // A title that repeats the language name, ignoring case, is dropped, and "und" is treated as
    // no language. A track with neither shows "Pista" and its id.
    void tracksAreLabelled_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::newRow("language") << "eng" << "" << "English";
        QTest::newRow("language and title") << "eng" << "Comentarios" << "English · Comentarios";
        QTest::newRow("title repeating the language") << "eng" << "english" << "English";
        QTest::newRow("title alone") << "" << "Estéreo" << "Estéreo";
        QTest::newRow("undetermined with a title") << "und" << "Estéreo" << "Estéreo";
        QTest::newRow("nothing") << "" << "" << "Pista 3";
    }
    void tracksAreLabelled()
    {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QCOMPARE(TrackListModel::label(audio("3", lang, title)), label);
    }

    void theListHoldsAudioThenSubtitles()
    {
        TrackListModel model;
        // The video track gets no row. Audio rows come first; two tracks with the same language
        // label get their track number added. A "Sin subtítulos" row with id "no" starts the
        // subtitles and is selected when no subtitle is.
        model.setTracks({track(MediaTrack::Kind::Video, "1"), subtitle("1", "spa"), audio("1", "spa", {}, true),
                         audio("2", "eng"), audio("3", "eng")});
        QCOMPARE(labels(model), (QStringList{"Audio:Español *", "Audio:English (Pista 2)", "Audio:English (Pista 3)",
                                             "Subtítulos:Sin subtítulos *", "Subtítulos:Español"}));
        QVERIFY(model.hasChoice());
        QCOMPARE(model.row(3)->track.id, QStringLiteral("no"));

        // The player's next list only moves the selection: the rows stay.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // The same tracks in another order with other selections keep the rows and send a single
        // dataChanged, not a reset.
        model.setTracks({subtitle("1", "spa", {}, true), audio("1", "spa"), audio("2", "eng", {}, true), audio("3", "eng")});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(labels(model), (QStringList{"Audio:Español", "Audio:English (Pista 2) *", "Audio:English (Pista 3)",
                                             "Subtítulos:Sin subtítulos", "Subtítulos:Español *"}));
        // Selecting "no" by kind and id moves the star to the no-subtitles row.
        model.markSelected(MediaTrack::Kind::Subtitle, QStringLiteral("no"));
        QCOMPARE(labels(model).mid(3), (QStringList{"Subtítulos:Sin subtítulos *", "Subtítulos:Español"}));
    }

    // A single audio track still lists two rows (itself and "Sin subtítulos") but offers no
    // choice. hasChoiceChanged fires only when the result turns true.
    void theButtonIsOfferedOnlyWithAChoice_data()
    {
        QTest::addColumn<QList<MediaTrack>>("tracks");
        QTest::addColumn<bool>("hasChoice");
        QTest::addColumn<int>("rows");
        QTest::newRow("nothing loaded") << QList<MediaTrack>{} << false << 0;
        QTest::newRow("video only") << QList<MediaTrack>{track(MediaTrack::Kind::Video, "1")} << false << 0;
        QTest::newRow("one audio track") << QList<MediaTrack>{audio("1", "spa")} << false << 2;
        QTest::newRow("two audio tracks") << QList<MediaTrack>{audio("1", "spa"), audio("2", "eng")} << true << 3;
        QTest::newRow("one audio track and subtitles") << QList<MediaTrack>{audio("1"), subtitle("1")} << true << 3;
    }
    void theButtonIsOfferedOnlyWithAChoice()
    {
        QFETCH(QList<MediaTrack>, tracks);
        QFETCH(bool, hasChoice);
        QFETCH(int, rows);
        TrackListModel model;
        QSignalSpy offered(&model, &TrackListModel::hasChoiceChanged);
        model.setTracks(tracks);
        QCOMPARE(model.hasChoice(), hasChoice);
        QCOMPARE(model.count(), rows);
        QCOMPARE(offered.size(), hasChoice ? 1 : 0);
    }

    void tracksAreReadFromThePlayersList()
    {
        // Entries that are not maps or have no id are skipped, so five entries give three tracks.
        // Numeric ids become strings, titles are trimmed, and "sub" maps to Subtitle.
        const QVariantList list{
            QVariantMap{{"id", 1}, {"type", "video"}, {"selected", true}},
            QVariantMap{{"id", 2}, {"type", "audio"}, {"lang", "eng"}, {"title", " Comentarios "}, {"selected", true}},
            QVariantMap{{"type", "audio"}, {"lang", "fra"}}, // no id
            QVariant(42),
            QVariantMap{{"id", 1}, {"type", "sub"}, {"lang", "spa"}},
        };
        const QList<MediaTrack> tracks = MediaTrack::fromList(list);
        QCOMPARE(tracks.size(), 3);
        QCOMPARE(tracks[1].kind, MediaTrack::Kind::Audio);
        QCOMPARE(tracks[1].id, QStringLiteral("2"));
        QCOMPARE(tracks[1].title, QStringLiteral("Comentarios"));
        QVERIFY(tracks[1].selected);
        QCOMPARE(tracks[2].kind, MediaTrack::Kind::Subtitle);
    }

    void aPickFindsItsTrack_data()
    {
        QTest::addColumn<TrackPick>("pick");
        QTest::addColumn<QString>("found"); // the id, or "" for none
        const QList<MediaTrack> tracks{audio("1", "spa"), audio("2", "eng", "Comentarios"), audio("3", "eng"), audio("4")};
        // The rules these rows encode: an exact language-and-title match wins, otherwise the first
        // track with the language is taken. A missing language finds nothing even if the id
        // exists. With no language the id is used, but only if that track still has no language. A
        // "none" pick finds nothing.
        QTest::newRow("language and title") << TrackPick{false, "eng", "", "9"} << "3";
        QTest::newRow("language, other title") << TrackPick{false, "eng", "Original", "9"} << "2";
        QTest::newRow("language gone") << TrackPick{false, "fra", "", "1"} << "";
        QTest::newRow("no language: by id") << TrackPick{false, "", "", "4"} << "4";
        QTest::newRow("no language, the id has one now") << TrackPick{false, "", "", "1"} << "";
        QTest::newRow("none") << TrackPick{true, "", "", ""} << "";
    }
    void aPickFindsItsTrack()
    {
        QFETCH(TrackPick, pick);
        QFETCH(QString, found);
        const QList<MediaTrack> tracks{audio("1", "spa"), audio("2", "eng", "Comentarios"), audio("3", "eng"), audio("4")};
        const std::optional<MediaTrack> t = pick.find(tracks, MediaTrack::Kind::Audio);
        QCOMPARE(t ? t->id : QString(), found);
    }

    // Per account and channel, on disk: a new store over the same file
    // (the next run) has them back.
    void choicesAreKeptPerAccountAndChannel()
    {
        // The scope closes the first store after flushing, so the second store reads only what
        // reached the disk.
        TempHome home;
        const QString folder = home.path() + QStringLiteral("/prefs");
        const TrackChoices::Account ana{QStringLiteral("http://portal.example:8080"), QStringLiteral("ana")};
        const TrackChoices::Account luis{QStringLiteral("http://portal.example:8080"), QStringLiteral("luis")};
        {
            auto prefs = PreferencesStore::open(folder);
            TrackChoices choices(*prefs);
            choices.remember(ana, "7", MediaTrack::Kind::Audio, TrackPick::of(audio("2", "eng")));
            choices.remember(ana, "7", MediaTrack::Kind::Subtitle, TrackPick{true, {}, {}, {}});
            choices.remember(luis, "7", MediaTrack::Kind::Audio, TrackPick::of(audio("1", "spa")));
            QVERIFY(prefs->flush());
        }
        auto prefs = PreferencesStore::open(folder);
        TrackChoices choices(*prefs);
        const ChannelTracks mine = choices.forChannel(ana, "7");
        QVERIFY(mine.audio && mine.subtitle);
        // TrackPick::of keeps the language, the empty title and the id of audio("2", "eng").
        QCOMPARE(*mine.audio, (TrackPick{false, "eng", "", "2"}));
        QCOMPARE(*mine.subtitle, (TrackPick{true, "", "", ""}));
        QCOMPARE(choices.forChannel(luis, "7").audio->language, QStringLiteral("spa"));
        QVERIFY(!choices.forChannel(luis, "7").subtitle);
        QVERIFY(!choices.forChannel(ana, "8").audio);
        // An empty account finds nothing, even for a channel that has choices.
        QVERIFY(!choices.forChannel(TrackChoices::Account{}, "7").audio);
    }

    void theAccountIsTheStoredSession()
    {
        TempHome home;
        auto prefs = PreferencesStore::open(home.path());
        TrackChoices choices(*prefs);
        QVERIFY(choices.account().isEmpty());
        prefs->setString(QLatin1String(keys::kAuthDns), QStringLiteral("http://portal.example:8080/"));
        prefs->setString(QLatin1String(keys::kAuthUsername), QStringLiteral("ana"));
        // The stored server loses its trailing slash.
        QCOMPARE(choices.account().server, QStringLiteral("http://portal.example:8080"));
        QCOMPARE(choices.account().user, QStringLiteral("ana"));
        // A session value of another kind is no account, and no failure.
        prefs->setRaw(QLatin1String(keys::kAuthDns), 42);
        QVERIFY(choices.account().isEmpty());
    }

    void onlyTheMostRecentChannelsAreKept()
    {
        TempHome home;
        auto prefs = PreferencesStore::open(home.path());
        TrackChoices choices(*prefs);
        const TrackChoices::Account ana{QStringLiteral("http://p"), QStringLiteral("ana")};
        // Channels 0 to kMaxChannels+9 are remembered, so the ten oldest (0–9) are pushed out.
        for (int i = 0; i < TrackChoices::kMaxChannels + 10; ++i)
            choices.remember(ana, QString::number(i), MediaTrack::Kind::Audio, TrackPick::of(audio("1", "spa")));
        QVERIFY(!choices.forChannel(ana, "9").audio);
        // Choosing again on the oldest channel kept makes it recent: the
        // next new channel pushes out the one after it.
        choices.remember(ana, "10", MediaTrack::Kind::Subtitle, TrackPick{true, {}, {}, {}});
        choices.remember(ana, "nuevo", MediaTrack::Kind::Audio, TrackPick::of(audio("1", "spa")));
        // The stored array stays at kMaxChannels entries.
        QCOMPARE(prefs->raw(QLatin1String(TrackChoices::kKey))->size(), size_t(TrackChoices::kMaxChannels));
        QVERIFY(!choices.forChannel(ana, "0").audio);
        QVERIFY(!choices.forChannel(ana, "11").audio);
        QVERIFY(choices.forChannel(ana, "10").audio);
        QVERIFY(choices.forChannel(ana, "10").subtitle);
        QVERIFY(choices.forChannel(ana, QString::number(TrackChoices::kMaxChannels + 9)).audio);
    }

    // Whatever else stands in the file under the key is read as nothing and
    // replaced by the next choice; nothing throws.
    void unreadableEntriesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not a list") << QByteArray("{\"server\":\"http://p\"}");
        QTest::newRow("entries of other kinds") << QByteArray("[1,\"x\",null,[]]");
        QTest::newRow("fields of other kinds") << QByteArray("[{\"server\":1,\"user\":\"ana\",\"channel\":\"7\",\"audio\":{\"lang\":\"eng\"}}]");
        QTest::newRow("a pick of another kind") << QByteArray("[{\"server\":\"http://p\",\"user\":\"ana\",\"channel\":\"7\",\"audio\":\"eng\"}]");
        QTest::newRow("a pick naming nothing") << QByteArray("[{\"server\":\"http://p\",\"user\":\"ana\",\"channel\":\"7\",\"audio\":{\"lang\":3}}]");
    }
    void unreadableEntriesAreSkipped()
    {
        QFETCH(QByteArray, stored);
        TempHome home;
        auto prefs = PreferencesStore::open(home.path());
        // The malformed value is written into the file under the key directly, without going
        // through TrackChoices.
        prefs->setRaw(QLatin1String(TrackChoices::kKey), nlohmann::json::parse(stored.toStdString()));
        TrackChoices choices(*prefs);
        const TrackChoices::Account ana{QStringLiteral("http://p"), QStringLiteral("ana")};
        QVERIFY(!choices.forChannel(ana, "7").audio);
        // The next choice overwrites the unreadable content, and the store still flushes.
        choices.remember(ana, "7", MediaTrack::Kind::Audio, TrackPick::of(audio("2", "eng")));
        QCOMPARE(choices.forChannel(ana, "7").audio->language, QStringLiteral("eng"));
        QVERIFY(prefs->flush());
    }
};

QTEST_MAIN(TrackChoicesTest)
#include "tst_track_choices.moc"
