#pragma once
// The player screen's view in a real (offscreen) window over its real state
// object, with a fake media player, the manual scheduler and a fake window
// service, for the view tests: keys through the window, focus, popups.
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "support/quick_items.h"
#include "support/test_scope.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

namespace orvo::test {

inline const char *kPlayerScreenUrl = "qrc:/Orvo/features/player/presentation/screens/player_screen/PlayerScreen.qml";

// One player screen over `count` channels started on `index`, in a window.
struct View {
    explicit View(int index = 2, int count = 5, QSize size = {1280, 720}, bool session = true,
                  const QString &logo = {}, bool televisionDevice = false)
    {
        if (!session)
            scope.clearSession();
        scope.setTelevisionDevice(televisionDevice);
        list = TestScope::channels(count);
        for (LiveStream &channel : list)
            if (!logo.isEmpty())
                channel.streamIcon = logo;
        engine = std::make_unique<QQmlEngine>();
        scope.install(*engine);
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        QQmlComponent component(engine.get(), QUrl(QString::fromLatin1(kPlayerScreenUrl)));
        if (component.isError()) {
            qWarning() << component.errors();
            return;
        }
        screen = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{"args", TestScope::args(list.value(index), list)},
             {"width", size.width()},
             {"height", size.height()}}));
        if (!screen)
            return;
        screen->setParentItem(window->contentItem());
        state = qobject_cast<PlayerScreenState *>(screen->property("screenState").value<QObject *>());
        window->show();
        window->requestActivate();
        (void)QTest::qWaitForWindowExposed(window.get()); // offscreen windows count as exposed at once
        // The first load and the first frame's focus request.
        scope.scheduler.runPending();
        QCoreApplication::processEvents();
    }
    ~View()
    {
        delete screen;
        window.reset();
        engine.reset();
    }

    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(window.get(), k, m); settle(); }
    void repeat(Qt::Key k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(window.get(), &press);
        settle();
    }
    // Zero-delay timers (the "after the next frame" steps) and the view's
    // deferred calls.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            scope.scheduler.runPending();
            QTest::qWait(10); // the view's zero-delay timers run on the animation clock
        }
    }
    void advance(qint64 ms) { scope.scheduler.advance(ms); settle(); }

    QQuickItem *focused() const { return window->activeFocusItem(); }
    QQuickItem *item(const char *name) const { return screen->findChild<QQuickItem *>(name); }
    QQuickItem *carousel() const { return qobject_cast<QQuickItem *>(screen->property("carousel").value<QObject *>()); }
    // Index of the carousel entry that has the focus, -1 when none.
    int focusedEntry() const
    {
        QQuickItem *c = carousel();
        return c ? c->property("focusedIndex").toInt() : -1;
    }
    bool focusIn(QQuickItem *ancestor) const
    {
        for (QQuickItem *it = focused(); it; it = it->parentItem())
            if (it == ancestor)
                return true;
        return false;
    }
    void openGuideWithDown()
    {
        key(Qt::Key_Down);
        QTRY_COMPARE(focusedEntry(), state->currentIndex());
    }

    TestScope scope{orvo::test::kTestServer};
    LiveStreamList list;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *screen = nullptr;
    PlayerScreenState *state = nullptr;
};

inline void clickItem(View &v, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(v.window.get(), Qt::LeftButton, {}, centre.toPoint());
    v.settle();
}

} // namespace orvo::test
