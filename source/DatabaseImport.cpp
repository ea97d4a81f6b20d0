#include "Database.h"

#include "ProcessRunner.h"
#include "ShellScript.h"

#include <boost/format.hpp>

#include <system_error>

namespace {

// Stops at the first failing line inside one transaction, so a failed import leaves the target
// and the staging table as they were; waits for another process's lock as the server's own
// accesses do. %2% is the CSV file's path as a dot-command argument.
constexpr const char* kImportScript = ".bail on\n"
                                      ".timeout %5%\n"
                                      "BEGIN;\n"
                                      "drop table if exists csv%1%;\n"
                                      ".mode csv\n"
                                      ".separator |\n"
                                      ".import %2% csv%1%\n"
                                      "delete from %1%;\n"
                                      "insert into %1% (%3%) \n"
                                      "\tSELECT %4% FROM csv%1%;\n"
                                      "COMMIT;\n";

// The shell's error output as one log line.
std::string OneLine(std::string sText) {
    while (!sText.empty() && sText.back() == '\n') {
        sText.pop_back();
    }
    ReplaceAll(sText, "\n", " ");
    return sText;
}

} // namespace

bool CDatabase::ImportCsvFile(const std::string& sCsvFilePath, const std::string& sDatabaseName,
                              const std::string& sTableName, const std::string& sCsvColNames,
                              const std::string& sDestinationColNames) const {
    const std::string sData =
        (boost::format(kImportScript) % sTableName % DotCommandPath(sCsvFilePath) %
         sDestinationColNames % sCsvColNames % kBusyTimeoutMilliseconds)
            .str();
    std::string sTempFilePath;
    bool bImported = false;
    if (WriteTempFile(sTempFilePath, sData)) {
        bImported = ExecuteSqliteCmd(GetDatabaseFilePath(sDatabaseName), sTempFilePath);
        DeleteTempFile(sTempFilePath);
    }
    if (!bImported) {
        LogMessage("unable to import csv file: " + sCsvFilePath + " database: " + sDatabaseName);
    }
    return bImported;
}

bool CDatabase::ExecuteSqliteCmd(const std::string& sDatabasePath,
                                 const std::string& sScriptPath) const {
    // The log shows the command line an operator would type; the shell itself gets the argument
    // vector, with nothing in between that could read the paths differently.
    const std::string sParameters =
        (boost::format("\"%1%\" \".read %2%\"") % sDatabasePath % sScriptPath).str();
    LogMessage(m_sPathSqliteCmd + " " + sParameters);
    try {
        const CProcessResult result =
            RunProcess(SqliteShellArguments(m_sPathSqliteCmd, sDatabasePath, sScriptPath));
        if (!result.Succeeded()) {
            LogMessage((boost::format("sqlite shell %1%: %2%") % result.Describe() %
                        OneLine(result.sErrorOutput))
                           .str());
        }
        return result.Succeeded();
    } catch (const std::system_error& e) {
        LogMessage(e.code().message());
        return false;
    }
}
