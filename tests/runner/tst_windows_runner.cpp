// The real orvo_player.exe, cross-built with mingw-w64, run under Wine
// against the test engine (tests/runner/windows) standing in data\app.dll.
// The engine and a stand-in dwmapi.dll write what they are asked to a log;
// each case reads it back. One fresh Wine prefix serves the whole run; each
// case sets the registry values it depends on first.
#include <QtTest>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Set at build time; initTestCase stops the run with a message when it is empty or holds no
// orvo_player.exe.
const QString kBuildDir = QStringLiteral(ORVO_WINDOWS_BUILD_DIR);
// Wine's launcher; initTestCase and cleanupTestCase look for wineserver in the same directory.
const QString kWine = QStringLiteral(ORVO_WINE);
// Kept without its newline so that count() can check that the line was written exactly once.
const QByteArray kFailureLine = "Failed to create view controller.";

// Outcome of one run: exitCode stays -1 when the program timed out or did not exit normally, and
// log stays empty when no log file was written.
struct Run {
    int exitCode = -1;
    QByteArray standardError;
    QStringList log;

    // The fields of the first log line that starts with `event`.
    QMap<QString, QString> first(const QString &event) const
    {
        // An exact match, or the event followed by a space, so "create" never matches a
        // "create_failed" line.
        for (const QString &line : log) {
            if (line == event || line.startsWith(event + QLatin1Char(' ')))
                return fields(line);
        }
        // An empty map when no line matches, so value() of any key gives an empty string and the
        // caller's comparison fails instead of crashing.
        return {};
    }
    bool has(const QString &event) const { return indexOf(event) >= 0; }
    // Position of the first matching line, by the same rule as first(); -1 when absent, which lets
    // callers compare positions to check order.
    qsizetype indexOf(const QString &event) const
    {
        for (qsizetype i = 0; i < log.size(); ++i) {
            if (log[i] == event || log[i].startsWith(event + QLatin1Char(' ')))
                return i;
        }
        return -1;
    }
    // Splits a log line into its first word, under the key "_", and its key=value pairs:
    // "top_level title=ORVO x=10" gives _=top_level, title=ORVO and x=10.
    static QMap<QString, QString> fields(const QString &line)
    {
        QMap<QString, QString> out;
        out.insert(QStringLiteral("_"), line.section(QLatin1Char(' '), 0, 0));
        // Values run to the next " key=" (titles may hold spaces).
        static const QRegularExpression field(QStringLiteral(R"( (\w+)=(.*?)(?= \w+=|$))"));
        auto it = field.globalMatch(line);
        while (it.hasNext()) {
            const auto m = it.next();
            // A key repeated on one line keeps its last value, since QMap::insert replaces.
            out.insert(m.captured(1), m.captured(2));
        }
        return out;
    }
};

} // namespace

