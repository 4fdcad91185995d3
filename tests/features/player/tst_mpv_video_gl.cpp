// MpvVideoItem drawing real frames through libmpv's OpenGL render API in a
// real window (run under xvfb-run), and the teardown orders around it.
#include "features/player/data/mpv_player.h"
#include "features/player/data/mpv_video_item.h"
#include "support/test_support.h"

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <memory>

using orvo::MpvPlayer;
using orvo::MpvVideoItem;
using orvo::test::FakePortal;

namespace {

const QMap<QString, QString> kHeaders{{QStringLiteral("User-Agent"), QStringLiteral("IPTVSmartersPro")}};

bool isDark(QRgb c) { return qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24; }
bool isRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }
bool isBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }

int nonDarkPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            count += !isDark(image.pixel(x, y));
    return count;
}

struct Scene
{
    std::unique_ptr<QQuickWindow> window = std::make_unique<QQuickWindow>();
    MpvVideoItem *item = nullptr;

    explicit Scene(QSize size)
    {
        window->setColor(Qt::darkGreen); // anything the item does not cover shows
        window->resize(size);
        item = new MpvVideoItem(window->contentItem());
        item->setSize(size);
        window->show();
    }
    QImage grab() const { return window->grabWindow().convertToFormat(QImage::Format_RGB32); }
};

// A plain Qt Quick rectangle, made through QML (the type is not public C++).
QObject *createRectangle(QQuickItem *parent, const QString &color, QRectF rect)
{
    static QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle {}", QUrl());
    QObject *object = component.create();
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        item->setParentItem(parent);
        item->setParent(parent);
        item->setProperty("color", color);
        item->setPosition(rect.topLeft());
        item->setSize(rect.size());
    }
    return object;
}

} // namespace

class TestMpvVideoGl : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakePortal> m_portal;
    QTemporaryDir m_dir;
    QString m_upright; // 16:9, top half red, bottom half blue

    std::unique_ptr<MpvPlayer> makePlayer()
    {
        auto player = std::make_unique<MpvPlayer>();
        player->setNativeProperty(QStringLiteral("ao"), QStringLiteral("null"));
        player->setNativeProperty(QStringLiteral("profile"), QStringLiteral("low-latency"));
        player->setNativeProperty(QStringLiteral("cache-secs"), QStringLiteral("2"));
        return player;
    }

