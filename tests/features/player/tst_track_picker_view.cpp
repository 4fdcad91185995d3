// "Audio y subtítulos" in the player screen's view, driven as a user does:
// the top bar's button among the others with Left and Right, the list with
// Up, Down, Enter and Escape, the mouse; and the keyboard's media keys
// reaching the screen through the window.
#include "core/platform/log.h"
#include "features/player/presentation/screens/player_screen/overlay_controller.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "support/log_guard.h"
#include "support/player_view.h"

#include <QtTest>

extern void qml_register_types_Orvo();

using namespace orvo;
using namespace orvo::test;

namespace {

QVariantMap entry(int id, const char *type, const char *lang, bool selected)
{
    QVariantMap m{{"id", id}, {"type", type}, {"selected", selected}};
    if (lang)
        m.insert("lang", lang);
    return m;
}

// Spanish and English sound (`audio` plays), Spanish subtitles (hidden).
QVariantList multiTrack(int audio = 1)
{
    return {entry(1, "video", nullptr, true), entry(1, "audio", "spa", audio == 1), entry(2, "audio", "eng", audio == 2),
            entry(1, "sub", "spa", false)};
}

QStringList trackCalls(const FakeMediaPlayer &player)
{
    QStringList out;
    for (const QString &c : player.calls) {
        if (c.startsWith("audio ") || c.startsWith("subtitle "))
            out << c;
    }
    return out;
}

} // namespace

class TestTrackPickerView : public QObject
{
    Q_OBJECT

    PasswordFreeLog m_log{TestScope::kPassword};

    static QObject *picker(View &v) { return v.screen->findChild<QObject *>(QStringLiteral("trackPicker")); }
    static QQuickItem *row(View &v, int index)
    {
        QQuickItem *sheet = picker(v)->property("contentItem").value<QQuickItem *>();
        return findItem(sheet, QStringLiteral("track_%1").arg(index));
    }
    static QString label(QQuickItem *row) { return findItem(row, "trackLabel")->property("text").toString(); }
    static bool ticked(QQuickItem *row) { return !findItem(row, "trackTick")->property("text").toString().isEmpty(); }

private slots:
    void initTestCase() { qml_register_types_Orvo(); }
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // The button shows while the stream has a choice, between the back and
    // the Cast buttons: Tab walks along the three (the arrows zap), and so do
    // the arrows while the mini guide is open.
    void theButtonSitsAmongTheTopBarButtons()
    {
        View v(2, 5, QSize(800, 500));
        QQuickItem *tracks = v.item("tracksButton");
        QVERIFY(!tracks->isVisible());
        v.scope.player()->emitTracks(multiTrack());
        QTRY_VERIFY(tracks->isVisible());
        QCOMPARE(tracks->property("tip").toString(), QStringLiteral("Audio y subtítulos"));
        v.item("backButton")->forceActiveFocus();
        v.key(Qt::Key_Tab);
        QCOMPARE(v.focused(), tracks);
        QVERIFY(tracks->property("focusShown").toBool());
        v.key(Qt::Key_Tab);
        QCOMPARE(v.focused(), v.item("favouriteButton"));
        v.key(Qt::Key_Tab);
        QCOMPARE(v.focused(), v.item("castButton"));
        v.key(Qt::Key_Backtab);
        v.key(Qt::Key_Backtab);
        v.key(Qt::Key_Backtab);
        QCOMPARE(v.focused(), v.item("backButton"));

        v.state->overlay().startMiniGuideTimer(10);
        v.settle();
        v.item("backButton")->forceActiveFocus();
        const int index = v.state->currentIndex();
        v.key(Qt::Key_Right);
        QCOMPARE(v.focused(), tracks);
        v.key(Qt::Key_Right);
        QCOMPARE(v.focused(), v.item("favouriteButton"));
        v.key(Qt::Key_Right);
        QCOMPARE(v.focused(), v.item("castButton"));
        v.key(Qt::Key_Left);
        v.key(Qt::Key_Left);
        QCOMPARE(v.focused(), tracks);
        QCOMPARE(v.state->currentIndex(), index);

        // A channel with one sound and no subtitles offers nothing.
        v.scope.player()->emitTracks({entry(1, "video", nullptr, true), entry(1, "audio", "spa", true)});
        QTRY_VERIFY(!tracks->isVisible());
        v.item("backButton")->forceActiveFocus();
        v.key(Qt::Key_Tab);
        QCOMPARE(v.focused(), v.item("favouriteButton"));
        v.key(Qt::Key_Tab);
        QCOMPARE(v.focused(), v.item("castButton"));
    }

