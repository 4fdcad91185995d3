// The channel carousel in a real (offscreen) window: where it opens, which
// entry has the focus and how it looks, what it reports to its host, and
// that logos come from the disk cache once fetched.
#include "core/platform/log.h"
#include "core/platform/network_image_cache.h"
#include "core/platform/platform_services.h"
#include "core/providers/platform_providers.h"
#include "shared/channel_list_model.h"
#include "support/test_scope.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

extern void qml_register_types_Orvo();

using namespace orvo;
using orvo::test::TestScope;

namespace {

const char *kCarouselUrl = "qrc:/Orvo/features/player/presentation/screens/player_screen/ChannelCarousel.qml";

LiveStreamList channelList(int n, const QString &icon = {})
{
    LiveStreamList out;
    for (int i = 0; i < n; ++i)
        out.append(TestScope::channel(QString::number(i + 1), {}, icon));
    return out;
}

} // namespace

class TestCarousel : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestScope> scope;
    ChannelListModel model;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *host = nullptr;   // a clickable area under the strip
    QQuickItem *carousel = nullptr;

    // A carousel of `width` over the host area, shown and settled.
    QQuickItem *make(const LiveStreamList &channels, int activeIndex, int width = 1240)
    {
        delete carousel;
        carousel = nullptr;
        model.setChannels(channels);
        QQmlComponent component(engine.get(), QUrl(QString::fromLatin1(kCarouselUrl)));
        if (component.isError()) {
            qWarning() << component.errors();
            return nullptr;
        }
        QObject *obj = component.createWithInitialProperties(
            {{"channels", QVariant::fromValue<QObject *>(&model)}, {"activeIndex", activeIndex}, {"width", width}, {"y", 100}});
        carousel = qobject_cast<QQuickItem *>(obj);
        if (!carousel)
            return nullptr;
        carousel->setParentItem(window->contentItem());
        return carousel;
    }

    QQuickItem *focused() const { return window->activeFocusItem(); }

    QQuickItem *entry(int index) const
    {
        QVariant ret;
        QMetaObject::invokeMethod(carousel, "entryAt", Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, index));
        return qobject_cast<QQuickItem *>(qvariant_cast<QObject *>(ret));
    }

    qreal offset() const { return carousel->property("scrollOffset").toReal(); }

    static QQuickItem *child(QQuickItem *item, const char *name) { return item->findChild<QQuickItem *>(name); }

    void waitFocusSettled(int index)
    {
        QTRY_VERIFY(entry(index));
        QTRY_COMPARE(focused(), entry(index));
    }

