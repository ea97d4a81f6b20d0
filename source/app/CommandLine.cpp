/*
 * Turns the argument list into a CCommandLine, or into the reason why it cannot be used.
 * ParseCommandLine walks the arguments from left to right; a COptionValue splits each one and, for
 * an option that takes a value, may fetch it from the next argument by moving the loop's own
 * index. The walk ends at the first error, and Conflicts judges the options together once the walk
 * has found none. Callers look at sError first, since other members may be filled in even when it
 * is set.
 */
#include "app/CommandLine.h"

#include "database/DateTimeText.h"
#include "operators/NameFinder.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace {

// Reads "--name VALUE" and "--name=VALUE".
class COptionValue {
public:
    // An argument that begins with "--" is split at its first "=", so "--find=a=b" is the option
    // "--find" with the value "a=b". Others stay whole, such as "-V" or "a=b". The strings of argv
    // must outlive the object, because m_sOption is a view into them.
    COptionValue(int argc, const char* const argv[], int& i) : m_argc(argc), m_argv(argv), m_i(i) {
        const std::string_view sArgument = argv[i];
        const std::size_t iEquals = sArgument.find('=');
        if (sArgument.starts_with("--") && iEquals != std::string_view::npos) {
            m_sOption = sArgument.substr(0, iEquals);
            // For "--config=" the value is set but empty, so Take() returns an empty text and
            // leaves the next argument alone.
            m_value = std::string(sArgument.substr(iEquals + 1));
        } else {
            m_sOption = sArgument;
        }
    }

    // The option's name, without a value given with "=".
    std::string_view Option() const { return m_sOption; }
    bool HasInlineValue() const { return m_value.has_value(); }

    // The value given with "=", or else the next argument, which it takes; empty when there is
    // none.
    std::string Take() {
        if (m_value) {
            return *m_value;
        }
        // m_i is the caller's loop index, so the value is not read again as an option: for "--days
        // 7" at places 1 and 2 it moves to 2, and the loop goes on at 3. After the last argument
        // it stays where it is. A second call would take a further argument.
        return m_i + 1 < m_argc ? std::string(m_argv[++m_i]) : std::string();
    }

private:
    int m_argc;
    const char* const* m_argv;
    int& m_i;
    std::string_view m_sOption;
    std::optional<std::string> m_value;
};

// Accepts a whole number from 1 to kMostDaysFound and nothing around it. "7" gives 7; "7x" is
// refused because reading stops before the end, "+7" and an empty text because from_chars finds no
// number there, and a number too large for int because it reports an error.
std::optional<int> DayCount(const std::string& sText) {
    int iDays = 0;
    const auto [pEnd, error] = std::from_chars(sText.data(), sText.data() + sText.size(), iDays);
    if (error != std::errc() || pEnd != sText.data() + sText.size() || iDays < 1 ||
        iDays > kMostDaysFound) {
        return std::nullopt;
    }
    return iDays;
}

