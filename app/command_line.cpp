/*
 * Turns the program's arguments into a CommandLine, says whether TV mode is asked for by flag or
 * by environment, and writes the version, help or refusal text when the run should end before any
 * engine starts. parseCommandLine walks the arguments once, left to right. answerCommandLine calls
 * it and turns its action into output and an exit code. The host later reads the same arguments
 * again only for what the run itself takes.
 */
#include "command_line.h"

#include <cstdio>

namespace orvo {

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    // After a bare "--", every later argument counts as positional, even one that starts with '-';
    // the "--" itself is dropped.
    bool optionsEnded = false;
    for (const QString &arg : arguments) {
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is positional, not an option, so it can name the playlist.
        const bool isOption = !optionsEnded && arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-");
        if (!isOption) {
            result.positional << arg;
            continue;
        }
        // Returning here stops the scan, so ["--help", "--bogus"] shows help, while ["--bogus",
        // "--help"] refuses on "--bogus" first.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            result.action = CommandLine::Action::ShowHelp;
            return result;
        }
        if (arg == QLatin1String("--version")) {
            result.action = CommandLine::Action::ShowVersion;
            return result;
        }
        if (arg == QLatin1String("--tv")) {
            result.isTelevisionDevice = true;
            continue;
        }
        // Any other dash argument before "--" ends the parse at once with a refusal that names it.
        result.action = CommandLine::Action::Refuse;
        result.problem = QStringLiteral("opción desconocida: %1").arg(arg);
        return result;
    }
    // One positional argument: the playlist to open (a path or an address).
    if (result.positional.size() > 1) {
        // Only the second positional is named: for ["a", "b", "c"] the problem cites "b".
        // `positional` keeps all three.
        result.action = CommandLine::Action::Refuse;
        result.problem = QStringLiteral("argumento inesperado: %1").arg(result.positional.at(1));
    }
    return result;
}

bool televisionDeviceRequestedBy(const QByteArray &environmentValue)
{
    const QByteArray value = environmentValue.trimmed().toLower();
    // " ON\n" is trimmed and lowered to "on" and matches; "2", "0" or an empty value give false.
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

bool televisionDeviceFlag(const CommandLine &commandLine, const QByteArray &environmentValue)
{
    return commandLine.isTelevisionDevice || televisionDeviceRequestedBy(environmentValue);
}

QString versionText() { return QStringLiteral(ORVO_PRODUCT_NAME " " ORVO_VERSION "\n"); }

QString usageText()
{
    return QStringLiteral("Uso: orvo_player [OPCIONES] [LISTA]\n"
                          "\n"
                          "ORVO: la televisión en directo de tu proveedor de IPTV.\n"
                          "\n"
                          "Opciones:\n"
                          "  --tv          modo TV: pantalla completa, diseño y teclas para mando a distancia\n"
                          "                (también con la variable de entorno ORVO_TV=1)\n"
                          "  --version     muestra la versión y sale\n"
                          "  -h, --help    muestra esta ayuda y sale\n"
                          "\n"
                          "LISTA: una lista M3U (un archivo o una dirección) que se abre como cuenta,\n"
                          "añadida si aún no lo es.\n");
}

bool answerCommandLine(const QStringList &arguments, int *exitCode)
{
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.action) {
    // Nothing is written and `*exitCode` is left untouched; the caller goes on to start the
    // application.
    case CommandLine::Action::Run:
        return false;
    case CommandLine::Action::ShowVersion:
        std::fputs(versionText().toUtf8().constData(), stdout);
        *exitCode = 0;
        break;
    case CommandLine::Action::ShowHelp:
        std::fputs(usageText().toUtf8().constData(), stdout);
        *exitCode = 0;
        break;
    case CommandLine::Action::Refuse:
        // The problem comes first, then the full usage, both on standard error.
        std::fprintf(stderr, "orvo_player: %s\n\n%s", commandLine.problem.toUtf8().constData(),
                     usageText().toUtf8().constData());
        *exitCode = 2;
        break;
    }
    // Flushing both streams makes sure the text is out before the host ends the process with the
    // exit code.
    std::fflush(stdout);
    std::fflush(stderr);
    return true;
}

} // namespace orvo