private slots:
    void initTestCase()
    {
        scope = std::make_unique<TestScope>(QStringLiteral("http://portal.test:8080"));
        qml_register_types_Orvo();
        engine = std::make_unique<QQmlEngine>();
        scope->install(*engine);
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 400);
        QQmlComponent hostComponent(engine.get());
        hostComponent.setData("import QtQuick\nMouseArea { property int clicks: 0; anchors.fill: parent;"
                              " onClicked: clicks++ }",
                              QUrl());
        host = qobject_cast<QQuickItem *>(hostComponent.create());
        QVERIFY(host);
        host->setParentItem(window->contentItem());
        window->show();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanupTestCase()
    {
        delete carousel;
        carousel = nullptr;
        delete host;
        window.reset();
        engine.reset();
        scope.reset();
    }

    // Where the strip opens and which entry takes the focus.
    void opensOnTheActiveEntry_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("expectedOffset");
        QTest::newRow("first entry") << 10 << 0 << 1240 << 0.0;
        QTest::newRow("25 of 100") << 100 << 25 << 1240 << 2250.0;
        // 16 + 8 × 90 + 16 = 752 wide content in a 600 wide strip: the offset
        // stops at 152 instead of 540.
        QTest::newRow("near the end of a short list") << 8 << 6 << 600 << 152.0;
        QTest::newRow("list shorter than the strip") << 3 << 2 << 1240 << 0.0;
    }
    void opensOnTheActiveEntry()
    {
        QFETCH(int, count);
        QFETCH(int, active);
        QFETCH(int, width);
        QFETCH(qreal, expectedOffset);
        QVERIFY(make(channelList(count), active, width));
        waitFocusSettled(active);
        QCOMPARE(offset(), expectedOffset);
        QCOMPARE(carousel->height(), 150.0);

        QQuickItem *e = entry(active);
        QVERIFY(e->property("isFocused").toBool());
        QVERIFY(e->property("isCurrent").toBool());
        QVERIFY(child(e, "playBadge")->isVisible());
        QTRY_COMPARE(child(e, "entryFrame")->property("border").value<QObject *>()->property("width").toReal(), 3.0);
        // Every slot is exactly 90 wide, the entry itself 74.
        QCOMPARE(e->parentItem()->width(), 90.0);
        QCOMPARE(e->width(), 74.0);
        // A neighbour is neither current nor focused: no badge, dimmed.
        QQuickItem *other = entry(active == 0 ? 1 : active - 1);
        QVERIFY(other);
        QVERIFY(!child(other, "playBadge")->isVisible());
        QTRY_COMPARE(child(other, "entryFrame")->opacity(), 0.85);
    }

    // Right moves the focus to the next entry, which grows, turns opaque and
    // bold; the host hears of it and the click sound plays.
    void rightMovesTheFocus()
    {
        QVERIFY(make(channelList(10), 2));
        carousel->setProperty("handlesArrowKeys", true);
        waitFocusSettled(2);
        QSignalSpy interaction(carousel, SIGNAL(interaction(bool)));
        const int clicksBefore = scope->read(soundsProvider).clickCount();

        QTest::keyClick(window.get(), Qt::Key_Right);
        QTRY_COMPARE(focused(), entry(3));
        QQuickItem *e = entry(3);
        QVERIFY(e->property("isFocused").toBool());
        QVERIFY(!entry(2)->property("isFocused").toBool());
        QCOMPARE(scope->read(soundsProvider).clickCount(), clicksBefore + 1);
        QVERIFY(!interaction.isEmpty());
        QCOMPARE(interaction.first().first().toBool(), false);
        QQuickItem *frame = child(e, "entryFrame");
        QTRY_COMPARE(frame->property("anchors").value<QObject *>()->property("topMargin").toReal(), 0.0);
        QTRY_COMPARE(frame->opacity(), 1.0);
        QCOMPARE(child(e, "name")->property("font").value<QFont>().weight(), QFont::Bold);
        QCOMPARE(child(entry(4), "name")->property("font").value<QFont>().weight(), QFont::Normal);
        // The previous entry stays current (badge, border) but is no longer
        // grown.
        QTRY_COMPARE(child(entry(2), "entryFrame")->property("anchors").value<QObject *>()->property("topMargin").toReal(), 10.0);
    }

    // Moving the focus past the visible part scrolls the strip to it.
    void focusMovesScrollTheStrip()
    {
        QVERIFY(make(channelList(30), 0, 600));
        carousel->setProperty("handlesArrowKeys", true);
        waitFocusSettled(0);
        for (int i = 1; i <= 8; ++i)
            QTest::keyClick(window.get(), Qt::Key_Right);
        QTRY_COMPARE(focused(), entry(8));
        QVERIFY(offset() > 0);
        const QPointF inWindow = entry(8)->mapToScene(QPointF(entry(8)->width(), 0));
        QVERIFY(inWindow.x() <= carousel->width());
    }

    // Enter, Select, the keypad's Enter and Return select the focused entry,
    // which keeps the focus; a held key selects once.
    void activationKeysSelect_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Select") << int(Qt::Key_Select) << int(Qt::NoModifier);
    }
    void activationKeysSelect()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QVERIFY(make(channelList(10), 4));
        waitFocusSettled(4);
        QSignalSpy selected(carousel, SIGNAL(channelSelected(int)));
        QTest::keyClick(window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().first().toInt(), 4);
        QTest::qWait(20);
        QCOMPARE(focused(), entry(4));

        // Repeats of a held key are not acted on.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), true);
        QCoreApplication::sendEvent(window.get(), &repeat);
        QCOMPARE(selected.count(), 1);
        // Other keys are left to the host.
        QTest::keyClick(window.get(), Qt::Key_Space);
        QCOMPARE(selected.count(), 1);
    }

    // A click on an entry selects it; clicks on the strip around the entries
    // do nothing and do not reach what lies beneath.
    void clicks()
    {
        QVERIFY(make(channelList(5), 0));
        waitFocusSettled(0);
        QSignalSpy selected(carousel, SIGNAL(channelSelected(int)));
        host->setProperty("clicks", 0);

        QQuickItem *e = entry(2);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, e->mapToScene(QPointF(37, 75)).toPoint());
        QTRY_COMPARE(selected.count(), 1);
        QCOMPARE(selected.first().first().toInt(), 2);
        QTRY_COMPARE(focused(), entry(2));

        const QPointF origin = carousel->mapToScene(QPointF(0, 0));
        const QList<QPointF> background = {
            origin + QPointF(6, 6),                      // the padding before the first entry
            e->mapToScene(QPointF(74 + 8, 75)),          // the space after an entry
            origin + QPointF(carousel->width() - 8, 75), // past the last entry
        };
        for (const QPointF &p : background)
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, p.toPoint());
        QTest::qWait(50);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(host->property("clicks").toInt(), 0);
        // The host is really there: a click outside the strip reaches it.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(20, 350));
        QTRY_COMPARE(host->property("clicks").toInt(), 1);
    }

    // Dragging the strip reports false while it scrolls and true at the end.
    void dragReportsInteraction()
    {
        QVERIFY(make(channelList(40), 0, 600));
        waitFocusSettled(0);
        QSignalSpy interaction(carousel, SIGNAL(interaction(bool)));
        QPoint p = carousel->mapToScene(QPointF(500, 75)).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, p);
        for (int i = 0; i < 12; ++i) {
            p.rx() -= 25;
            QTest::mouseMove(window.get(), p, 16);
        }
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, p, 16);
        QTRY_VERIFY(!interaction.isEmpty() && interaction.last().first().toBool());
        QVERIFY(offset() > 0);
        QCOMPARE(interaction.first().first().toBool(), false);
        int falses = 0;
        for (const auto &args : interaction)
            falses += args.first().toBool() ? 0 : 1;
        QVERIFY(falses >= 2);
    }

    // Entries are named after the stream address; repeated channels and a
    // missing session still give unique names.
    void entryIdentities()
    {
        LiveStreamList channels = channelList(3);
        channels.append(channels.at(1)); // channel "2" listed twice
        QVERIFY(make(channels, 0));
        waitFocusSettled(0);
        // The password never appears in an object name.
        const QString a1 = maskSecrets(scope->url("1")), a2 = maskSecrets(scope->url("2"));
        QCOMPARE(a1, QStringLiteral("http://portal.test:8080/live/demo/%1/1.ts").arg(kSecretMask));
        QCOMPARE(entry(0)->parentItem()->objectName(), "item_" + a1);
        QCOMPARE(entry(1)->objectName(), a2);
        QCOMPARE(entry(1)->parentItem()->objectName(), "item_" + a2);
        QTRY_VERIFY(entry(3));
        QCOMPARE(entry(3)->objectName(), a2 + "#1");

        scope->clearSession();
        QVERIFY(make(channels, 0));
        waitFocusSettled(0);
        QStringList names;
        for (int i = 0; i < 4; ++i)
            names << entry(i)->parentItem()->objectName();
        QCOMPARE(names, QStringList({"item_canal:1", "item_canal:2", "item_canal:3", "item_canal:2#1"}));
        scope->prefs->setString(QStringLiteral("orvo_auth_dns"), QStringLiteral("http://portal.test:8080"));
    }

    // No logo, an empty logo address and a logo that fails all show the
    // grey box.
    void placeholderLogo()
    {
        LiveStreamList channels = channelList(3);
        channels[0].streamIcon.reset();
        channels[1].streamIcon = QString();
        channels[2].streamIcon = QStringLiteral("http://127.0.0.1:9/no-such-logo.png");
        QVERIFY(make(channels, 0));
        waitFocusSettled(0);
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY(entry(i));
            QVERIFY(child(entry(i), "logoPlaceholder")->isVisible());
            QVERIFY(!child(entry(i), "logo")->isVisible());
        }
        QTRY_COMPARE(entry(2)->property("logoStatus").toInt(), 3); // Image.Error
        QVERIFY(child(entry(2), "logoPlaceholder")->isVisible());
    }

    // A logo fetched once is served from the disk cache afterwards, also by
    // the next run's network access (the portal answers with no-store).
    // The entries in view, once the strip rests, are asked about in the
    // programme guide; each shows its title on now, a channel without a
    // guide nothing more.
    void entriesShowTheirProgramme()
    {
        test::FakeGuideRepository &guides = scope->guides;
        const auto drain = [&](bool withTitles) {
            while (guides.openCount() > 0) {
                const QString id = guides.openIds().first();
                const qint64 now = scope->wallClockMs();
                guides.answer(id, withTitles && id != "30"
                                      ? GuideListings{test::programme("Programa " + id, now - 60000, now + 1800000)}
                                      : GuideListings{});
            }
        };
        drain(false); // whatever earlier cases left open
        const int before = int(guides.requests.size());
        QVERIFY(make(channelList(100), 25));
        waitFocusSettled(25);
        scope->scheduler.advance(300);
        QCOMPARE(guides.openCount(), 2);
        drain(true);
        const QStringList asked = guides.requestedIds().mid(before);
        QStringList inView;
        for (int id = 26; id <= 39; ++id)
            inView << QString::number(id);
        QCOMPARE(asked, inView);

        QQuickItem *title = child(entry(25), "nowTitle");
        QTRY_VERIFY(title->isVisible());
        QCOMPARE(title->property("text").toString(), QString("Programa 26"));
        QCOMPARE(title->property("maximumLineCount").toInt(), 1);
        QCOMPARE(title->property("elide").toInt(), int(Qt::ElideRight));
        QVERIFY(!child(entry(29), "nowTitle")->isVisible());
    }

    void logosComeFromTheDiskCache()
    {
        test::FakePortal portal({"--generate", "3"});
        QVERIFY(portal.isRunning());
        QTemporaryDir cacheDir;
        const QUrl logo(portal.baseUrl() + "/logos/1.png");
        auto fetch = [&](QNetworkAccessManager *nam, bool *fromCache) {
            QNetworkReply *reply = nam->get(QNetworkRequest(logo));
            QSignalSpy done(reply, &QNetworkReply::finished);
            if (!done.wait(5000))
                return QByteArray();
            *fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
            const QByteArray body = reply->readAll();
            reply->deleteLater();
            return body;
        };
        auto logoRequests = [&] {
            int n = 0;
            for (const QString &line : portal.requestLog())
                n += line.contains("/logos/1.png") ? 1 : 0;
            return n;
        };

        NetworkImageCacheFactory factory(cacheDir.path());
        std::unique_ptr<QNetworkAccessManager> first(factory.create(nullptr));
        bool fromCache = true;
        const QByteArray body = fetch(first.get(), &fromCache);
        QVERIFY(body.startsWith("\x89PNG"));
        QVERIFY(!fromCache);
        QTRY_COMPARE(logoRequests(), 1);

        bool again = false;
        QCOMPARE(fetch(first.get(), &again), body);
        QVERIFY(again);
        NetworkImageCacheFactory nextRun(cacheDir.path());
        std::unique_ptr<QNetworkAccessManager> second(nextRun.create(nullptr));
        QCOMPARE(fetch(second.get(), &again), body);
        QVERIFY(again);
        QTest::qWait(100);
        QCOMPARE(logoRequests(), 1);
    }
};

QTEST_MAIN(TestCarousel)
#include "tst_carousel.moc"
