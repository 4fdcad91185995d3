// orvo_fake_portal: a local IPTV portal for the tests and the demo.
#include "catalogue.h"
#include "portal_server.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <exception>

namespace {
// Saved so the filter can pass every message it does not swallow on to the handler Qt had before.
QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform complains about a missing runtime folder it never
// uses; that line would only clutter the output of every test.
void messageFilter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Matched by prefix, so the rest of that message may vary.
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    g_defaultHandler(type, context, message);
}

// Usage and start-up errors go to stderr and exit with code 2.
int usageError(const QString &message)
{
    std::fprintf(stderr, "orvo_fake_portal: %s\n", qPrintable(message));
    return 2;
}
} // namespace

int main(int argc, char *argv[])
{
    // Logos are drawn with QPainter, which needs a GUI application but no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Writing to a client that has already closed its end then fails with an error instead of
    // ending the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Installed before the application object exists, so messages from its construction already go
    // through the filter.
    g_defaultHandler = qInstallMessageHandler(messageFilter);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvo_fake_portal"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local IPTV portal for ORVO's tests and demo (127.0.0.1 only)."));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption userOpt(QStringLiteral("user"), QStringLiteral("Subscriber user name."), QStringLiteral("U"), QStringLiteral("demo"));
    const QCommandLineOption passOpt(QStringLiteral("password"), QStringLiteral("Subscriber password."), QStringLiteral("P"), QStringLiteral("demo"));
    const QCommandLineOption channelsOpt(QStringLiteral("channels"), QStringLiteral("Categories and channels to serve, as JSON."), QStringLiteral("FILE.json"));
    const QCommandLineOption generateOpt(QStringLiteral("generate"), QStringLiteral("Number of channels to make up."), QStringLiteral("N"), QStringLiteral("12"));
    const QCommandLineOption categoriesOpt(QStringLiteral("categories"), QStringLiteral("Number of categories to make up."), QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption logOpt(QStringLiteral("request-log"), QStringLiteral("Append one JSON line per request to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption mediaOpt(QStringLiteral("media-dir"), QStringLiteral("Cache folder for the encoded clips."), QStringLiteral("DIR"));
    const QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("Stream fault ID:KIND[:ARG]."), QStringLiteral("FAULT"));
    const QCommandLineOption apiFaultOpt(QStringLiteral("api-fault"), QStringLiteral("API fault ACTION:KIND[:ARG]."), QStringLiteral("FAULT"));
    const QCommandLineOption formatsOpt(QStringLiteral("output-formats"), QStringLiteral("The account's allowed output formats, comma-separated (default m3u8,ts)."), QStringLiteral("LIST"), QStringLiteral("m3u8,ts"));
    const QCommandLineOption ignoreCategoryOpt(QStringLiteral("ignore-category"), QStringLiteral("Answer every channel whatever category_id asks for."));
    const QCommandLineOption multiTrackOpt(QStringLiteral("multi-track"), QStringLiteral("Channels with Spanish and English audio and Spanish DVB subtitles, comma-separated (default 2; empty: none)."), QStringLiteral("IDS"), QStringLiteral("2"));
    const QCommandLineOption tokensOpt(QStringLiteral("token-redirects"), QStringLiteral("Redirect .ts addresses to one-use token addresses."));
    parser.addOptions({portOpt, userOpt, passOpt, channelsOpt, generateOpt, categoriesOpt, logOpt, mediaOpt, faultOpt, apiFaultOpt,
                       formatsOpt, ignoreCategoryOpt, tokensOpt, multiTrackOpt});
    // process prints help and exits for --help, and for unknown options it reports them and exits.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    bool ok = false;
    // toUInt rejects negative text; 0 lets the system choose a free port.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        return usageError(QStringLiteral("--port needs a port number"));
    const int generate = parser.value(generateOpt).toInt(&ok);
    if (!ok || generate < 0)
        return usageError(QStringLiteral("--generate needs a number of channels"));
    const int categories = parser.value(categoriesOpt).toInt(&ok);
    // Zero generated channels are allowed, but at least one category is required.
    if (!ok || categories < 1)
        return usageError(QStringLiteral("--categories needs a positive number"));

    portal::PortalConfig config;
    config.user = parser.value(userOpt);
    config.password = parser.value(passOpt);
    config.requestLog = parser.value(logOpt);
    config.mediaDir = parser.value(mediaOpt);
    // Without --media-dir the clips go under XDG_CACHE_HOME, or ~/.cache when that is unset, in a
    // folder named orvo-fake-portal.
    if (config.mediaDir.isEmpty()) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty())
            cache = QDir::homePath() + QStringLiteral("/.cache");
        config.mediaDir = cache + QStringLiteral("/orvo-fake-portal");
    }
    // The font path is fixed at build time through the ORVO_PORTAL_FONT macro.
    config.fontPath = QStringLiteral(ORVO_PORTAL_FONT);
    // SkipEmptyParts makes "m3u8,,ts" two formats and an empty --multi-track value an empty list,
    // so no channel gets the extra tracks.
    config.modes.outputFormats = parser.value(formatsOpt).split(u',', Qt::SkipEmptyParts);
    config.modes.ignoreCategory = parser.isSet(ignoreCategoryOpt);
    config.modes.tokenRedirects = parser.isSet(tokensOpt);
    config.multiTrackChannels = parser.value(multiTrackOpt).split(u',', Qt::SkipEmptyParts);

    // Faults are registered before listening, so the very first request already meets them; the
    // first bad fault text ends the program.
    portal::PortalServer server(config);
    for (const QString &faultText : parser.values(faultOpt)) {
        if (const QString error = server.addStreamFault(faultText); !error.isEmpty())
            return usageError(QStringLiteral("--fault: ") + error);
    }
    for (const QString &faultText : parser.values(apiFaultOpt)) {
        if (const QString error = server.addApiFault(faultText); !error.isEmpty())
            return usageError(QStringLiteral("--api-fault: ") + error);
    }
    QString error;
    // With port 0 the real port is only known after this call, and server.port() reports it below.
    if (!server.listen(quint16(port), &error))
        return usageError(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(error));
    // fromFile reports a bad channels file by throwing, which is turned into a usage error here.
    try {
        // Logo addresses carry the port, so the list is made once it is known.
        if (parser.isSet(channelsOpt))
            server.setCatalogue(portal::Catalogue::fromFile(parser.value(channelsOpt)));
        else
            server.setCatalogue(portal::Catalogue::generate(generate, categories, server.baseUrl()));
    } catch (const std::exception &e) {
        return usageError(QStringLiteral("bad channels file: %1").arg(QString::fromUtf8(e.what())));
    }

    // Flushed at once because stdout to a pipe is block-buffered, and whoever started the process
    // reads the port from this line.
    std::printf("LISTENING 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);
    const QByteArray hint =
        QStringLiteral("Servidor / Server: %1\nUsuario / User: %2\nContraseña / Password: %3\n"
                       "Escribe estos datos en ORVO para entrar. / Type these in ORVO to log in.\n")
            .arg(server.baseUrl(), config.user, config.password)
            .toUtf8();
    std::fwrite(hint.constData(), 1, size_t(hint.size()), stdout);
    std::fflush(stdout);
    // Everything from here on is driven by the event loop until the process is stopped.
    return app.exec();
}