private slots:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY(orvo::initializeMediaEngine());
        m_portal = std::make_unique<FakePortal>();
        QVERIFY(m_portal->isRunning());
        m_upright = m_dir.filePath(QStringLiteral("upright.ts"));
        const int rc = QProcess::execute(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=blue:s=320x180:r=25:d=4"),
             QStringLiteral("-vf"), QStringLiteral("drawbox=x=0:y=0:w=320:h=90:color=red:t=fill"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-f"), QStringLiteral("mpegts"), m_upright});
        QCOMPARE(rc, 0);
    }

    void channelFramesReachTheWindow()
    {
        auto player = makePlayer();
        QVERIFY(player->isVideoOutputEnabled());
        Scene scene({640, 360});
        // As the player screen does it: the item exists, its renderer not yet.
        scene.item->setPlayer(player.get());
        player->open(m_portal->streamUrl(QStringLiteral("1")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(scene.item->framesRendered() > 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(nonDarkPixels(scene.grab()) > 100, 5000);
    }

    void pictureIsUprightAndLetterboxed()
    {
        auto player = makePlayer();
        // A 4:3 box around 16:9 video: black bars above and below.
        Scene scene({640, 480});
        scene.item->setPlayer(player.get());
        QTRY_VERIFY_WITH_TIMEOUT(player->renderBridge()->hasContext(), 5000);
        player->open(QUrl::fromLocalFile(m_upright).toString(), {});
        QTRY_VERIFY_WITH_TIMEOUT(scene.item->framesRendered() > 3, 10000);
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT((image = scene.grab(), !isDark(image.pixel(320, 150))), 5000);
        QVERIFY2(isRed(image.pixel(320, 150)), qPrintable(QString::number(image.pixel(320, 150), 16)));
        QVERIFY2(isBlue(image.pixel(320, 330)), qPrintable(QString::number(image.pixel(320, 330), 16)));
        QVERIFY(isDark(image.pixel(320, 20)));
        QVERIFY(isDark(image.pixel(320, 460)));
    }

    // In a black window, as the application's, mpv draws under the scene:
    // the picture lands in the item's box, letterboxed, and what the scene
    // puts over the item still shows.
    void pictureUnderTheSceneFillsTheBox()
    {
        auto player = makePlayer();
        Scene scene({640, 480});
        scene.window->setColor(Qt::black);
        // A 4:3 box off the window's centre: pillars left and right.
        scene.item->setPosition({200, 100});
        scene.item->setSize({240, 180});
        // A later sibling: drawn over the video.
        QVERIFY(createRectangle(scene.window->contentItem(), QStringLiteral("white"), {300, 190, 20, 20}));
        scene.item->setPlayer(player.get());
        QTRY_VERIFY_WITH_TIMEOUT(player->renderBridge()->hasContext(), 5000);
        player->open(QUrl::fromLocalFile(m_upright).toString(), {});
        QTRY_VERIFY_WITH_TIMEOUT(scene.item->framesRendered() > 3, 10000);
        QTRY_VERIFY(scene.item->drawsUnderScene());
        // 16:9 in 240x180: 240x135 from y 122.5 to 257.5.
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT((image = scene.grab(), isRed(image.pixel(260, 150)) && isBlue(image.pixel(260, 240))),
                                 5000);
        QVERIFY(isDark(image.pixel(320, 110)));  // bar above, inside the box
        QVERIFY(isDark(image.pixel(320, 270)));  // bar below
        QVERIFY(isDark(image.pixel(150, 190)));  // left of the box
        QVERIFY(isDark(image.pixel(500, 190)));  // right of the box
        QCOMPARE(image.pixel(310, 200), qRgb(255, 255, 255)); // the scene on top
    }

    // Faded, the item draws through the scene as any item does; hidden, it
    // draws nothing at all.
    void fadedOrHiddenItemLeavesTheWindow()
    {
        auto player = makePlayer();
        Scene scene({640, 360});
        scene.window->setColor(Qt::black);
        scene.item->setPlayer(player.get());
        player->open(QUrl::fromLocalFile(m_upright).toString(), {});
        QTRY_VERIFY_WITH_TIMEOUT(scene.item->framesRendered() > 3, 10000);
        QTRY_VERIFY(scene.item->drawsUnderScene());

        scene.window->contentItem()->setOpacity(0.5);
        QTRY_VERIFY(!scene.item->drawsUnderScene());
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT((image = scene.grab(), qRed(image.pixel(320, 60)) > 90 && qRed(image.pixel(320, 60)) < 160),
                                 5000);
        QVERIFY(qBlue(image.pixel(320, 300)) > 90 && qBlue(image.pixel(320, 300)) < 160);

        scene.window->contentItem()->setOpacity(1);
        QTRY_VERIFY(scene.item->drawsUnderScene());
        QTRY_VERIFY_WITH_TIMEOUT((image = scene.grab(), isRed(image.pixel(320, 60))), 5000);

        scene.item->setVisible(false);
        QTRY_VERIFY(!scene.item->drawsUnderScene());
        QTRY_COMPARE_WITH_TIMEOUT(nonDarkPixels(scene.grab()), 0, 5000);
    }

    void releaseWhileDrawingFreesTheContextFirst()
    {
        auto player = makePlayer();
        Scene scene({640, 360});
        scene.item->setPlayer(player.get());
        player->open(m_portal->streamUrl(QStringLiteral("2")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(scene.item->framesRendered() > 3, 15000);
        const std::shared_ptr<orvo::MpvRenderBridge> bridge = player->renderBridge();
        player->release();
        // The render thread frees the context; the item then shows black.
        QTRY_VERIFY_WITH_TIMEOUT(!bridge->hasContext(), 5000);
        QVERIFY(!bridge->hasInstance()); // destroyed right after its context
        QTRY_COMPARE_WITH_TIMEOUT(nonDarkPixels(scene.grab()), 0, 5000);
        player.reset();
        // The item keeps drawing black for a player that is gone.
        QCOMPARE(scene.item->player(), nullptr);
        scene.item->update();
        QTest::qWait(100);
        QCOMPARE(nonDarkPixels(scene.grab()), 0);
    }

    void itemGoesBeforeThePlayer()
    {
        auto player = makePlayer();
        {
            Scene scene({640, 360});
            scene.item->setPlayer(player.get());
            player->open(m_portal->streamUrl(QStringLiteral("3")), kHeaders);
            QTRY_VERIFY_WITH_TIMEOUT(scene.item->framesRendered() > 0, 15000);
            delete scene.item; // its renderer frees the context on the render thread
            QTRY_VERIFY_WITH_TIMEOUT(!player->renderBridge()->hasContext(), 5000);
        } // and the window goes too
        // Without a surface the next open waits for one.
        player->open(m_portal->streamUrl(QStringLiteral("4")), kHeaders);
        QVERIFY(player->hasPendingOpen());
        Scene again({320, 180});
        again.item->setPlayer(player.get());
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(again.item->framesRendered() > 0, 10000);
        player->release();
        QTRY_VERIFY_WITH_TIMEOUT(!player->renderBridge()->hasInstance(), 5000);
    }

    void windowClosesWithThePlayerStillPlaying()
    {
        auto player = makePlayer();
        auto scene = std::make_unique<Scene>(QSize(640, 360));
        scene->item->setPlayer(player.get());
        player->open(m_portal->streamUrl(QStringLiteral("5")), kHeaders);
        QTRY_VERIFY_WITH_TIMEOUT(scene->item->framesRendered() > 0, 15000);
        scene.reset();
        const std::shared_ptr<orvo::MpvRenderBridge> bridge = player->renderBridge();
        QVERIFY(!bridge->hasContext());
        QVERIFY(bridge->hasInstance()); // the player lives on without a surface
        player.reset(); // the destructor releases
        QVERIFY(!bridge->hasInstance());
    }

    void otherPlayersDrawBlack()
    {
        QObject notAPlayer;
        Scene scene({320, 180});
        scene.item->setPlayer(&notAPlayer);
        QTRY_VERIFY_WITH_TIMEOUT(scene.window->isExposed(), 5000);
        QTest::qWait(100);
        const QImage image = scene.grab();
        QVERIFY(isDark(image.pixel(160, 90)));
        QCOMPARE(nonDarkPixels(image), 0);
    }

    void cleanupTestCase() { m_portal.reset(); }
};

QTEST_MAIN(TestMpvVideoGl)
#include "tst_mpv_video_gl.moc"
