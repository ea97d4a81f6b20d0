#include "app/CommandLine.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kConfigOption = "--config";

} // namespace

CCommandLine ParseCommandLine(int argc, const char* const argv[]) {
    CCommandLine commandLine;
    for (int i = 1; i < argc; ++i) {
        const std::string_view sArgument = argv[i];
        if (sArgument == kConfigOption || sArgument.starts_with("--config=")) {
            const bool bSeparate = sArgument == kConfigOption;
            if (bSeparate && i + 1 == argc) {
                commandLine.sError = "option '--config' requires a path";
                break;
            }
            const std::string sPath(bSeparate ? std::string_view(argv[++i])
                                              : sArgument.substr(kConfigOption.size() + 1));
            if (sPath.empty()) {
                commandLine.sError = "option '--config' requires a path";
                break;
            }
            commandLine.configPath = sPath;
        } else if (sArgument == "--restore") {
            if (i + 1 == argc || std::string_view(argv[i + 1]).starts_with("-")) {
                commandLine.sError = "option '--restore' requires a database file";
                break;
            }
            commandLine.restoreDatabase = argv[++i];
            if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("-")) {
                commandLine.restoreSnapshot = argv[++i];
            }
        } else if (sArgument == "--headless") {
            commandLine.bHeadless = true;
        } else if (sArgument == "--once") {
            commandLine.bOnce = true;
        } else if (sArgument == "--check") {
            commandLine.bCheck = true;
        } else if (sArgument == "--status") {
            commandLine.bStatus = true;
        } else if (sArgument == "--json") {
            commandLine.bJson = true;
        } else if (sArgument == "--help" || sArgument == "-h") {
            commandLine.bHelp = true;
        } else if (sArgument == "--version" || sArgument == "-V") {
            commandLine.bVersion = true;
        } else {
            commandLine.sError = "unrecognized argument '" + std::string(sArgument) + "'";
            break;
        }
    }
    if (commandLine.sError.empty() && commandLine.bJson && !commandLine.bStatus) {
        commandLine.sError = "option '--json' goes with '--status'";
    } else if (commandLine.sError.empty() && int(commandLine.bCheck) + int(commandLine.bStatus) +
                                                     int(commandLine.restoreDatabase.has_value()) >
                                                 1) {
        commandLine.sError = "options '--check', '--status' and '--restore' exclude each other";
    }
    return commandLine;
}

std::string UsageText() {
    return "Usage: korvelwall-server [--headless] [--once] [--config PATH]\n"
           "       korvelwall-server --restore DATABASE [SNAPSHOT] [--config PATH]\n"
           "       korvelwall-server --check [--config PATH]\n"
           "       korvelwall-server --status [--json] [--config PATH]\n"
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
           "  --check          check the settings, folders, databases, tables, columns,\n"
           "                   mapping, sqlite3 shell and temporary folder as a start-up\n"
           "                   would use them, one line per finding (ok:, warning:,\n"
           "                   error:), and exit: status 0, or 1 when something would\n"
           "                   fail; creates and changes no file. Run it as the server's\n"
           "                   user: the permissions checked are those of its user\n"
           "  --status         show what each conflict holds (names, wall, poppies), what\n"
           "                   its wall shows today, its change counters, and the files\n"
           "                   waiting in the drop folder with their state (unmapped,\n"
           "                   being written, failed, waiting), then exit: status 0, or 1\n"
           "                   when something could not be read; only reads\n"
           "  --json           with --status: print one JSON object instead of tables\n"
           "  -h, --help       show this help and exit\n"
           "  -V, --version    show the version and exit\n"
           "\n"
           "SIGTERM and SIGINT shut the server down cleanly. SIGHUP reads the settings\n"
           "file again and applies a changed path.\n"
           "\n"
           "Exit status: 0 on a clean shutdown; 1 when start-up failed (another server holds\n"
           "the database folder) or, with --once, when an error was logged, and as told\n"
           "above for --check and --status; 2 for wrong options or a missing --config file.\n";
}

bool HasDisplay() {
    auto isSet = [](const char* sName) {
        const char* sValue = std::getenv(sName);
        return sValue != nullptr && *sValue != '\0';
    };
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}
