// How a channel card is drawn, read back from a real window on the OpenGL
// renderer the application uses: a logo's corners are rounded (radius 8) in
// the colour around the card, and a logo wider than its box is cropped to
// the box.
#include "support/test_scope.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

extern void qml_register_types_Orvo();

using namespace orvo;

class TestChannelCard : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestScope> scope;
    std::unique_ptr<QQuickView> view;

private slots:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        QQuickStyle::setStyle("Material");
        qml_register_types_Orvo();
        scope = std::make_unique<test::TestScope>();
        view = std::make_unique<QQuickView>();
        scope->install(*view->engine());
        view->engine()->addImportPath("qrc:/");
        view->setColor(Qt::black);
        view->resize(400, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    void logoCorners_data()
    {
        QTest::addColumn<QString>("surround");
        QTest::newRow("a card") << "black";
        QTest::newRow("the card under the cursor") << "#202020";
    }

    void logoCorners()
    {
        QFETCH(QString, surround);
        QTemporaryDir dir;
        QImage wide(300, 100, QImage::Format_RGB32);
        wide.fill(Qt::red);
        const QString logoFile = dir.filePath("wide.png");
        QVERIFY(wide.save(logoFile));
        QQmlComponent component(view->engine(), QUrl("qrc:/Orvo/features/live/presentation/screens/ChannelCardContent.qml"));
        std::unique_ptr<QObject> obj(component.createWithInitialProperties(
            {{"width", 200}, {"height", 200}, {"x", 100}, {"y", 50}, {"name", "Canal"},
             {"streamIcon", QUrl::fromLocalFile(logoFile).toString()}, {"surroundColor", surround}}));
        QVERIFY2(obj, qPrintable(component.errorString()));
        auto *card = qobject_cast<QQuickItem *>(obj.get());
        card->setParentItem(view->contentItem());
        QTRY_VERIFY(card->findChild<QQuickItem *>("logoImage")->isVisible());
        const QPoint box = card->findChild<QQuickItem *>("logoBox")->mapToScene({0, 0}).toPoint();
        const QImage shot = view->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        const auto at = [&](int x, int y) { return shot.pixelColor(QPoint(box.x() + x, box.y() + y) * dpr); };
        const auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
        };
        // Outside the curve of each corner: the surrounding colour; just
        // inside it and along the edges: the logo.
        const QColor around(surround);
        for (const QPoint p : {QPoint(1, 1), QPoint(70, 1), QPoint(70, 70), QPoint(1, 70)})
            QVERIFY2(near(at(p.x(), p.y()), around), qPrintable(at(p.x(), p.y()).name()));
        for (const QPoint p : {QPoint(3, 3), QPoint(68, 3), QPoint(68, 68), QPoint(3, 68), QPoint(36, 0), QPoint(0, 36)})
            QVERIFY2(near(at(p.x(), p.y()), Qt::red), qPrintable(at(p.x(), p.y()).name()));
        // Cropped: nothing red beside the box.
        QVERIFY(!near(at(-2, 36), Qt::red));
        QVERIFY(!near(at(73, 36), Qt::red));
    }
};

QTEST_MAIN(TestChannelCard)
#include "tst_channel_card_gl.moc"
