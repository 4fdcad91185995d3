// orvo_cast_demo: the player screen on the local portal's channels, playing
// for real (libmpv), with a scripted Cast sender in place of the network one:
// it lists two receivers ("Salón", a "Chromecast Ultra", and "Estudio",
// without a model), accepts every session and moves the receiver's media
// status as a receiver would. For walking through the casting screens by
// hand or with xdotool, without a receiver on the network.
//
//   orvo_cast_demo [--size WxH]
//
// Standard input, one command a line, pushes what a receiver would report:
//   playing | paused | buffering | idle REASON   the media status
//   drop                                          the session ends
//   devices N                                     list only the first N receivers
//   quit (or the end of the input)                closes the demo and its portal
#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/theme/app_theme.h"
#include "support/test_scope.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTextStream>
#include <clocale>
#include <cstdio>
#include <memory>
#include <unistd.h>

extern void qml_register_types_Orvo();

using namespace orvo;
using namespace orvo::test;

namespace {

const QList<CastDevice> kReceivers = {
    CastDevice{QStringLiteral("Salón"), QStringLiteral("Chromecast Ultra"), QStringLiteral("salon")},
    CastDevice{QStringLiteral("Estudio"), std::nullopt, QStringLiteral("estudio")},
};

void runCommand(FakeCastSender &cast, const QString &line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString command = words[0];
    if (command == QLatin1String("playing"))
        cast.setPlayerState(CastPlayerState::Playing);
    else if (command == QLatin1String("paused"))
        cast.setPlayerState(CastPlayerState::Paused);
    else if (command == QLatin1String("buffering"))
        cast.setPlayerState(CastPlayerState::Buffering);
    else if (command == QLatin1String("idle"))
        cast.setPlayerState(CastPlayerState::Idle, words.value(1, QStringLiteral("FINISHED")));
    else if (command == QLatin1String("drop"))
        cast.setConnected(false);
    else if (command == QLatin1String("devices"))
        cast.setDevices(kReceivers.mid(0, words.value(1).toInt()));
    else {
        std::fprintf(stderr, "orvo_cast_demo: unknown command: %s\n", qPrintable(line));
        return;
    }
    std::fprintf(stderr, "orvo_cast_demo: %s\n", qPrintable(line));
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // libmpv requires it
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qml_register_types_Orvo();
    AppTheme::loadFonts();

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"),
                      QStringLiteral("800x500")});
    parser.process(app);
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    const QSize windowSize(size.value(0).toInt(), size.value(1).toInt());

    FakePortal portal({QStringLiteral("--password"), QLatin1String(TestScope::kPassword)});
    if (!portal.isRunning()) {
        std::fprintf(stderr, "orvo_cast_demo: the local portal did not start\n");
        return 1;
    }
    TestScope scope(portal.baseUrl(), TestScope::Clock::Real);
    scope.useSilentMpvPlayers();
    scope.cast.startAnswer = FakeCastSender::Answer::Succeed;
    scope.cast.reportsCommands = true;
    scope.cast.setDevices(kReceivers);

    QQmlEngine engine;
    scope.install(engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.setTitle(QStringLiteral("ORVO"));
    window.setColor(Qt::black);
    window.resize(windowSize);

    LiveStreamList channels = TestScope::channels(6);
    const QStringList names = {QStringLiteral("Noticias 24"), QStringLiteral("Deportes Uno"),
                               QStringLiteral("Cine Clásico"), QStringLiteral("Música Hoy"),
                               QStringLiteral("Documentales"), QStringLiteral("Infantil")};
    for (int i = 0; i < channels.size(); ++i)
        channels[i].name = names.value(i);

    QQmlComponent screenComponent(&engine, QUrl(QStringLiteral(
        "qrc:/Orvo/features/player/presentation/screens/player_screen/PlayerScreen.qml")));
    auto *screen = qobject_cast<QQuickItem *>(screenComponent.createWithInitialProperties(
        {{"args", TestScope::args(channels[1], channels)}}));
    QQmlComponent barComponent(&engine, QUrl(QStringLiteral("qrc:/Orvo/MessageBar.qml")));
    auto *bar = qobject_cast<QQuickItem *>(barComponent.create());
    if (!screen || !bar) {
        std::fprintf(stderr, "orvo_cast_demo: %s %s\n", qPrintable(screenComponent.errorString()),
                     qPrintable(barComponent.errorString()));
        return 1;
    }
    for (QQuickItem *item : {screen, bar}) {
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        QObject::connect(&window, &QQuickWindow::widthChanged, item, [item, &window] { item->setSize(window.size()); });
        QObject::connect(&window, &QQuickWindow::heightChanged, item, [item, &window] { item->setSize(window.size()); });
    }
    bar->setZ(1000);
    QObject::connect(&scope.navigator(), &Navigator::messageRequested, bar,
                     [bar](const QString &text, int ms, bool centered) {
                         QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, text), Q_ARG(QVariant, ms),
                                                   Q_ARG(QVariant, centered));
                     });
    screen->forceActiveFocus();
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        for (const QString &line : QString::fromUtf8(buffer, int(n)).split(QLatin1Char('\n'))) {
            if (line.trimmed() == QLatin1String("quit")) {
                app.quit();
                return;
            }
            runCommand(scope.cast, line);
        }
    });

    const int code = app.exec();
    delete screen;
    delete bar;
    return code;
}