    // Enter on the button opens the list on the sound that plays; Down and
    // Enter choose English (the player switches, the list closes and ticks
    // it); Escape closes without a choice, before leaving full screen.
    void theListWithTheKeyboard()
    {
        View v(2, 5, QSize(1280, 720));
        FakeMediaPlayer &player = *v.scope.player();
        player.emitTracks(multiTrack());
        QTRY_VERIFY(v.item("tracksButton")->isVisible());
        v.item("tracksButton")->forceActiveFocus();
        v.key(Qt::Key_Return);
        QTRY_VERIFY(picker(v)->property("opened").toBool());
        QQuickItem *sheet = picker(v)->property("contentItem").value<QQuickItem *>();
        QCOMPARE(findItem(sheet, "trackPickerHeader")->property("text").toString(), QStringLiteral("Audio y subtítulos"));
        QStringList labels;
        for (int i = 0; i < 4; ++i)
            labels << label(row(v, i));
        QCOMPARE(labels, (QStringList{"Español", "English", "Sin subtítulos", "Español"}));
        QVERIFY(ticked(row(v, 0)) && !ticked(row(v, 1)) && ticked(row(v, 2)) && !ticked(row(v, 3)));
        QTRY_VERIFY(findItem(sheet, "trackList")->hasActiveFocus());
        QVERIFY(row(v, 0)->property("focusShown").toBool());
        // The controls hiding behind the sheet leave it the keys.
        v.advance(PlayerScreenState::kHideControlsMs);
        QVERIFY(!v.state->showControls());
        v.key(Qt::Key_Down);
        QVERIFY(row(v, 1)->property("focusShown").toBool());
        v.key(Qt::Key_Return);
        QTRY_VERIFY(!picker(v)->property("opened").toBool());
        QCOMPARE(trackCalls(player), QStringList{"audio 2"});
        QVERIFY(ticked(row(v, 1)) && !ticked(row(v, 0)));

        v.state->toggleFullScreen();
        v.state->showTracks(); // the button, as a click does
        QTRY_VERIFY(picker(v)->property("opened").toBool());
        QTRY_VERIFY(row(v, 1)->property("focusShown").toBool()); // on English now
        v.key(Qt::Key_Escape);
        QTRY_VERIFY(!picker(v)->property("opened").toBool());
        QVERIFY(v.state->isFullScreen());
        QCOMPARE(trackCalls(player), QStringList{"audio 2"});
        v.key(Qt::Key_Escape);
        QVERIFY(!v.state->isFullScreen());
    }

    void theListWithTheMouse()
    {
        View v(2, 5, QSize(1280, 720));
        FakeMediaPlayer &player = *v.scope.player();
        player.emitTracks(multiTrack());
        QTRY_VERIFY(v.item("tracksButton")->isVisible());
        clickItem(v, v.item("tracksButton"));
        QTRY_VERIFY(picker(v)->property("opened").toBool());
        clickItem(v, row(v, 3)); // Spanish subtitles
        QTRY_VERIFY(!picker(v)->property("opened").toBool());
        QCOMPARE(trackCalls(player), QStringList{"subtitle 1"});
    }

    // XF86AudioNext and the rest arrive as Qt's media keys, wherever the
    // focus is in the window.
    void mediaKeysThroughTheWindow()
    {
        View v(2, 5, QSize(1280, 720));
        FakeMediaPlayer &player = *v.scope.player();
        player.startPlayback();
        v.key(Qt::Key_MediaPlay);
        QCOMPARE(player.calls.last(), QStringLiteral("pause"));
        v.key(Qt::Key_MediaPlay);
        QCOMPARE(player.calls.last(), QStringLiteral("play"));
        v.key(Qt::Key_MediaNext);
        QCOMPARE(v.state->currentIndex(), 3);
        v.advance(500);
        QCOMPARE(player.openedUrls().last(), v.scope.url("4"));
        v.key(Qt::Key_MediaPrevious);
        v.key(Qt::Key_MediaPrevious);
        QCOMPARE(v.state->currentIndex(), 1);
        v.key(Qt::Key_MediaStop);
        QCOMPARE(player.calls.last(), QStringLiteral("stop"));
    }
};

QTEST_MAIN(TestTrackPickerView)
#include "tst_track_picker_view.moc"
