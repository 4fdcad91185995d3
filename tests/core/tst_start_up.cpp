// What the program's arguments and environment ask of a run (--version,
// --help, --tv, ORVO_TV), the window preparation of TV mode, and the pointer
// that hides in TV mode (on the manual clock).
#include "command_line.h"
#include "core/platform/input_mode.h"
#include "core/platform/pointer_hider.h"
#include "core/platform/scheduler.h"
#include "core/platform/window_manager.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using namespace orvo;

Q_DECLARE_METATYPE(orvo::CommandLine::Action)

namespace {

using Action = CommandLine::Action;

// The override cursor the application shows now, or none.
bool pointerBlank()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::BlankCursor;
}

void movePointer(QWindow &window, QPointF at)
{
    QMouseEvent move(QEvent::MouseMove, at, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
}

} // namespace

class TestStartUp : public QObject
{
    Q_OBJECT
private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("tv");
        QTest::addColumn<QString>("problem");
        QTest::newRow("none") << QStringList{} << Action::Run << false << QString();
        QTest::newRow("tv") << QStringList{"--tv"} << Action::Run << true << QString();
        QTest::newRow("tv twice") << QStringList{"--tv", "--tv"} << Action::Run << true << QString();
        QTest::newRow("version") << QStringList{"--version"} << Action::ShowVersion << false << QString();
        QTest::newRow("help") << QStringList{"--help"} << Action::ShowHelp << false << QString();
        QTest::newRow("short help") << QStringList{"-h"} << Action::ShowHelp << false << QString();
        // The first of --help and --version wins, even over a bad option after it.
        QTest::newRow("help before version") << QStringList{"--help", "--version"} << Action::ShowHelp << false
                                             << QString();
        QTest::newRow("version before a bad option") << QStringList{"--tv", "--version", "--nope"}
                                                     << Action::ShowVersion << true << QString();
        QTest::newRow("unknown option") << QStringList{"--fullscreen"} << Action::Refuse << false
                                        << QStringLiteral("opción desconocida: --fullscreen");
        QTest::newRow("option with a value") << QStringList{"--tv=1"} << Action::Refuse << false
                                             << QStringLiteral("opción desconocida: --tv=1");
        QTest::newRow("single dash option") << QStringList{"-tv"} << Action::Refuse << false
                                            << QStringLiteral("opción desconocida: -tv");
        // One positional argument, the playlist; a second is refused.
        QTest::newRow("playlist") << QStringList{"lista.m3u"} << Action::Run << false << QString();
        QTest::newRow("tv and a playlist") << QStringList{"--tv", "lista.m3u"} << Action::Run << true << QString();
        QTest::newRow("two playlists") << QStringList{"a.m3u", "b.m3u"} << Action::Refuse << false
                                       << QStringLiteral("argumento inesperado: b.m3u");
        QTest::newRow("positional after the options end") << QStringList{"--tv", "--", "--help", "x"} << Action::Refuse
                                                          << true << QStringLiteral("argumento inesperado: x");
        QTest::newRow("lone dash and another") << QStringList{"-", "y"} << Action::Refuse << false
                                               << QStringLiteral("argumento inesperado: y");
        QTest::newRow("bad option before help") << QStringList{"--nope", "--help"} << Action::Refuse << false
                                                << QStringLiteral("opción desconocida: --nope");
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(Action, action);
        QFETCH(bool, tv);
        QFETCH(QString, problem);
        const CommandLine c = parseCommandLine(args);
        QCOMPARE(c.action, action);
        QCOMPARE(c.isTelevisionDevice, tv);
        QCOMPARE(c.problem, problem);
    }

    // The TV flag comes from --tv or from ORVO_TV; either is enough.
    void tvFlagSources_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<bool>("tv");
        QTest::newRow("neither") << QStringList{} << QByteArray() << false;
        QTest::newRow("argument") << QStringList{"--tv"} << QByteArray() << true;
        QTest::newRow("ORVO_TV=1") << QStringList{} << QByteArray("1") << true;
        QTest::newRow("ORVO_TV=true") << QStringList{} << QByteArray("true") << true;
        QTest::newRow("ORVO_TV=Yes") << QStringList{} << QByteArray("Yes") << true;
        QTest::newRow("ORVO_TV=on, spaced") << QStringList{} << QByteArray(" on\n") << true;
        QTest::newRow("ORVO_TV=0") << QStringList{} << QByteArray("0") << false;
        QTest::newRow("ORVO_TV=false") << QStringList{} << QByteArray("false") << false;
        QTest::newRow("ORVO_TV empty") << QStringList{} << QByteArray("") << false;
        QTest::newRow("ORVO_TV=2") << QStringList{} << QByteArray("2") << false;
        QTest::newRow("argument wins over ORVO_TV=0") << QStringList{"--tv"} << QByteArray("0") << true;
    }
    void tvFlagSources()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, environment);
        QFETCH(bool, tv);
        QCOMPARE(televisionDeviceFlag(parseCommandLine(args), environment), tv);
    }

    void versionAndUsageTexts()
    {
        QCOMPARE(versionText(), QStringLiteral("ORVO " ORVO_VERSION "\n"));
        const QString usage = usageText();
        QVERIFY(usage.startsWith(QStringLiteral("Uso: orvo_player [OPCIONES] [LISTA]\n")));
        for (const char *option : {"--tv", "--version", "-h, --help", "ORVO_TV=1"})
            QVERIFY2(usage.contains(QLatin1String(option)), option);
        QVERIFY(usage.endsWith(QLatin1Char('\n')));
    }

    // What the host is told: the run ends with 0 for --version and --help,
    // with 2 for arguments that cannot be read, and goes on otherwise.
    void answerToTheHost_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("run") << QStringList{} << false << -1;
        QTest::newRow("tv") << QStringList{"--tv"} << false << -1;
        QTest::newRow("version") << QStringList{"--version"} << true << 0;
        QTest::newRow("help") << QStringList{"--help"} << true << 0;
        QTest::newRow("refused") << QStringList{"--nope"} << true << 2;
    }
    void answerToTheHost()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ends);
        QFETCH(int, exitCode);
        int code = -1;
        QCOMPARE(answerCommandLine(args, &code), ends);
        QCOMPARE(code, exitCode);
    }

    // TV mode: the window is prepared as always and then shown full screen.
    void windowPreparation_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void windowPreparation()
    {
        QFETCH(bool, tv);
        QWindow window;
        window.setWindowStates(Qt::WindowMaximized);
        WindowManager windows;
        windows.setWindow(&window);
        windows.prepareStartupWindow(tv);
        QVERIFY(window.isVisible());
        QCOMPARE(window.title(), QStringLiteral("ORVO"));
        QCOMPARE(window.minimumSize(), QSize(800, 600));
        QCOMPARE(bool(window.windowStates() & Qt::WindowFullScreen), tv);
        QVERIFY(!(window.windowStates() & Qt::WindowMaximized));
        // Full screen covers the screen even where no window manager sizes it.
        if (tv)
            QCOMPARE(window.geometry(), window.screen()->geometry());
        else
            QCOMPARE(window.size(), QSize(1280, 720));
    }

    // Hidden 3 s after start-up or after the last movement; a movement or a
    // press brings it back at once; keys and a report of the same place do
    // not count.
    void pointerHidesWhenIdle()
    {
        ManualScheduler clock;
        QWindow window;
        window.resize(640, 480);
        window.show();
        {
            InputMode input;
            PointerHider hider(input, clock);
            clock.advance(PointerHider::kIdleMs - 1);
            QVERIFY(!hider.isHidden());
            movePointer(window, QPointF(10, 10));
            clock.advance(PointerHider::kIdleMs - 1);
            QVERIFY(!hider.isHidden());
            clock.advance(1);
            QVERIFY(hider.isHidden());
            QVERIFY(pointerBlank());

            // Keys (a remote) and a window reporting a still pointer again.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &key);
            movePointer(window, QPointF(10, 10));
            QVERIFY(hider.isHidden());

            movePointer(window, QPointF(12, 10));
            QVERIFY(!hider.isHidden());
            QVERIFY(!pointerBlank());
            clock.advance(PointerHider::kIdleMs);
            QVERIFY(hider.isHidden());

            QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 10), QPointF(12, 10), window.mapToGlobal(QPointF(12, 10)),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &press);
            QVERIFY(!hider.isHidden());
            clock.advance(PointerHider::kIdleMs);
            QVERIFY(hider.isHidden());
        }
        // Gone with TV mode's end: the pointer is shown again.
        QVERIFY(!pointerBlank());
        QCOMPARE(clock.pendingCount(), 0);
    }
};

QTEST_MAIN(TestStartUp)
#include "tst_start_up.moc"
