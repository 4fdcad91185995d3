#pragma once
// The program's arguments, read in one place: the host asks the library about
// them before any engine exists (--version and --help end the run there),
// and start-up reads them again for what the run itself takes (the TV flag).
// Options come before the one positional argument, the playlist to open.
#include <QString>
#include <QStringList>

namespace orvo {

struct CommandLine {
    enum class Action {
        Run,         // start the application
        ShowVersion, // print the name and version, exit 0
        ShowHelp,    // print the usage, exit 0
        Refuse,      // print `problem` and the usage on standard error, exit 2
    };
    Action action = Action::Run;
    bool isTelevisionDevice = false; // --tv
    QStringList positional; // at most one when the run goes on: the playlist
    QString problem;
};

// Reads the arguments after the program's name. The first of --help and
// --version wins over everything after it; an unknown option or an
// unexpected argument refuses the run.
CommandLine parseCommandLine(const QStringList &arguments);

// What the environment variable ORVO_TV asks for: "1", "true", "yes" or "on"
// (any letter case) turn TV mode on; anything else, or nothing, leaves it off.
bool televisionDeviceRequestedBy(const QByteArray &environmentValue);

// The TV-device flag of this run: the command line's --tv or ORVO_TV.
bool televisionDeviceFlag(const CommandLine &commandLine, const QByteArray &environmentValue);

QString versionText(); // "ORVO 1.1.0\n"
QString usageText();   // the options, one per line

// What the host does with the arguments before starting an engine: true when
// the run ends here, with the text written and `*exitCode` set.
bool answerCommandLine(const QStringList &arguments, int *exitCode);

} // namespace orvo
