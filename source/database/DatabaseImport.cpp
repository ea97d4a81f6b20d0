#include "database/Database.h"

#include "database/ImportScript.h"
#include "database/ShellProgress.h"
#include "database/SqliteShellArguments.h"
#include "database/TempScriptFile.h"
#include "database/TextReplace.h"
#include "database/UnfinishedWrites.h"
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

CDatabase::SStaging
CDatabase::StageCsvFile(const std::string& sStagingPath, const std::string& sCsvFilePath,
                        const std::string& sReadPath, const std::string& sTableName,
                        const std::string& sCsvColNames, const CImportSource& source) const {
    const CImportScript script{sTableName, DotCommandPath(sReadPath), sCsvColNames};
    std::string sScriptPath;
    if (!WriteTempFile(sScriptPath, script.Text())) {
        return {SStaging::EEnd::Failed, "the import script could not be written", {}};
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
        std::function<std::chrono::system_clock::time_point()> clock = source.clock;
        if (!clock) {
            clock = &std::chrono::system_clock::now;
        }
        std::error_code sizeError;
        const auto iFileSize = std::filesystem::file_size(sReadPath, sizeError);
        const std::string sActivity = "importing " + sCsvFilePath;
        ReportActivity(sActivity);
        CShellProgress progress(clock());
        std::optional<std::string> sEnded;
        shell.WhileWaiting(kProgressInterval, [&] {
            if (sEnded) {
                return;
            }
            if (source.stop.stop_requested()) {
                sEnded = "the server is stopping";
                shell.End();
                return;
            }
            const auto iOffset = OpenFileOffset(shell.Pid(), sReadPath);
            if (iOffset && !sizeError && iFileSize > 0) {
                ReportActivity(sActivity, static_cast<int>(100 * *iOffset /
                                                           static_cast<long long>(iFileSize)));
            }
            switch (progress.Observe(clock(), iOffset, shell.BytesRead())) {
            case CShellProgress::EVerdict::Going:
                break;
            case CShellProgress::EVerdict::Quiet:
                LogMessage(ELogLevel::Warning,
                           (boost::format("the sqlite3 shell (process %1%) importing %2% has made "
                                          "no progress for %3% s") %
                            shell.Pid() % sCsvFilePath % CShellProgress::kQuietWarning.count())
                               .str());
                break;
            case CShellProgress::EVerdict::Stalled:
                sEnded = (boost::format("the sqlite3 shell made no progress for %1% minutes and "
                                        "was ended") %
                          CShellProgress::kQuietLimit.count())
                             .str();
                shell.End();
                break;
            }
        });
        bool bStagedLine = false;
        while (const auto sLine = shell.ReadLine()) {
            bStagedLine = bStagedLine || IsStagedLine(*sLine);
        }
        const CProcessResult process = shell.Wait();
        const std::string sShellSays =
            (boost::format("sqlite shell %1%: ") % process.Describe()).str();
        if (sEnded && source.stop.stop_requested()) {
            // Nothing was taken in; the file waits for the next start.
            staging.eEnd = SStaging::EEnd::Stopped;
        } else if (sEnded) {
            staging.sReason = sShellSays + *sEnded;
            LogMessage(ELogLevel::Error, staging.sReason);
        } else if (process.Succeeded() && bStagedLine) {
            if (!process.errorOutput.Empty()) {
                // Staged all the same: the warnings (a short row, say) are worth a look.
                LogMessage(ELogLevel::Warning, sShellSays + OneLine(process.errorOutput.Text()));
            }
            staging.eEnd = SStaging::EEnd::Staged;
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
    if (staging.eEnd == SStaging::EEnd::Failed) {
        // A shell that did not confirm may have died in a write of its own (a wrapper that wrote
        // to a database of the folder, say): readers are not locked out until the next start.
        RollBackUnfinishedWrites(m_sPathDatabase, m_iBusyTimeoutMilliseconds);
    }
    return staging;
}
