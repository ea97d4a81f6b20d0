#include "database/Database.h"

#include "database/ImportScript.h"
#include "database/SqliteShellArguments.h"
#include "database/TempScriptFile.h"
#include "database/TextReplace.h"
#include "platform/ProcessFiles.h"
#include "platform/ProcessRunner.h"

#include <boost/format.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// How often the window hears how far the shell has read.
constexpr std::chrono::milliseconds kProgressInterval{200};

// The shell's error output as one log line.
std::string OneLine(std::string sText) {
    while (!sText.empty() && sText.back() == '\n') {
        sText.pop_back();
    }
    ReplaceAll(sText, "\n", " ");
    return sText;
}

// The column names of the file's first line, as an operator reads them.
std::string HeaderColumns(const std::string& sPath) {
    std::ifstream file(sPath, std::ios::binary);
    std::string sHeader;
    std::getline(file, sHeader);
    if (!sHeader.empty() && sHeader.back() == '\r') {
        sHeader.pop_back();
    }
    ReplaceAll(sHeader, "|", ", ");
    return sHeader;
}

// What to do about a failure whose cause the shell named, or nothing.
std::string FollowUp(const std::string& sReason, const std::string& sCsvFilePath,
                     const std::string& sReadPath) {
    const auto sColumn = MissingColumnIn(sReason);
    if (!sColumn) {
        return {};
    }
    return "the header of " + sCsvFilePath + " lacks the mapped column " + *sColumn +
           "; the file's columns are: " + HeaderColumns(sReadPath);
}

} // namespace

CDatabase::SStaging CDatabase::StageCsvFile(const std::string& sStagingPath,
                                            const std::string& sCsvFilePath,
                                            const std::string& sReadPath,
                                            const std::string& sTableName,
                                            const std::string& sCsvColNames) const {
    const CImportScript script{sTableName, DotCommandPath(sReadPath), sCsvColNames};
    std::string sScriptPath;
    if (!WriteTempFile(sScriptPath, script.Text())) {
        return {false, "the import script could not be written", {}};
    }
    // The log shows the command line an operator would type; the shell itself gets the argument
    // vector, with nothing in between that could read the paths differently.
    LogMessage(ELogLevel::Info,
               m_sPathSqliteCmd + " " +
                   (boost::format("\"%1%\" \".read %2%\"") % sStagingPath % sScriptPath).str());
    SStaging staging;
    try {
        CChildProcess shell(SqliteShellArguments(m_sPathSqliteCmd, sStagingPath, sScriptPath),
                            CChildProcess::EStreams::Pipes);
        // The script is all the shell reads.
        shell.CloseInput();
        std::error_code sizeError;
        const auto iFileSize = std::filesystem::file_size(sReadPath, sizeError);
        const std::string sActivity = "importing " + sCsvFilePath;
        ReportActivity(sActivity);
        shell.WhileWaiting(kProgressInterval, [&] {
            if (const auto iOffset = OpenFileOffset(shell.Pid(), sReadPath);
                iOffset && !sizeError && iFileSize > 0) {
                ReportActivity(sActivity, static_cast<int>(100 * *iOffset /
                                                           static_cast<long long>(iFileSize)));
            }
        });
        bool bStagedLine = false;
        while (const auto sLine = shell.ReadLine()) {
            bStagedLine = bStagedLine || IsStagedLine(*sLine);
        }
        const CProcessResult process = shell.Wait();
        const std::string sShellSays =
            (boost::format("sqlite shell %1%: ") % process.Describe()).str();
        if (process.Succeeded() && bStagedLine) {
            if (!process.errorOutput.Empty()) {
                // Staged all the same: the warnings (a short row, say) are worth a look.
                LogMessage(ELogLevel::Warning, sShellSays + OneLine(process.errorOutput.Text()));
            }
            staging.bStaged = true;
        } else {
            staging.sReason = sShellSays + (process.errorOutput.Empty()
                                                ? "the shell did not confirm the import; is " +
                                                      m_sPathSqliteCmd + " the sqlite3 shell?"
                                                : OneLine(process.errorOutput.Text()));
            LogMessage(ELogLevel::Error, staging.sReason);
            staging.sFollowUp = FollowUp(staging.sReason, sCsvFilePath, sReadPath);
        }
    } catch (const std::system_error& e) {
        LogMessage(ELogLevel::Error, e.code().message());
        staging.sReason = e.code().message();
    }
    DeleteTempFile(sScriptPath);
    return staging;
}
