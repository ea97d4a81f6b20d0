/*
 * Builds the sqlite3 shell's arguments, and a readable form of them, from plain paths. A script
 * path passes through two layers: ShellFilePath makes it a plain file name, then DotCommandPath
 * quotes it for the shell's dot-command parser. The database path is an argument of its own and
 * needs only the first.
 */
#include "database/SqliteShellArguments.h"

#include "database/TextReplace.h"
#include "log/ControlCharacters.h"

#include <boost/format.hpp>

std::string ShellFilePath(const std::string& sPath) {
    return sPath.starts_with('/') ? sPath : "./" + sPath;
}

std::string DotCommandPath(const std::string& sPath) {
    std::string sQuoted = ShellFilePath(sPath);
    // Backslashes go first, or those put before quotes would be doubled too: a"b becomes ./a\"b.
    // Control characters come last for the same reason.
    ReplaceAll(sQuoted, "\\", "\\\\");
    ReplaceAll(sQuoted, "\"", "\\\"");
    // A line break would end the dot-command.
    return (boost::format("\"%1%\"") % EscapeControlCharacters(sQuoted)).str();
}

namespace {

// No start-up file: the user's ~/.sqliterc is not read.
constexpr const char* kInitOption = "-init";
constexpr const char* kEmptyFile = "/dev/null";

} // namespace

std::vector<std::string> SqliteShellArguments(const std::string& sShellPath,
                                              const std::string& sDatabasePath,
                                              const std::string& sScriptPath) {
    return {sShellPath, kInitOption, kEmptyFile, ShellFilePath(sDatabasePath),
            (boost::format(".read %1%") % DotCommandPath(sScriptPath)).str()};
}

std::string SqliteShellCommandLine(const std::string& sShellPath, const std::string& sDatabasePath,
                                   const std::string& sScriptPath) {
    return (boost::format("%1% %2% %3% \"%4%\" \".read %5%\"") % sShellPath % kInitOption %
            kEmptyFile % sDatabasePath % sScriptPath)
        .str();
}
