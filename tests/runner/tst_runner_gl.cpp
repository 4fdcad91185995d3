// The program as a user starts it: it finds data/ beside itself whatever the
// working directory, fails with exit code 1 and the diagnostic line when the
// app library is missing or cannot create its view, shows its window at once
// on a dark background, answers --version and --help without a window, opens
// full screen in TV mode, and ends with 0 when the window is closed.
#include "support/test_support.h"

#include <QtTest>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Finds a shown window by its title on the test's X display (Qt also keeps
// hidden helper windows that may carry the application's name).
Window findWindow(Display *dpy, Window root, const char *title)
{
    Window rootRet, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, root, &rootRet, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            XWindowAttributes attrs{};
            if (std::strcmp(name, title) == 0 && XGetWindowAttributes(dpy, children[i], &attrs)
                && attrs.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = findWindow(dpy, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

// What a window manager sends when the user closes a window.
void sendClose(Display *dpy, Window w)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

// Starts the program with these additions to the environment; true when it
// ended normally with exit code 1 (a failed start). `err`: its standard error.
bool startFails(const QList<QPair<QString, QString>> &additions, QByteArray *err)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : additions)
        env.insert(name, value);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORVO_PLAYER_BIN), {});
    const bool ended = p.waitForFinished(20000);
    *err = p.readAllStandardError();
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 1;
}

// A file by libmpv's name in `dir` that is not a library: first on the
// library path, libmpv is found but cannot be loaded.
bool writeDamagedMediaLibrary(const QTemporaryDir &dir)
{
    QFile damaged(dir.filePath(QStringLiteral(ORVO_MPV_SONAME)));
    return damaged.open(QIODevice::WriteOnly) && damaged.write("not a library") > 0;
}

// Pixels of the window that are not dark (any channel above 0x30), outside
// its middle, where the splash screen is black too (its title and spinner sit
// in the middle): a frame that shows what lay behind the window is caught,
// whether or not the engine has drawn by then.
int countLightPixels(Display *dpy, Window w)
{
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, w, &attrs))
        return -1;
    XImage *image = XGetImage(dpy, w, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
    if (!image)
        return -1;
    int light = 0;
    for (int y = 0; y < attrs.height; y += 4) {
        for (int x = 0; x < attrs.width; x += 4) {
            const bool middle = x > attrs.width / 4 && x < attrs.width * 3 / 4 && y > attrs.height / 4
                                && y < attrs.height * 3 / 4;
            if (middle)
                continue;
            const unsigned long pixel = XGetPixel(image, x, y);
            if (((pixel >> 16) & 0xFF) > 0x30 || ((pixel >> 8) & 0xFF) > 0x30 || (pixel & 0xFF) > 0x30)
                ++light;
        }
    }
    XDestroyImage(image);
    return light;
}

// The window asks to be full screen (_NET_WM_STATE_FULLSCREEN).
bool hasFullScreenState(Display *dpy, Window w)
{
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) != Success)
        return false;
    bool found = false;
    for (unsigned long i = 0; data && i < count; ++i)
        found = found || reinterpret_cast<Atom *>(data)[i] == fullScreen;
    if (data)
        XFree(data);
    return found;
}

} // namespace

