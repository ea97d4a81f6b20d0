#include "database/SqliteShellArguments.h"

#include "database/TextReplace.h"
#include "log/ControlCharacters.h"

#include <boost/format.hpp>

std::string ShellFilePath(const std::string& sPath) {
    return sPath.starts_with('/') ? sPath : "./" + sPath;
}

std::string DotCommandPath(const std::string& sPath) {
    std::string sQuoted = ShellFilePath(sPath);
    ReplaceAll(sQuoted, "\\", "\\\\");
    ReplaceAll(sQuoted, "\"", "\\\"");
    // A line break would end the dot-command.
    return (boost::format("\"%1%\"") % EscapeControlCharacters(sQuoted)).str();
}

std::vector<std::string> SqliteShellArguments(const std::string& sShellPath,
                                              const std::string& sDatabasePath,
                                              const std::string& sScriptPath) {
    return {sShellPath, ShellFilePath(sDatabasePath),
            (boost::format(".read %1%") % DotCommandPath(sScriptPath)).str()};
}