// One temporary folder and one Wine environment serve every case; initTestCase must fill m_env and
// m_appDir before wine() or run() can work.
class TestWindowsRunner : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Base environment of every Wine call: the prefix inside m_dir, silenced debug output and the
    // DLL overrides.
    QProcessEnvironment m_env;
    QString m_appDir;

    // Wine maps Z: to the Unix root by default, so "/tmp/x/case.reg" becomes "Z:\tmp\x\case.reg".
    QString windowsPath(const QString &unixPath) const
    {
        return QStringLiteral("Z:") + QString(unixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }

    // True only on a normal exit with code 0; past the timeout the process is killed and false is
    // returned, and standard output is read only when `output` is given.
    bool wine(const QStringList &args, int timeoutMs = 60000, QByteArray *output = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(kWine, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        if (output)
            *output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // DPI of the display and the apps' theme (-1: no value) for the next run.
    void setRegistry(int dpi, int appsUseLightTheme)
    {
        // REGEDIT4 text with Windows line ends; the DPI is written as eight hex digits, so 96
        // gives dword:00000060 and 144 gives dword:00000090.
        QString reg = QStringLiteral("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
                                     "\"LogPixels\"=dword:%1\r\n\r\n"
                                     "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize]\r\n")
                          .arg(dpi, 8, 16, QLatin1Char('0'));
        // "=-" deletes the value, so a row with -1 does not inherit the theme that an earlier case
        // set in the shared prefix.
        reg += appsUseLightTheme < 0
                   ? QStringLiteral("\"AppsUseLightTheme\"=-\r\n")
                   : QStringLiteral("\"AppsUseLightTheme\"=dword:%1\r\n").arg(appsUseLightTheme, 8, 16, QLatin1Char('0'));
        // Overwritten for each case inside the run's temporary folder.
        const QString file = m_dir.filePath(QStringLiteral("case.reg"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reg.toLatin1());
        f.close();
        // regedit /S imports without asking; the file is named by its Windows path because regedit
        // runs inside Wine.
        QVERIFY(wine({QStringLiteral("regedit"), QStringLiteral("/S"), windowsPath(file)}));
    }

    // Runs `program` (Windows path of an executable in the app folder) under
    // Wine with the engine's settings; the log is read back afterwards.
    Run run(const QString &program, const QStringList &args, const QMap<QString, QString> &engine)
    {
        Run r;
        const QString logFile = m_dir.filePath(QStringLiteral("engine.log"));
        // Removed first so that lines from an earlier case never count for this one.
        QFile::remove(logFile);
        QProcessEnvironment env = m_env;
        // The engine runs under Wine, so it is given the log's Windows path.
        env.insert(QStringLiteral("ORVO_TEST_ENGINE_LOG"), windowsPath(logFile));
        // Engine settings go on top of the base environment and replace any variable of the same
        // name.
        for (auto it = engine.begin(); it != engine.end(); ++it)
            env.insert(it.key(), it.value());
        QProcess p;
        p.setProcessEnvironment(env);
        // The program's path is Wine's first argument; the rest go to the program.
        p.start(kWine, QStringList{program} + args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            qWarning("the runner did not end within 60 s");
            // r keeps exitCode -1 and an empty log, so the case's own checks fail.
            return r;
        }
        // A crash counts as -1, never as a real exit code.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // The C runtime writes text with Windows line ends.
        r.standardError = p.readAllStandardError().replace("\r\n", "\n");
        QFile f(logFile);
        if (f.open(QIODevice::ReadOnly))
            r.log = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return r;
    }

    // Path of the copy inside the temporary app folder, not of the build output.
    QString runner() const { return QDir(m_appDir).filePath(QStringLiteral("orvo_player.exe")); }

private slots:
    // Builds the app folder the program expects: the executable and dwmapi.dll at its top, app.dll
    // under data, and runner_probe.exe beside them for the cases that need a Windows parent or a
    // resource reader.
    void initTestCase()
    {
        QVERIFY2(!kBuildDir.isEmpty() && QFile::exists(kBuildDir + QStringLiteral("/orvo_player.exe")),
                 "the Windows cross-build is missing: scripts/bootstrap installs mingw-w64 and Wine");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"),
                 "needs an X display larger than 1920 x 1080 (ctest runs this under xvfb-run)");
        QVERIFY(m_dir.isValid());
        m_appDir = m_dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(m_appDir + QStringLiteral("/data")));
        const QString doubles = kBuildDir + QStringLiteral("/test_doubles");
        QVERIFY(QFile::copy(kBuildDir + QStringLiteral("/orvo_player.exe"), runner()));
        QVERIFY(QFile::copy(doubles + QStringLiteral("/data/app.dll"), m_appDir + QStringLiteral("/data/app.dll")));
        QVERIFY(QFile::copy(doubles + QStringLiteral("/dwmapi.dll"), m_appDir + QStringLiteral("/dwmapi.dll")));
        QVERIFY(QFile::copy(doubles + QStringLiteral("/runner_probe.exe"), m_appDir + QStringLiteral("/runner_probe.exe")));

        m_env = QProcessEnvironment::systemEnvironment();
        // A fresh prefix inside m_dir: nothing from earlier runs of the suite is seen, and it goes
        // away with the folder.
        m_env.insert(QStringLiteral("WINEPREFIX"), m_dir.filePath(QStringLiteral("prefix")));
        m_env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // No Mono or Gecko installers; our dwmapi.dll before Wine's own.
        m_env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;dwmapi=n,b"));
        m_env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // wineboot -i creates the prefix; it gets three minutes, more than any later Wine call.
        QVERIFY2(wine({QStringLiteral("wineboot"), QStringLiteral("-i")}, 180000), "cannot create the Wine prefix");
        // One Wine server for every case of the run.
        QProcess server;
        server.setProcessEnvironment(m_env);
        // -p keeps the server alive without clients, so later Wine calls do not each start one;
        // cleanupTestCase stops it with -k.
        server.start(QFileInfo(kWine).dir().filePath(QStringLiteral("wineserver")), {QStringLiteral("-p")});
        server.waitForFinished(10000);
    }

    void cleanupTestCase()
    {
        QProcess server;
        server.setProcessEnvironment(m_env);
        server.start(QFileInfo(kWine).dir().filePath(QStringLiteral("wineserver")), {QStringLiteral("-k")});
        server.waitForFinished(10000);
    }

    // Title, class, origin and size scaled to the display's DPI, and the
    // title-bar theme requested from the apps' theme.
    void windowGeometryAndTitleBar_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("appsUseLightTheme");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<int>("darkMode"); // -1: no call

        // At 96 dpi the frame is 1280 x 720 at 10,10; at 144 dpi, 1.5 times as many pixels per
        // inch, origin and size both scale to 15,15 and 1920 x 1080.
        QTest::newRow("96 dpi, apps dark") << 96 << 0 << QRect(10, 10, 1280, 720) << 1;
        QTest::newRow("144 dpi, apps light") << 144 << 1 << QRect(15, 15, 1920, 1080) << 0;
        // With the theme value deleted the title bar is left alone: darkMode -1 expects no
        // dwm_set_attribute line at all.
        QTest::newRow("no theme value") << 96 << -1 << QRect(10, 10, 1280, 720) << -1;
    }
    void windowGeometryAndTitleBar()
    {
        QFETCH(int, dpi);
        QFETCH(int, appsUseLightTheme);
        QFETCH(QRect, frame);
        QFETCH(int, darkMode);
        setRegistry(dpi, appsUseLightTheme);

        // The close scenario lets the run end without the test touching the window, and exit code
        // 0 is required.
        const Run r = run(runner(), {}, {{QStringLiteral("ORVO_TEST_ENGINE_SCENARIO"), QStringLiteral("close")}});
        QCOMPARE(r.exitCode, 0);
        const auto top = r.first(QStringLiteral("top_level"));
        QCOMPARE(top.value(QStringLiteral("title")), QStringLiteral("ORVO"));
        QCOMPARE(top.value(QStringLiteral("class")), QStringLiteral("MIRADEL_RUNNER_WIN32_WINDOW"));
        QCOMPARE(top.value(QStringLiteral("overlapped")), QStringLiteral("1"));
        QCOMPARE(top.value(QStringLiteral("class_icon")), QStringLiteral("1"));
        QCOMPARE(QRect(top.value(QStringLiteral("x")).toInt(), top.value(QStringLiteral("y")).toInt(),
                       top.value(QStringLiteral("width")).toInt(), top.value(QStringLiteral("height")).toInt()),
                 frame);
        // The view is created at the size of the client area.
        const auto create = r.first(QStringLiteral("create"));
        // The client area is the frame less its borders and title bar: for a 1280-wide frame the
        // view's width must lie strictly between 1152 and 1280.
        QVERIFY(create.value(QStringLiteral("width")).toInt() > frame.width() * 9 / 10);
        QVERIFY(create.value(QStringLiteral("width")).toInt() < frame.width());

        QStringList dwm;
        for (const QString &line : r.log) {
            if (line.startsWith(QStringLiteral("dwm_set_attribute")))
                dwm << line;
        }
        if (darkMode < 0) {
            QVERIFY2(dwm.isEmpty(), qPrintable(dwm.join(QLatin1Char('\n'))));
        } else {
            // With a theme value, exactly one attribute call is expected, and its value must be
            // the row's darkMode.
            QCOMPARE(dwm.size(), 1);
            const auto call = Run::fields(dwm.first());
            QCOMPARE(call.value(QStringLiteral("attribute")), QStringLiteral("20"));
            QCOMPARE(call.value(QStringLiteral("value")), QString::number(darkMode));
            QCOMPARE(call.value(QStringLiteral("size")), QStringLiteral("4"));
            QCOMPARE(call.value(QStringLiteral("window_matches")), QStringLiteral("1"));
        }
    }

    // Hidden until the engine's first frame, shown right after it; the
    // engine is set up in its order before the redraw is asked for.
    void windowAppearsAfterTheFirstFrame_data()
    {
        // Delay before the engine's first frame; only the slow row checks the "halfway" line.
        QTest::addColumn<int>("firstFrameMs");
        QTest::newRow("prompt first frame") << 0;
        QTest::newRow("slow first frame") << 800;
    }
    void windowAppearsAfterTheFirstFrame()
    {
        QFETCH(int, firstFrameMs);
        setRegistry(96, 0);
        const Run r = run(runner(), {},
                          {{QStringLiteral("ORVO_TEST_ENGINE_SCENARIO"), QStringLiteral("close")},
                           {QStringLiteral("ORVO_TEST_ENGINE_FIRST_FRAME_MS"), QString::number(firstFrameMs)}});
        QCOMPARE(r.exitCode, 0);

        // Each event must appear after the one before it, the plugins in the order listed.
        const QStringList order = {QStringLiteral("create"),
                                   QStringLiteral("plugin role=media_libs registrar=orvo_media_libs"),
                                   QStringLiteral("plugin role=video_output registrar=orvo_video_output"),
                                   QStringLiteral("plugin role=permissions registrar=orvo_permissions"),
                                   QStringLiteral("plugin role=screen_info registrar=orvo_screen_info"),
                                   QStringLiteral("plugin role=window_manager registrar=orvo_window_manager"),
                                   QStringLiteral("next_frame_callback set=1"),
                                   QStringLiteral("force_redraw"),
                                   QStringLiteral("first_frame"),
                                   QStringLiteral("after_first_frame")};
        // Starting at -1 also makes each check require its event to be present, since indexOf
        // gives -1 for a missing line.
        qsizetype previous = -1;
        for (const QString &event : order) {
            const qsizetype at = r.indexOf(event);
            QVERIFY2(at > previous, qPrintable(event + QStringLiteral(" out of order:\n") + r.log.join('\n')));
            previous = at;
        }
        // For the slow row the logged ms must be at least 784: 800 less one 16 ms tick.
        const auto first = r.first(QStringLiteral("first_frame"));
        // At the first frame the top-level window is still hidden.
        QCOMPARE(first.value(QStringLiteral("top_visible")), QStringLiteral("0"));
        // Timer and clock share the system tick: allow one tick of slack.
        QVERIFY(first.value(QStringLiteral("ms")).toInt() >= firstFrameMs - 16);
        QCOMPARE(r.first(QStringLiteral("after_first_frame")).value(QStringLiteral("top_visible")), QStringLiteral("1"));
        // Only the slow row leaves time for a halfway line while the window is still hidden.
        if (firstFrameMs > 0)
            QCOMPARE(r.first(QStringLiteral("halfway")).value(QStringLiteral("top_visible")), QStringLiteral("0"));
        // One-time: the callback is not set again.
        QCOMPARE(r.log.count(QStringLiteral("next_frame_callback set=1")), 1);
    }

    // No engine, no window: the line on standard error and exit code 1.
    void engineThatCannotStartEndsTheProgram_data()
    {
        // true: app.dll is there but fails to create the view; false: it is moved aside, so there
        // is nothing to load.
        QTest::addColumn<bool>("libraryPresent");
        QTest::newRow("view controller cannot be created") << true;
        QTest::newRow("engine library missing") << false;
    }
    void engineThatCannotStartEndsTheProgram()
    {
        QFETCH(bool, libraryPresent);
        const QString library = m_appDir + QStringLiteral("/data/app.dll");
        const QString aside = m_appDir + QStringLiteral("/data/aside.dll");
        // Renamed rather than deleted, so it can be put back for later cases.
        if (!libraryPresent)
            QVERIFY(QFile::rename(library, aside));
        const Run r = run(runner(), {},
                          {{QStringLiteral("ORVO_TEST_ENGINE_FAIL_CREATE"), QStringLiteral("1")},
                           {QStringLiteral("ORVO_TEST_ENGINE_SCENARIO"), QStringLiteral("close")}});
        // Put back before any check, so a failing check cannot leave later cases without the
        // library.
        if (!libraryPresent)
            QVERIFY(QFile::rename(aside, library));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.standardError.contains(kFailureLine + "\n"), r.standardError.constData());
        QCOMPARE(r.standardError.count(kFailureLine), 1);
        // Only a present library can write create_failed to the log.
        QCOMPARE(r.has(QStringLiteral("create_failed")), libraryPresent);
        // has() matches the first word, so "plugin" catches every plugin line whatever its role.
        for (const char *never : {"plugin", "force_redraw", "first_frame", "top_level", "destroy"})
            QVERIFY2(!r.has(QLatin1String(never)), never);
    }

    // The engine gets every top-level message first; the host keeps the view
    // filling the client area and focused, and ends the engine on close.
    void windowMessagesGoToTheEngineFirst()
    {
        setRegistry(96, 0);
        const Run r = run(runner(), {}, {{QStringLiteral("ORVO_TEST_ENGINE_SCENARIO"), QStringLiteral("interact")}});
        QCOMPARE(r.exitCode, 0);
        // Joined once, to be shown when a check fails.
        const QString log = r.log.join(QLatin1Char('\n'));

        const auto shown = r.first(QStringLiteral("child_placement when=shown"));
        QCOMPARE(shown.value(QStringLiteral("parent_is_top")), QStringLiteral("1"));
        // When the window is shown, the child view's rectangle equals the client area.
        QCOMPARE(shown.value(QStringLiteral("child")), shown.value(QStringLiteral("client")));

        // WM_FONTCHANGE: offered, not handled, so the fonts are reloaded.
        const qsizetype fontOffered = r.indexOf(QStringLiteral("offered message=0x001d handled=0"));
        QVERIFY2(fontOffered >= 0, qPrintable(log));
        // log.value() gives an empty string past the end, so an offer logged last fails the
        // comparison instead of reading out of range.
        QCOMPARE(r.log.value(fontOffered + 1), QStringLiteral("reload_system_fonts"));
        // Exactly one reload: the later offer that the engine handles must not cause another.
        QCOMPARE(r.log.count(QStringLiteral("reload_system_fonts")), 1);

        // A theme change re-applies the title bar (dark, as the registry says).
        const qsizetype themeChanged = r.indexOf(QStringLiteral("sent message=WM_DWMCOLORIZATIONCOLORCHANGED"));
        // Greater than 0 rather than at least 0, because the line before it is read next.
        QVERIFY2(themeChanged > 0, qPrintable(log));
        QVERIFY(r.log[themeChanged - 1].startsWith(QStringLiteral("dwm_set_attribute attribute=20 value=1 ")));
        // Two attribute calls in all: the one at start-up, as in windowGeometryAndTitleBar, and
        // the one after the theme change.
        QCOMPARE(r.log.filter(QRegularExpression(QStringLiteral("^dwm_set_attribute "))).size(), 2);
        // A DPI change takes the rectangle the system suggests.
        QCOMPARE(r.first(QStringLiteral("dpi_changed")).value(QStringLiteral("frame")), QStringLiteral("100,80,1100,780"));

        const auto resized = r.first(QStringLiteral("child_placement when=resized"));
        QCOMPARE(resized.value(QStringLiteral("child")), resized.value(QStringLiteral("client")));
        // The client area changed and the child followed it.
        QVERIFY(resized.value(QStringLiteral("client")) != shown.value(QStringLiteral("client")));

        // The view is focused only once the window has been activated.
        QCOMPARE(r.first(QStringLiteral("focus before_activate")).value(QStringLiteral("view_focused")), QStringLiteral("0"));
        QCOMPARE(r.first(QStringLiteral("focus after_activate")).value(QStringLiteral("view_focused")), QStringLiteral("1"));

        // Handled by the engine: its result comes back and nothing else runs.
        QVERIFY2(r.has(QStringLiteral("offered message=0x001d handled=1")), qPrintable(log));
        // The engine's own result for the message is what the window procedure returns.
        QCOMPARE(r.first(QStringLiteral("sent message=WM_FONTCHANGE handled_by_engine=1")).value(QStringLiteral("result")),
                 QStringLiteral("4321"));
        const auto notMoved = r.first(QStringLiteral("child_placement when=resized_handled_by_engine"));
        // Handled by the engine, the resize leaves the child where it was although the client area
        // changed.
        QCOMPARE(notMoved.value(QStringLiteral("child")), resized.value(QStringLiteral("child")));
        QVERIFY(notMoved.value(QStringLiteral("client")) != resized.value(QStringLiteral("client")));

        // Closing: WM_DESTROY reaches the engine, which ends while the
        // top-level window still exists; then the loop ends with 0.
        const qsizetype destroyOffered = r.indexOf(QStringLiteral("offered message=0x0002"));
        const qsizetype destroyed = r.indexOf(QStringLiteral("destroy"));
        QVERIFY2(destroyOffered >= 0 && destroyed > destroyOffered, qPrintable(log));
        QCOMPARE(r.first(QStringLiteral("destroy")).value(QStringLiteral("top_level_alive")), QStringLiteral("1"));
        // Counting the exact line checks that the engine is ended only once.
        QCOMPARE(r.log.count(QStringLiteral("destroy top_level_alive=1")), 1);
    }

    // The entry-point arguments after the program path, as UTF-8.
    void argumentsReachTheEngineAsUtf8_data()
    {
        QTest::addColumn<bool>("throughProbe"); // a Windows parent that can pass a lone surrogate
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expectedHex");

        // Each expected entry is the hex of one argument's UTF-8 bytes, so argc must equal the
        // length of the list.
        QTest::newRow("none") << false << QStringList{} << QStringList{};
        QTest::newRow("non-ASCII") << false << QStringList{QStringLiteral("héllo"), QStringLiteral("日本 x")}
                                   << QStringList{QStringLiteral("68c3a96c6c6f"), QStringLiteral("e697a5e69cac2078")};
        // The probe supplies its own arguments, so args is empty; the empty middle entry expects
        // an argument at index 1 with no bytes.
        QTest::newRow("unpaired surrogate") << true << QStringList{}
                                            << QStringList{QStringLiteral("706c61696e"), QString(),
                                                           QStringLiteral("f09f93ba")};
    }
    void argumentsReachTheEngineAsUtf8()
    {
        QFETCH(bool, throughProbe);
        QFETCH(QStringList, args);
        QFETCH(QStringList, expectedHex);
        setRegistry(96, 0);
        const QMap<QString, QString> engine{{QStringLiteral("ORVO_TEST_ENGINE_SCENARIO"), QStringLiteral("close")}};
        // Through the probe, its launch command starts the runner by its Windows path, so the
        // runner's arguments come from the probe, not from args.
        const Run r = throughProbe
                          ? run(QDir(m_appDir).filePath(QStringLiteral("runner_probe.exe")),
                                {QStringLiteral("launch"), windowsPath(runner())}, engine)
                          : run(runner(), args, engine);
        QCOMPARE(r.exitCode, 0);
        // argc counts only the arguments after the program path, so the "none" row expects 0.
        QCOMPARE(r.first(QStringLiteral("create")).value(QStringLiteral("argc")), QString::number(expectedHex.size()));
        for (int i = 0; i < expectedHex.size(); ++i) {
            const QString line = QStringLiteral("argument index=%1 utf8_hex=%2").arg(i).arg(expectedHex[i]);
            QVERIFY2(r.log.contains(line), qPrintable(line + QStringLiteral(" missing:\n") + r.log.join('\n')));
        }
        const auto create = r.first(QStringLiteral("create"));
        // Both paths are relative to the app folder and use Windows separators.
        QCOMPARE(create.value(QStringLiteral("assets")), QStringLiteral("data\\assets"));
        QCOMPARE(create.value(QStringLiteral("library")), QStringLiteral("data\\app.dll"));
    }

    // The library answers the arguments first; when they end the run
    // (--version, --help, a bad option) no view is created and its exit
    // code is the program's.
    void commandLineThatEndsTheRunOpensNoWindow()
    {
        setRegistry(96, 0);
        // The engine is set to end the run with 3 when it answers the arguments; that code must
        // become the program's exit code.
        const Run ends = run(runner(), {QStringLiteral("--version")}, {{QStringLiteral("ORVO_TEST_ENGINE_ENDS_RUN"), QStringLiteral("3")}});
        QCOMPARE(ends.exitCode, 3);
        // argc 1: only --version, not the program path.
        QCOMPARE(ends.first(QStringLiteral("command_line")).value(QStringLiteral("argc")), QStringLiteral("1"));
        QVERIFY2(!ends.has(QStringLiteral("create")), qPrintable(ends.log.join('\n')));
        QVERIFY(!ends.has(QStringLiteral("top_level")));

        // --tv does not end the run, and the arguments must still be answered before the view is
        // created.
        const Run goesOn = run(runner(), {QStringLiteral("--tv")}, {{QStringLiteral("ORVO_TEST_ENGINE_SCENARIO"), QStringLiteral("close")}});
        QCOMPARE(goesOn.exitCode, 0);
        QVERIFY(goesOn.indexOf(QStringLiteral("command_line")) < goesOn.indexOf(QStringLiteral("create")));
    }

    // The icon group, the version block and the manifest of the built program.
    void resourcesOfTheProgram()
    {
        QByteArray out;
        // The probe's resources command reads the built executable's resources and prints one line
        // for each item it finds.
        QVERIFY(wine({QDir(m_appDir).filePath(QStringLiteral("runner_probe.exe")), QStringLiteral("resources"),
                      windowsPath(runner())},
                     60000, &out));
        const QString text = QString::fromUtf8(out).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // value(0) gives an empty line when there is no icon_group line, so the present check
        // fails instead of crashing.
        const auto icon = Run::fields(lines.filter(QRegularExpression(QStringLiteral("^icon_group "))).value(0));
        QCOMPARE(icon.value(QStringLiteral("present")), QStringLiteral("1"));
        QVERIFY(icon.value(QStringLiteral("images")).toInt() >= 1);
        QVERIFY2(lines.contains(QStringLiteral("fixed file=1.1.0.1 product=1.1.0.1")), qPrintable(text));
        const QStringList strings = {
            QStringLiteral("string FileVersion=1.1.0+1"),        QStringLiteral("string ProductVersion=1.1.0+1"),
            QStringLiteral("string FileDescription=ORVO"),       QStringLiteral("string ProductName=ORVO"),
            QStringLiteral("string InternalName=orvo_player"),   QStringLiteral("string OriginalFilename=orvo_player.exe"),
            QStringLiteral("string CompanyName=" ORVO_COMPANY_NAME),
        };
        for (const QString &s : strings)
            QVERIFY2(lines.contains(s), qPrintable(s + QStringLiteral(" missing:\n") + text));
        QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^string LegalCopyright=.*" ORVO_COMPANY_NAME))).size() == 1);
        const QString manifest = lines.filter(QRegularExpression(QStringLiteral("^manifest "))).value(0);
        // The manifest must ask for no elevation, no UI access and per-monitor DPI awareness v2,
        // and must list the shown supported OS id.
        for (const char *needle : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2</dpiAwareness>",
                                   "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""})
            QVERIFY2(manifest.contains(QLatin1String(needle)), needle);
    }
};

// A GUI-less main is enough: every check reads the logs and output of other processes.
QTEST_GUILESS_MAIN(TestWindowsRunner)
#include "tst_windows_runner.moc"
