// orvo_fake_receiver: a local Cast receiver for the tests and the demo.
#include "advertiser.h"
#include "receiver.h"
#include "tls_identity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// The returned 2 becomes the process exit status.
int usageError(const QString &message)
{
    std::fprintf(stderr, "orvo_fake_receiver: %s\n", qPrintable(message));
    return 2;
}
} // namespace

int main(int argc, char *argv[])
{
    // With SIGPIPE ignored, writing to a closed socket or pipe returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvo_fake_receiver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local Cast receiver for ORVO's tests and demo."));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption listenOpt(QStringLiteral("listen"), QStringLiteral("Address to listen on."), QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption nameOpt(QStringLiteral("name"), QStringLiteral("Friendly name (TXT fn)."), QStringLiteral("NAME"), QStringLiteral("ORVO Fake TV"));
    const QCommandLineOption modelOpt(QStringLiteral("model"), QStringLiteral("Model name (TXT md)."), QStringLiteral("MODEL"), QStringLiteral("Fake Cast Receiver"));
    const QCommandLineOption idOpt(QStringLiteral("id"), QStringLiteral("Unique id (TXT id)."), QStringLiteral("ID"), QStringLiteral("0rv0fake0receiver"));
    const QCommandLineOption pingOpt(QStringLiteral("ping-interval"), QStringLiteral("Milliseconds between the receiver's own PINGs (0: none)."), QStringLiteral("MS"), QStringLiteral("5000"));
    const QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("Fault at start (see README.md); repeatable."), QStringLiteral("FAULT"));
    const QCommandLineOption advertiseOpt(QStringLiteral("advertise"), QStringLiteral("Publish the receiver through avahi-daemon."));
    parser.addOptions({portOpt, listenOpt, nameOpt, modelOpt, idOpt, pingOpt, faultOpt, advertiseOpt});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    bool ok = false;
    const uint port = parser.value(portOpt).toUInt(&ok);
    // toUInt accepts values above the 16-bit range, so the range is checked here.
    if (!ok || port > 65535)
        return usageError(QStringLiteral("--port needs a port number"));
    // A host name does not parse as an address, so only literal IP addresses pass.
    const QHostAddress listen(parser.value(listenOpt));
    if (listen.isNull())
        return usageError(QStringLiteral("--listen needs an IP address"));

    fake_receiver::ReceiverConfig config;
    config.friendlyName = parser.value(nameOpt);
    config.model = parser.value(modelOpt);
    config.id = parser.value(idOpt);
    config.pingIntervalMs = parser.value(pingOpt).toInt(&ok);
    if (!ok || config.pingIntervalMs < 0)
        return usageError(QStringLiteral("--ping-interval needs milliseconds"));
    // Faults are applied in the order given. The first unknown one stops startup.
    for (const QString &fault : parser.values(faultOpt)) {
        if (!config.faults.apply(fault))
            return usageError(QStringLiteral("unknown fault \"%1\"").arg(fault));
    }

    fake_receiver::TlsIdentity identity = fake_receiver::makeSelfSignedIdentity(config.friendlyName);
    if (identity.isNull())
        return usageError(QStringLiteral("could not make a TLS certificate"));

    fake_receiver::Receiver receiver(config, identity);
    if (!receiver.listen(listen, quint16(port)))
        return usageError(QStringLiteral("cannot listen: %1").arg(receiver.errorString()));
    // An IPv6 address is bracketed so that the printed host:port line can be split at its last
    // colon.
    const QString where = listen.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(listen.toString()) : listen.toString();
    std::printf("LISTENING %s:%u\n", qPrintable(where), unsigned(receiver.serverPort()));
    // stdout is block-buffered when piped, so without this flush a parent waiting for the
    // LISTENING line would not get it.
    std::fflush(stdout);

    std::unique_ptr<fake_receiver::Advertiser> advertiser;
    if (parser.isSet(advertiseOpt)) {
        // serverPort() is the port actually bound, so --port 0 still advertises the right one.
        advertiser = std::make_unique<fake_receiver::Advertiser>(config.friendlyName, config.model, config.id, receiver.serverPort());
        QObject::connect(advertiser.get(), &fake_receiver::Advertiser::event, [](const QString &kind, const QString &detail) {
            fake_receiver::emitLine({{"event", kind.toStdString()}, {"detail", detail.toStdString()}});
        });
        advertiser->start();
    }

    // Commands, one a line, on standard input (see README.md).
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // pending keeps a partial line until its newline arrives in a later read.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // At end of input or on a read error, the notifier is disabled so it stops firing, while
        // the receiver keeps running.
        if (n <= 0) {
            input.setEnabled(false); // end of input: keep serving
            return;
        }
        pending.append(chunk, qsizetype(n));
        qsizetype eol;
        // Each complete line is handled in order, and a trailing fragment stays in pending.
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(eol)).trimmed();
            pending.remove(0, eol + 1);
            if (line.isEmpty())
                continue;
            const bool understood = receiver.command(line);
            // Every non-empty line is echoed as a "command" event with whether the receiver
            // understood it.
            fake_receiver::emitLine({{"event", "command"}, {"command", line.toStdString()}, {"ok", understood}});
        }
    });
    return app.exec();
}
