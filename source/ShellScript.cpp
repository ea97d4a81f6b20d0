/*
 * Prepares what the sqlite3 shell needs to run a script: a temporary file with the script text and
 * an argument list that opens a database and reads that file. SqliteShellArguments sends both
 * paths through ShellFilePath, and the script's path through DotCommandPath too, because the shell
 * parses a dot-command's quotes itself. DeleteTempFile removes such a file again and logs the
 * outcome.
 */
#include "ShellScript.h"

#include "ControlCharacters.h"
#include "LogMessage.h"
#include "TempFile.h"

#include <boost/format.hpp>

namespace {

const char* FailureText(ETempFileStep step) {
    switch (step) {
    case ETempFileStep::FindFolder:
        return "get temp file path failed:";
    case ETempFileStep::Create:
        return "get temp file name failed:";
    case ETempFileStep::Write:
        return "write temp file failed:";
    case ETempFileStep::Close:
        break;
    }
    return "close temp file failed:";
}

} // namespace

void ReplaceAll(std::string& sText, const std::string& sSearch, const std::string& sReplacement) {
    // An empty text is found at every position, so the loop below would not end.
    if (sSearch.empty()) {
        return;
    }
    // The search goes on behind the inserted text, so a backslash that was just doubled is not
    // found again.
    for (auto iPosition = sText.find(sSearch); iPosition != std::string::npos;
         iPosition = sText.find(sSearch, iPosition + sReplacement.size())) {
        sText.replace(iPosition, sSearch.size(), sReplacement);
    }
}

bool WriteTempFile(std::string& sPath, const std::string& sData) {
    try {
        sPath = CreateTempFile("korvel_wall_sever_", ".tmp", sData);
        return true;
    } catch (const CTempFileError& error) {
        LogMessage(ELogLevel::Error, FailureText(error.Step()));
        return false;
    }
}

void DeleteTempFile(const std::string& sPath) {
    const bool bDeleted = !RemoveFile(sPath);
    LogMessage(bDeleted ? ELogLevel::Info : ELogLevel::Error,
               (bDeleted ? "file Deleted:" : "Could not delete file:") + sPath);
}

std::string ShellFilePath(const std::string& sPath) {
    // "-x.db" becomes "./-x.db", which the shell cannot take for an option.
    return sPath.starts_with('/') ? sPath : "./" + sPath;
}

std::string DotCommandPath(const std::string& sPath) {
    std::string sQuoted = ShellFilePath(sPath);
    // Backslashes come first; otherwise those put before the quotes would be doubled too.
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