class TestRunner : public QObject
{
    Q_OBJECT
private slots:
    void missingLibraryExitsWithOne()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath("orvo_player");
        QVERIFY(QFile::copy(QStringLiteral(ORVO_PLAYER_BIN), copy));
        QFile::setPermissions(copy, QFile::ExeOwner | QFile::ReadOwner);
        QProcess p;
        p.start(copy, {});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("Failed to create view controller.\n"));
    }

    // No display to open a window on: the library cannot create its view.
    void viewThatCannotBeCreatedExitsWithOne()
    {
        orvo::test::TempHome home;
        QByteArray err;
        QVERIFY(startFails({{"DISPLAY", ":4711"}, {"QT_QPA_PLATFORM", "xcb"}}, &err));
        QVERIFY2(err.endsWith("Failed to create view controller.\n"), err.constData());
        QCOMPARE(err.count("Failed to create view controller."), 1);
    }

    // libmpv is found but cannot be loaded (a damaged file first on the
    // library path): its diagnostic, and start-up stops before any screen.
    void mediaLibraryThatCannotBeLoadedStopsStartUp()
    {
        orvo::test::TempHome home;
        QTemporaryDir libs;
        QVERIFY(writeDamagedMediaLibrary(libs));
        QByteArray err;
        QVERIFY(startFails({{"LD_LIBRARY_PATH", libs.path()}, {"ORVO_TRACE_STARTUP", "1"}}, &err));
        QVERIFY2(err.contains("libmpv: " + libs.filePath(QStringLiteral(ORVO_MPV_SONAME)).toUtf8()), err.constData());
        QVERIFY2(!err.contains("first frame"), err.constData());
        QVERIFY2(err.endsWith("Failed to create view controller.\n"), err.constData());
    }

    // The window is mapped at once, before the engine's first frame, and
    // what it shows until then is the dark background: never a light frame.
    void windowShowsAtOnceOnADarkBackground()
    {
        orvo::test::TempHome home;
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY2(dpy, "needs an X display (run under xvfb-run)");
        // A light screen behind: a window that showed what lay there before
        // its first frame would show light.
        XSetWindowBackground(dpy, DefaultRootWindow(dpy), WhitePixel(dpy, DefaultScreen(dpy)));
        XClearWindow(dpy, DefaultRootWindow(dpy));
        // Without a window manager, top-level maps are reported to the root.
        XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
        XSync(dpy, False);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVO_TRACE_STARTUP"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVO_PLAYER_BIN), {});
        QVERIFY(p.waitForStarted());

        QByteArray err;
        Window mapped = 0;
        int lightPixels = -1;
        QElapsedTimer clock;
        clock.start();
        while (!mapped && clock.elapsed() < 30000) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type != MapNotify || mapped)
                    continue;
                char *name = nullptr;
                if (XFetchName(dpy, ev.xmap.window, &name) && name) {
                    if (std::strcmp(name, "ORVO") == 0) {
                        mapped = ev.xmap.window;
                        lightPixels = countLightPixels(dpy, mapped);
                        // What the program wrote before it mapped the window
                        // is in the pipe by now.
                        p.waitForReadyRead(200);
                        err += p.readAllStandardError();
                    }
                    XFree(name);
                }
            }
            if (!mapped) {
                p.waitForReadyRead(20);
                err += p.readAllStandardError();
            }
        }
        QVERIFY2(mapped, err.constData());
        QCOMPARE(lightPixels, 0);
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("orvo: engine drew its first frame"), 20000);
        QVERIFY2(err.indexOf("orvo: window shown") < err.indexOf("orvo: engine drew its first frame"), err.constData());

        sendClose(dpy, mapped);
        XSetWindowBackground(dpy, DefaultRootWindow(dpy), BlackPixel(dpy, DefaultScreen(dpy)));
        XClearWindow(dpy, DefaultRootWindow(dpy));
        XCloseDisplay(dpy);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
    }

    // --version and --help answer and end with 0 before any window or
    // libmpv: no display and a damaged libmpv change nothing. Arguments
    // that cannot be read end with 2, the problem and the usage.
    void commandLineAnsweredWithoutAWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("ORVO " ORVO_VERSION "\n") << QByteArray();
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Uso: orvo_player [OPCIONES]") << QByteArray();
        QTest::newRow("tv and help") << QStringList{"--tv", "-h"} << 0 << QByteArray("  --tv ") << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--fullscreen"} << 2 << QByteArray()
                                        << QByteArray("orvo_player: opción desconocida: --fullscreen\n\nUso: orvo_player");
    }
    void commandLineAnsweredWithoutAWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        orvo::test::TempHome home;
        QTemporaryDir libs;
        QVERIFY(writeDamagedMediaLibrary(libs));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), libs.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVO_PLAYER_BIN), args);
        QVERIFY(p.waitForFinished(20000));
        const QByteArray stdOut = p.readAllStandardOutput();
        const QByteArray stdErr = p.readAllStandardError();
        QCOMPARE(p.exitCode(), exitCode);
        if (out.isEmpty())
            QVERIFY2(stdOut.isEmpty(), stdOut.constData());
        else
            QVERIFY2(out.endsWith('\n') ? stdOut == out : stdOut.contains(out), stdOut.constData());
        if (err.isEmpty())
            QVERIFY2(stdErr.isEmpty(), stdErr.constData());
        else
            QVERIFY2(stdErr.startsWith(err), stdErr.constData());
    }

    // TV mode, from the option or the environment: the window opens full
    // screen (here the whole 1280 x 800 screen of the test display).
    void tvModeOpensFullScreen_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("environment");
        QTest::newRow("--tv") << QStringList{"--tv"} << QString();
        QTest::newRow("ORVO_TV=1") << QStringList{} << QStringLiteral("1");
    }
    void tvModeOpensFullScreen()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, environment);
        orvo::test::TempHome home;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!environment.isEmpty())
            env.insert(QStringLiteral("ORVO_TV"), environment);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(ORVO_PLAYER_BIN), args);
        QVERIFY(p.waitForStarted());

        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY2(dpy, "needs an X display (run under xvfb-run)");
        Window w = 0;
        QTRY_VERIFY_WITH_TIMEOUT((w = findWindow(dpy, DefaultRootWindow(dpy), "ORVO")) != 0, 20000);
        const int screenWidth = DisplayWidth(dpy, DefaultScreen(dpy));
        const int screenHeight = DisplayHeight(dpy, DefaultScreen(dpy));
        XWindowAttributes attrs{};
        QTRY_VERIFY_WITH_TIMEOUT(XGetWindowAttributes(dpy, w, &attrs) && attrs.width == screenWidth
                                     && attrs.height == screenHeight, 10000);
        QVERIFY(hasFullScreenState(dpy, w));
        sendClose(dpy, w);
        XCloseDisplay(dpy);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
    }

    void closingTheWindowExitsWithZero()
    {
        orvo::test::TempHome home;
        QTemporaryDir elsewhere; // the working directory must not matter
        QProcess p;
        p.setWorkingDirectory(elsewhere.path());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(ORVO_PLAYER_BIN), {});
        QVERIFY(p.waitForStarted());

        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY2(dpy, "needs an X display (run under xvfb-run)");
        Window w = 0;
        QTRY_VERIFY_WITH_TIMEOUT((w = findWindow(dpy, DefaultRootWindow(dpy), "ORVO")) != 0, 20000);
        XWindowAttributes attrs{};
        QVERIFY(XGetWindowAttributes(dpy, w, &attrs));
        QCOMPARE(attrs.width, 1280);
        QCOMPARE(attrs.height, 720);
        sendClose(dpy, w);
        XCloseDisplay(dpy);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRunner)
#include "tst_runner_gl.moc"