// StringToDate throws for a text it cannot read. The exception ends here, so that the parser can
// answer with its own message.
std::optional<boost::gregorian::date> Day(const std::string& sText) {
    try {
        return StringToDate(sText);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What is wrong with the options together, or empty.
std::string Conflicts(const CCommandLine& commandLine) {
    // The first conflict found is the one reported, so the order of the checks decides which
    // message the user sees.
    if (commandLine.bJson && !commandLine.bStatus && !commandLine.findText &&
        !commandLine.tryFile) {
        return "option '--json' goes with '--status', '--find' or '--try'";
    }
    if (commandLine.date && !commandLine.bStatus) {
        return "option '--date' goes with '--status'";
    }
    if (commandLine.bBrief && !commandLine.bStatus) {
        return "option '--brief' goes with '--status'";
    }
    // Each of the two goes with '--status', so "--status --json --brief" has passed the checks
    // above.
    if (commandLine.bBrief && commandLine.bJson) {
        return "options '--json' and '--brief' exclude each other";
    }
    if (commandLine.iDays && !commandLine.findText) {
        return "option '--days' goes with '--find'";
    }
    // Each mode that was given counts as 1, so "--status --find x" makes 2 and is refused. None at
    // all is fine: that is the ordinary server run. A new mode of this kind has to join both the
    // sum and the message.
    if (int(commandLine.bCheck) + int(commandLine.bStatus) +
            int(commandLine.restoreDatabase.has_value()) + int(commandLine.findText.has_value()) +
            int(commandLine.tryFile.has_value()) >
        1) {
        return "options '--check', '--status', '--restore', '--find' and '--try' exclude each "
               "other";
    }
    return {};
}

} // namespace

CCommandLine ParseCommandLine(int argc, const char* const argv[]) {
    CCommandLine commandLine;
    // Place 0 holds the program's name. An option given twice is no error: of "--config a --config
    // b" the later path stays.
    for (int i = 1; i < argc && commandLine.sError.empty(); ++i) {
        COptionValue option(argc, argv, i);
        const std::string_view sOption = option.Option();
        if (sOption == "--config") {
            const std::string sPath = option.Take();
            if (sPath.empty()) {
                commandLine.sError = "option '--config' requires a path";
            }
            commandLine.configPath = sPath;
        } else if (sOption == "--find") {
            // Blanks alone are refused. A text beginning with "--" counts as a search text only
            // when it was given with "=": "--find --json" is an error, while "--find=--json" looks
            // for "--json".
            const std::string sText = option.Take();
            // A text that is another option was not meant as one; "-5" may be an id.
            if (sText.find_first_not_of(" \t") == std::string::npos ||
                (!option.HasInlineValue() && sText.starts_with("--"))) {
                commandLine.sError = "option '--find' requires a name or number to look for";
            }
            commandLine.findText = sText;
        } else if (sOption == "--try") {
            // Stricter than '--find': without "=", a single dash is enough to refuse the value, so
            // "--try -h" is an error.
            const std::string sFile = option.Take();
            // A file named like an option is given as --try=FILE or ./FILE.
            if (sFile.empty() || (!option.HasInlineValue() && sFile.starts_with("-"))) {
                commandLine.sError = "option '--try' requires a CSV file";
            }
            commandLine.tryFile = sFile;
        } else if (sOption == "--days") {
            // A missing value comes back as an empty text, which DayCount refuses, so one message
            // covers a missing, a malformed and an out-of-range number.
            commandLine.iDays = DayCount(option.Take());
            if (!commandLine.iDays) {
                commandLine.sError = "option '--days' requires a number of days from 1 to " +
                                     std::to_string(kMostDaysFound);
            }
        } else if (sOption == "--date") {
            commandLine.date = Day(option.Take());
            if (!commandLine.date) {
                commandLine.sError = "option '--date' requires a day as YYYY-MM-DD";
            }
        } else if (option.HasInlineValue()) {
            // The options above take a value with "="; those below do not, so "--once=1" and
            // "--restore=FILE" end here. Take() was not called, so argv[i] is still the argument
            // itself, quoted with its value.
            commandLine.sError = "unrecognized argument '" + std::string(argv[i]) + "'";
        } else if (sOption == "--restore") {
            // This option may take two arguments, so it reads argv itself instead of calling
            // Take().
            if (i + 1 == argc || std::string_view(argv[i + 1]).starts_with("-")) {
                commandLine.sError = "option '--restore' requires a database file";
                break;
            }
            commandLine.restoreDatabase = argv[++i];
            // The snapshot is optional, and an argument with a leading dash is left for the next
            // round. "--restore a.db s1 --config p" sets both names, while "--restore a.db
            // --config p" leaves restoreSnapshot empty, which asks for the list of snapshots.
            if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("-")) {
                commandLine.restoreSnapshot = argv[++i];
            }
        } else if (sOption == "--headless") {
            commandLine.bHeadless = true;
        } else if (sOption == "--once") {
            commandLine.bOnce = true;
        } else if (sOption == "--check") {
            commandLine.bCheck = true;
        } else if (sOption == "--status") {
            commandLine.bStatus = true;
        } else if (sOption == "--json") {
            commandLine.bJson = true;
        } else if (sOption == "--brief") {
            commandLine.bBrief = true;
        } else if (sOption == "--help" || sOption == "-h") {
            commandLine.bHelp = true;
        } else if (sOption == "--version" || sOption == "-V") {
            commandLine.bVersion = true;
        } else {
            commandLine.sError = "unrecognized argument '" + std::string(sOption) + "'";
        }
    }
    // Conflicts looks at complete options only, and an error found in a single argument is not
    // overwritten.
    if (commandLine.sError.empty()) {
        commandLine.sError = Conflicts(commandLine);
    }
    return commandLine;
}

