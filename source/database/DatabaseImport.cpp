#include "database/Database.h"

#include "database/CsvHeader.h"
#include "database/ImportScript.h"
#include "database/ShellProgress.h"
#include "database/SqliteShellArguments.h"
#include "database/TempScriptFile.h"
#include "database/TextReplace.h"
#include "database/UnfinishedWrites.h"
#include "platform/PlainCause.h"
#include "platform/ProcessFiles.h"
#include "platform/ProcessRunner.h"

#include <boost/format.hpp>

#include <chrono>
#include <system_error>

namespace {

// How often the window hears how far the shell has read.
constexpr std::chrono::milliseconds kProgressInterval{200};

// The shell's descriptor of the file it imports.
constexpr int kShellReadFd = 3;

// The shell's error output as one log line.
std::string OneLine(std::string sText) {
    while (!sText.empty() && sText.back() == '\n') {
        sText.pop_back();
    }
    ReplaceAll(sText, "\n", " ");
    return sText;
}

// What to do about a failure whose cause the shell named, or nothing.
std::string FollowUp(const std::string& sReason, const std::string& sCsvFilePath, int iReadFd) {
    const auto sColumn = MissingColumnIn(sReason);
    if (!sColumn) {
        return {};
    }
    std::string sColumns;
    try {
        sColumns = ReadCsvHeader(iReadFd).Joined();
    } catch (const std::system_error& e) {
        sColumns = "(unreadable: " + e.code().message() + ")";
    }
    return "the header of " + sCsvFilePath + " lacks the mapped column " + *sColumn +
           "; the file's columns are: " + sColumns;
}

} // namespace

CDatabase::SStaging CDatabase::StageCsvFile(const std::string& sStagingPath,
                                            const std::string& sCsvFilePath, int iReadFd,
                                            const std::string& sTableName,
                                            const std::string& sCsvColNames,
                                            const CImportSource& source) const {
    // The shell reads the descriptor it inherits, which no link or rename can point elsewhere.
    const CInheritedFile readFile{iReadFd, kShellReadFd};
    const std::string sReadPath = "/proc/self/fd/" + std::to_string(readFile.iChildFd);
    const CImportScript script{sTableName, DotCommandPath(sReadPath), sCsvColNames};
    // What the shell says of the file it reads, it says of the file as delivered.
    const auto shellSays = [&](std::string sText) {
        ReplaceAll(sText, sReadPath, sCsvFilePath);
        return OneLine(std::move(sText));
    };
    std::string sScriptPath;
    if (!WriteTempFile(sScriptPath, script.Text())) {
        return {SStaging::EEnd::Failed, "the import script could not be written", {}};
    }
    // The log shows the command line an operator would type; the shell itself gets the argument
    // vector, with nothing in between that could read the paths differently.
    LogMessage(ELogLevel::Info,
               SqliteShellCommandLine(m_sPathSqliteCmd, sStagingPath, sScriptPath));
    SStaging staging;
    try {
        CChildProcess shell(SqliteShellArguments(m_sPathSqliteCmd, sStagingPath, sScriptPath),
                            CChildProcess::EStreams::Pipes, readFile);
        // The script is all the shell reads.
        shell.CloseInput();
        std::function<std::chrono::system_clock::time_point()> clock = source.clock;
        if (!clock) {
            clock = &std::chrono::system_clock::now;
        }
        const auto file = IdentityOfOpenFile(iReadFd);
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
            const auto iOffset = file ? OpenFileOffset(shell.Pid(), *file) : std::nullopt;
            if (iOffset && file->iSize > 0) {
                ReportActivity(sActivity, static_cast<int>(100 * *iOffset / file->iSize));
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
                LogMessage(ELogLevel::Warning, sShellSays + shellSays(process.errorOutput.Text()));
            }
            staging.eEnd = SStaging::EEnd::Staged;
        } else {
            staging.sReason = sShellSays + (process.errorOutput.Empty()
                                                ? "the shell did not confirm the import; is " +
                                                      m_sPathSqliteCmd + " the sqlite3 shell?"
                                                : shellSays(process.errorOutput.Text()));
            LogMessage(ELogLevel::Error, staging.sReason);
            staging.sFollowUp = FollowUp(staging.sReason, sCsvFilePath, iReadFd);
        }
    } catch (const std::system_error& e) {
        // The shell, or the pipes it talks through, could not be had.
        const auto sCause = PlainCause(e.code(), ESystemUse::NewProcess);
        staging.sReason = e.code().message() + (sCause ? ": " + *sCause : std::string());
        LogMessage(ELogLevel::Error, staging.sReason);
    }
    DeleteTempFile(sScriptPath);
    if (staging.eEnd == SStaging::EEnd::Failed) {
        // A shell that did not confirm may have died in a write of its own (a wrapper that wrote
        // to a database of the folder, say): readers are not locked out until the next start.
        RollBackUnfinishedWrites(m_sPathDatabase, m_iBusyTimeoutMilliseconds);
    }
    return staging;
}
