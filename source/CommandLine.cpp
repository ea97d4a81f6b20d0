/*
 * Turns the arguments into a CCommandLine in one pass from left to right, and holds the help text
 * and the check for a display. Parsing prints nothing and does not exit: the first mistake is put
 * into sError and ends the pass. Options read before it keep their values, so a caller has to look
 * at sError before acting on the rest.
 */
#include "CommandLine.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kConfigOption = "--config";

} // namespace

CCommandLine ParseCommandLine(int argc, const char* const argv[]) {
    CCommandLine commandLine;
    // Starts at 1 because argv[0] is the program's name. Branches that take a value move i on
    // themselves, so a value is not read again as an option.
    for (int i = 1; i < argc; ++i) {
        const std::string_view sArgument = argv[i];
        // The equals sign is part of the prefix, so an argument such as "--configure" does not
        // match and ends up as unrecognized.
        if (sArgument == kConfigOption || sArgument.starts_with("--config=")) {
            const bool bSeparate = sArgument == kConfigOption;
            if (bSeparate && i + 1 == argc) {
                commandLine.sError = "option '--config' requires a path";
                break;
            }
            // "--config=a.ini" is cut after 8 + 1 characters, which leaves "a.ini"; in the
            // separate form the next argument is the path.
            const std::string sPath(bSeparate ? std::string_view(argv[++i])
                                              : sArgument.substr(kConfigOption.size() + 1));
            // Catches "--config=" with nothing after it as well as a separate empty argument.
            if (sPath.empty()) {
                commandLine.sError = "option '--config' requires a path";
                break;
            }
            // When the option is given twice, the later path replaces the earlier one.
            commandLine.configPath = sPath;
        } else if (sArgument == "--restore") {
            // A following option does not pass for the file name: "--restore --once" is an error,
            // not a database called "--once".
            if (i + 1 == argc || std::string_view(argv[i + 1]).starts_with("-")) {
                commandLine.sError = "option '--restore' requires a database file";
                break;
            }
            commandLine.restoreDatabase = argv[++i];
            // The snapshot is optional. In "--restore roll.db --config a.ini" the next argument
            // starts with a dash, so restoreSnapshot stays unset and the loop goes on with
            // --config.
            if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("-")) {
                commandLine.restoreSnapshot = argv[++i];
            }
        } else if (sArgument == "--headless") {
            commandLine.bHeadless = true;
        } else if (sArgument == "--once") {
            commandLine.bOnce = true;
        } else if (sArgument == "--help" || sArgument == "-h") {
            commandLine.bHelp = true;
        } else if (sArgument == "--version" || sArgument == "-V") {
            commandLine.bVersion = true;
        } else {
            commandLine.sError = "unrecognized argument '" + std::string(sArgument) + "'";
            break;
        }
    }
    return commandLine;
}

// Plain text with no tie to the parser: an option added or renamed in ParseCommandLine must be
// changed here by hand, as must the default and the exit statuses it names.
std::string UsageText() {
    return "Usage: korvelwall-server [--headless] [--once] [--config PATH]\n"
           "       korvelwall-server --restore DATABASE [SNAPSHOT] [--config PATH]\n"
           "\n"
           "Back-office server of the Korvel memorial wall display. Imports the CSV files\n"
           "dropped into the drop folder, rebuilds the wall order and recomputes the display\n"
           "schedules. Reads its paths from ./korvelwallserversetup.ini in the working\n"
           "directory (section [KorvelWallServer]: PathDatabase, PathCsvDropFolder,\n"
           "PathSqliteCmd, SnapshotsKept), or from the file given with --config.\n"
           "Before it imports into a roll database it keeps a snapshot of it in\n"
           "snapshots/ beside the databases (the newest SnapshotsKept, default 5, 0 for\n"
           "none).\n"
           "\n"
           "Options:\n"
           "  --headless       run without a window, logging to standard error only\n"
           "                   (the default when no display is available)\n"
           "  --once           start up (first import pass and all schedules), then exit:\n"
           "                   status 0 when no error was logged, 1 when one was\n"
           "  --config PATH    read the settings from PATH; relative paths in it are\n"
           "                   taken from the folder of PATH\n"
           "  --restore DATABASE [SNAPSHOT]\n"
           "                   list the snapshots of the roll database file DATABASE\n"
           "                   (a name in the database folder), or put SNAPSHOT back\n"
           "                   in its place (the server must be stopped for that);\n"
           "                   status 0 when done, 1 when not\n"
           "  -h, --help       show this help and exit\n"
           "  -V, --version    show the version and exit\n"
           "\n"
           "SIGTERM and SIGINT shut the server down cleanly. SIGHUP reads the settings\n"
           "file again and applies a changed path.\n"
           "\n"
           "Exit status: 0 on a clean shutdown; 1 when start-up failed (another server holds\n"
           "the database folder) or, with --once, when an error was logged; 2 for wrong\n"
           "options or a missing --config file.\n";
}

// Looks only at the environment and connects to nothing, so a variable that names a dead display
// still counts. A variable set to an empty value counts as not set.
bool HasDisplay() {
    auto isSet = [](const char* sName) {
        const char* sValue = std::getenv(sName);
        return sValue != nullptr && *sValue != '\0';
    };
    // QT_QPA_PLATFORM counts as well, because Qt takes its platform plugin from it; with
    // "offscreen" a window can be made without a display server.
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}
