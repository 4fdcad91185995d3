// The program as a user starts it: it finds data/ beside itself whatever the
// working directory, fails with exit code 1 and the diagnostic line when the
// app library is missing or cannot create its view, shows its window only
// after the engine's first frame, and ends with 0 when the window is closed.
#include "support/test_support.h"

#include <QtTest>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
        QFile damaged(libs.filePath(QStringLiteral(ORVO_MPV_SONAME)));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a library");
        damaged.close();
        QByteArray err;
        QVERIFY(startFails({{"LD_LIBRARY_PATH", libs.path()}, {"ORVO_TRACE_STARTUP", "1"}}, &err));
        QVERIFY2(err.contains("libmpv: " + libs.filePath(QStringLiteral(ORVO_MPV_SONAME)).toUtf8()), err.constData());
        QVERIFY2(!err.contains("first frame"), err.constData());
        QVERIFY2(err.endsWith("Failed to create view controller.\n"), err.constData());
    }

    // The window is mapped only once the engine has drawn its first frame:
    // the engine reports that frame (ORVO_TRACE_STARTUP) before the map.
    void windowAppearsAfterTheFirstFrame()
    {
        orvo::test::TempHome home;
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY2(dpy, "needs an X display (run under xvfb-run)");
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
        QElapsedTimer clock;
        clock.start();
        while (!mapped && clock.elapsed() < 30000) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type != MapNotify)
                    continue;
                char *name = nullptr;
                if (XFetchName(dpy, ev.xmap.window, &name) && name) {
                    if (std::strcmp(name, "ORVO") == 0 && !mapped) {
                        mapped = ev.xmap.window;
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
        QVERIFY2(err.contains("orvo: engine drew its first frame"), err.constData());
        QVERIFY(err.indexOf("orvo: engine drew its first frame") < err.indexOf("orvo: window shown"));

        sendClose(dpy, mapped);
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
