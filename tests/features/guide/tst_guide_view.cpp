// The guide screen's view in a real (offscreen) window over its real state,
// with the scope's fake guide repositories and the manual clock.
#include "support/quick_items.h"
#include "support/test_scope.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvo;
using namespace orvo::test;

// Qt Test runs each private slot as a test case, and QTEST_MAIN below creates the application
// object that the window and QML engine need.
class GuideViewTest : public QObject
{
    Q_OBJECT

private slots:
    // A row shows the channel's logo, and the card's tv mark where there is
    // no logo or it cannot be had.
    void rowsWithoutALogoShowTheMark()
    {
        // The temporary directory holds a real PNG for channel 1's logo and is deleted when the
        // test returns.
        QTemporaryDir files;
        QVERIFY(files.isValid());
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString logoFile = files.filePath(QStringLiteral("logo.png"));
        QVERIFY(picture.save(logoFile));

        // Channel 1's logo is a file: URL, so it loads without the network. Channel 3's logo
        // points at port 9 on loopback, which the test expects to end in Image.Error.
        LiveStreamList channels{TestScope::channel("1", "Canal 1", QUrl::fromLocalFile(logoFile).toString()),
                                TestScope::channel("2", "Canal 2"),
                                TestScope::channel("3", "Canal 3", QStringLiteral("http://127.0.0.1:9/none.png"))};
        // Clearing the icon after construction leaves channel 2 with no logo at all.
        channels[1].streamIcon.reset();

        // The scope is installed into the engine before the component is created, so the screen is
        // built over the scope's providers and manual clock.
        TestScope scope;
        QQmlEngine engine;
        scope.install(engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(1280, 720);
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/Orvo/features/guide/presentation/screens/GuideScreen.qml")));
        QVERIFY2(!component.isError(), qPrintable(component.errorString()));
        // Because the screen is declared after the window and engine, the unique_ptr deletes it
        // before either of them is destroyed.
        std::unique_ptr<QQuickItem> screen(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{"args", TestScope::args(channels.first(), channels)},
             {"title", QStringLiteral("Noticias")},
             {"width", 1280},
             {"height", 720}})));
        QVERIFY(screen);
        screen->setParentItem(window.contentItem());
        window.show();
        // The manual clock does not advance on its own, so the work it has queued runs here.
        scope.scheduler.runPending();

        QQuickItem *rows = findItem(screen.get(), QStringLiteral("guideRows"));
        QVERIFY(rows);
        // itemAtIndex returns null for a row whose delegate does not exist yet, and the helpers
        // below pass that null on to findItem.
        const auto rowItem = [rows](int index) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
            return item;
        };
        const auto shown = [&](int index, const char *name) {
            QQuickItem *item = findItem(rowItem(index), QString::fromLatin1(name));
            return item && item->isVisible();
        };
        // Returns -1 when no logo item is found, which no Image status uses.
        const auto logoStatus = [&](int index) {
            QQuickItem *logo = findItem(rowItem(index), QStringLiteral("logo"));
            return logo ? logo->property("status").toInt() : -1;
        };
        // Waits until the third row has a delegate before any row is inspected.
        QTRY_VERIFY(rowItem(2));
        QTRY_COMPARE(logoStatus(0), 1); // Image.Ready
        QVERIFY(!shown(0, "logoPlaceholder"));
        QVERIFY(shown(1, "logoPlaceholder"));
        QTRY_COMPARE(logoStatus(2), 3); // Image.Error
        QVERIFY(shown(2, "logoPlaceholder"));
    }
};

QTEST_MAIN(GuideViewTest)
#include "tst_guide_view.moc"