// The numbers in this text are written out, not taken from constants such as kMostDaysFound, so a
// changed limit or default has to be changed here too.
std::string UsageText() {
    return "Usage: korvelwall-server [--headless] [--once] [--config PATH]\n"
           "       korvelwall-server --restore DATABASE [SNAPSHOT] [--config PATH]\n"
           "       korvelwall-server --check [--config PATH]\n"
           "       korvelwall-server --status [--date DAY] [--json | --brief] [--config PATH]\n"
           "       korvelwall-server --find TEXT [--days N] [--json] [--config PATH]\n"
           "       korvelwall-server --try FILE [--json] [--config PATH]\n"
           "\n"
           "Back-office server of the Korvel memorial wall display. Imports the CSV files\n"
           "dropped into the drop folder, rebuilds the wall order and recomputes the display\n"
           "schedules. Reads its paths from ./korvelwallserversetup.ini in the working\n"
           "directory (section [KorvelWallServer]: PathDatabase, PathCsvDropFolder,\n"
           "PathSqliteCmd, SnapshotsKept, MetricsFile), or from the file given with\n"
           "--config.\n"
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
           "  --status         show which server serves the database folder, what each\n"
           "                   conflict holds (names, wall, poppies), what its wall shows\n"
           "                   today, its change counters, the files waiting in the drop\n"
           "                   folder with their state (unmapped, being written, failed,\n"
           "                   unreadable, waiting) and the open problems, then exit:\n"
           "                   status 0, or 1 while a problem is open or something could\n"
           "                   not be read; only reads\n"
           "  --date DAY       with --status: show what each wall shows on DAY\n"
           "                   (YYYY-MM-DD) instead of today: its time window, start\n"
           "                   place and first five names, or why it shows nothing\n"
           "  --find TEXT      list the people whose surname starts with TEXT (without\n"
           "                   regard to case), or whose id or service number is TEXT,\n"
           "                   in every conflict: at most 50, each with the place on the\n"
           "                   wall, the poppy, and the next days within the schedule on\n"
           "                   which the wall shows the name, with the time; status 0\n"
           "                   when someone matched, 1 when nobody did; only reads\n"
           "  --days N         with --find: list the next N days (default 3, at most 366)\n"
           "  --try FILE       check the CSV file FILE, from any folder, as an import of it\n"
           "                   would (its mapping found by its name), import it into a\n"
           "                   copy of its roll database and print what the import would\n"
           "                   change: names added, removed and changed, the poppies it\n"
           "                   would drop, the first people of each; or the reason it\n"
           "                   would be refused. Changes nothing, also while the server\n"
           "                   runs; status 0 when the import would succeed, 1 when not\n"
           "  --json           with --status, --find or --try: print one JSON object\n"
           "                   instead of tables\n"
           "  --brief          with --status: print one line, OK, WARNING or CRITICAL and\n"
           "                   a few words, and exit 0, 1 or 2 as monitoring checks do\n"
           "  -h, --help       show this help and exit\n"
           "  -V, --version    show the version and exit\n"
           "\n"
           "SIGTERM and SIGINT shut the server down cleanly. SIGHUP reads the settings\n"
           "file again and applies a changed path.\n"
           "\n"
           "Exit status: 0 on a clean shutdown; 1 when start-up failed (another server holds\n"
           "the database folder) or, with --once, when an error was logged, and as told\n"
           "above for --check, --status, --find and --try; 2 for wrong options or a missing\n"
           "--config file.\n";
}

bool HasDisplay() {
    // A variable that is set but empty counts as not set.
    auto isSet = [](const char* sName) {
        const char* sValue = std::getenv(sName);
        return sValue != nullptr && *sValue != '\0';
    };
    // QT_QPA_PLATFORM counts by itself, so with "offscreen" in it a window is made without any
    // display server.
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}
